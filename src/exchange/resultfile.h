#pragma once

#include "sales/salesjournal.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <functional>

namespace zarvel {
class Protocols;
}

namespace zarvel::exchange {

// What became of the sale of an exchange file, told back to the program that wrote the file:
// {"file", "state": "printed" | "failed" | "waiting", "document_number", "fiscal_sign", "total",
//  "time", "reason"}. A sale passed without the register (test mode, a total of 0) is "failed"
// with its reason: no fiscal document was made. Numbers the register has not given are null.
QJsonObject saleResultJson(const sales::Sale &sale);

// "<file name>.result.json".
QString resultFileName(const QString &exchangeFileName);

// Writes the result of `sale` into `dir` at once and whole (a temporary file renamed over the old
// result, the folder synced). False with `error` set when it could not be written.
bool writeSaleResult(const QString &dir, const sales::Sale &sale, QString *error);

// The result files of the exchange folder's sales in the results folder (`[exchange] results=`;
// nothing without it): written when a sale is recorded and whenever it changes, until it is over.
class ResultFiles {
public:
    ResultFiles(Protocols &protocols, sales::JournalHolder &journal, std::function<QString()> resultsDir);

    // The result of sale `saleId` (a sale of an exchange file) as the journal has it now.
    void write(qint64 saleId);
    // The results of the sales still waiting, for those whose state or reason changed.
    void refresh();
    // The sale is withdrawn: its result is no longer kept up to date.
    void forget(qint64 saleId) { m_waiting.remove(saleId); }

private:
    Protocols &m_protocols;
    sales::JournalHolder &m_journal;
    std::function<QString()> m_resultsDir;
    QHash<qint64, QString> m_waiting; // sale id -> the reason its waiting result says
    QString m_errorSaid;
};

} // namespace zarvel::exchange
