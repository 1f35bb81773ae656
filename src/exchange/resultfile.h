#pragma once

#include "sales/salesjournal.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace zarvel::exchange {

// What became of the sale of an exchange file, told back to the program that wrote the file:
// {"file", "state": "printed" | "failed" | "waiting", "document_number", "fiscal_sign", "total",
//  "time", "reason"}. A sale passed without the register (test mode, a total of 0) is "failed"
// with its reason: no fiscal document was made. Numbers the register has not given are null.
QJsonObject saleResult(const sales::Sale &sale);

// "<file name>.result.json".
QString resultFileName(const QString &exchangeFileName);

// Writes the result of `sale` into `dir` at once and whole (a temporary file renamed over the old
// result, the folder synced). False with `error` set when it could not be written.
bool writeSaleResult(const QString &dir, const sales::Sale &sale, QString *error);

} // namespace zarvel::exchange
