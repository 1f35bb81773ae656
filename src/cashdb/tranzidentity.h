#pragma once

// What tells one transaction table of the workstation from another in the same folder: its first
// record (the opening of the first receipt, with its date and time). A database made again in the
// folder starts with another first record, whatever numbers its receipts get.

#include <QString>

namespace zarvel::cashdb {

// "tranz:" and the hex SHA-1 of every column of the first record of `dbFolder`/"TranzT.DB";
// empty for a table without records. Throws zarvel::Error when the table cannot be read.
QString tranzTableIdentity(const QString &dbFolder);

} // namespace zarvel::cashdb
