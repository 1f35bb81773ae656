#pragma once

#include <QString>

namespace zarvel::exchange {

// How the journal of sales names a receipt of the cashier database: its source "rmk" and the key
// folder + "#" + number, the folder as its canonical path, so that a folder spelled another way
// (letter case on Windows, a link, a relative path) is the same folder.

// The journal's source of the receipts of the cashier database.
inline QString rmkSource()
{
    return QStringLiteral("rmk");
}
// The folder as the pickup knows it: its canonical path (the absolute clean path when it does not
// exist), case folded on Windows.
QString rmkFolderIdentity(const QString &dbFolder);
// The journal key of receipt `number` of `dbFolder`.
QString rmkSaleKey(const QString &dbFolder, qint64 number);

} // namespace zarvel::exchange
