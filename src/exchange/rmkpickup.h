#pragma once

// The automatic pickup from the cashier workstation's database: which receipt to take next, its
// import, and what the journal of sales keeps of it, so that every closed receipt reaches the
// register once, in increasing order, across restarts.
//
// The journal holds one sale per receipt number of a database folder (source "rmk", key
// folder + "#" + number): a receipt loaded and waiting for its print, printed, passed in test
// mode, or skipped (abandoned at the workstation, no ware line, or made before the first start).
// The next receipt is the smallest number of the table above the greatest number the journal
// holds for the folder; one receipt is taken per poll.

#include "cashdb/rmkimport.h"
#include "exchange/rmkreceiptload.h"
#include "sales/receiptsnapshot.h"
#include "sales/salesjournal.h"

#include <QList>
#include <QString>

#include <optional>

namespace zarvel {
class Dialogs;
class Protocols;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

// The journal of sales lives in the sales subsystem; the exchange folder and the cashier database
// are its producers.
using sales::JournalError;
using sales::Sale;
using sales::SalesJournal;
using sales::SaleState;
using sales::captureReceipt;
using sales::restoreReceipt;

// The journal's source of the receipts of the cashier database.
inline QString rmkSource()
{
    return QStringLiteral("rmk");
}
// The journal key of receipt `number` of `dbFolder` (the folder as an absolute clean path).
QString rmkSaleKey(const QString &dbFolder, qint64 number);

class RmkPickup {
public:
    // Reads what the journal holds of `dbFolder`. Throws JournalError.
    RmkPickup(SalesJournal &journal, QString dbFolder);

    const QString &dbFolder() const { return m_folder; }
    // The receipt numbers of the folder in the journal, ascending (the list "Номера чеков ").
    const QList<qint64> &numbers() const { return m_numbers; }
    // The greatest of them, 0 when there is none.
    qint64 lastNumber() const { return m_numbers.isEmpty() ? 0 : m_numbers.last(); }

    // At the start of the program. On the first start ever for the folder the newest receipt of
    // the table is recorded as made before the start (older receipts are not printed); on later
    // starts the pickup goes on after the last number. Returns the number of receipts waiting to
    // be taken. Throws zarvel::Error when the table cannot be read, JournalError.
    int start();

    enum class Outcome {
        Nothing,        // no receipt newer than the last one
        Loaded,         // a receipt is in the receipt table and the journal, waiting for its print
        AlreadyHandled, // the test number is one the journal holds: imported, not to be printed
        Waiting,        // the receipt is still open at the workstation: tried again on later polls
        Skipped,        // abandoned, no ware line or no closed receipt: recorded, the next one follows
        Failed,         // the table or the import failed ("Ошибка в данных РМК"): tried again
    };
    struct Poll {
        Outcome outcome = Outcome::Nothing;
        qint64 number = 0; // the receipt taken
        qint64 newest = 0; // the greatest number of the table (e_lastposnum)
        int behind = 0;    // receipts newer than the last one, this one included
        qint64 saleId = 0; // Loaded: the journal's sale
        RmkLoad load;      // what the import did
    };
    // One poll: the receipt `testNumber` when given (the test override), otherwise the next
    // one, imported into `receipt` (cleared here first). Logs through `protocols`. Throws
    // JournalError only.
    Poll poll(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
              std::optional<qint64> testNumber = std::nullopt);

    // A receipt imported by number (not by the poll) and left to the print step: recorded as
    // loaded like a polled one. Returns the sale, or 0 when the journal already holds the number.
    // Throws JournalError.
    qint64 recordLoaded(qint64 number, const receipt::ReceiptForm &receipt, bool writeOff,
                        const QList<QStringList> &records);
    // "Добавить": `number` counts as handled without a print; a receipt of that number waiting
    // for its print is taken off the queue. False when the journal holds it otherwise.
    bool markHandled(qint64 number);
    // "Удалить строку": takes `number` off unless a receipt was printed or is being printed
    // under it (false then). Throws JournalError.
    bool forget(qint64 number);
    // The receipt number of a journal key of this folder, nullopt for other keys.
    std::optional<qint64> numberOfKey(const QString &key) const;
    // The journal's sale of `number`, if any.
    std::optional<Sale> saleOf(qint64 number) const;

private:
    void remember(qint64 number);
    qint64 recordFinal(qint64 number, const QString &reason);

    SalesJournal &m_journal;
    QString m_folder;
    QList<qint64> m_numbers;
};

} // namespace zarvel::exchange
