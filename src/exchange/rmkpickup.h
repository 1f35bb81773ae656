#pragma once

// The automatic pickup from the cashier workstation's database: which receipt to take next, its
// import, and what the journal of sales keeps of it, so that every closed receipt reaches the
// register once, across restarts, whatever the workstation leaves open.
//
// The journal holds one sale per receipt number of a database folder (source "rmk", key
// folder + "#" + number, the folder as its canonical path): a receipt loaded and waiting for its
// print, printed, passed in test mode, failed (refused by the register, abandoned at the
// workstation, no ware line), still open at the workstation, or a mark: made before the first
// start, before numbers started again, or added by hand. A folder spelled another way (letter
// case on Windows, a link, a relative path) is the same folder. Each sale carries the identity of
// the table it was read from (`contentHash`, cashdb::tranzTableIdentity).
//
// The numbers of one table run from its latest start mark (the first start, or "Начать с чека N"):
// every receipt number of the table above the highest mark that the journal does not hold is
// taken, smallest first, one per poll. A receipt open at the workstation holds the later ones for
// `openWait` from when the program first saw it open; then they are taken and it is printed in its
// turn once it is closed. A table whose numbers went back below the last one taken, or whose
// identity changed, stops the pickup until the cashier says where to go on.

#include "cashdb/rmkimport.h"
#include "exchange/rmkreceiptload.h"
#include "exchange/rmksalekey.h"
#include "sales/receiptsnapshot.h"
#include "sales/salesjournal.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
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

class RmkPickup {
public:
    // Reads what the journal holds of `dbFolder` (under any spelling). Throws JournalError.
    RmkPickup(SalesJournal &journal, QString dbFolder);

    const QString &dbFolder() const { return m_folder; }
    // The receipt numbers of the table in the journal, ascending (the list "Номера чеков ").
    QList<qint64> numbers() const { return m_sales.keys(); }
    // The greatest of them, 0 when there is none.
    qint64 lastNumber() const { return m_sales.isEmpty() ? 0 : m_sales.lastKey(); }
    // The highest mark: numbers up to it that the journal does not hold are not printed.
    qint64 floor() const { return m_floor; }
    // Other spellings of the folder the journal holds numbers under.
    const QStringList &otherSpellings() const { return m_otherSpellings; }

    // Numbers that started again: the table's greatest number and identity against the journal's.
    struct Restart {
        qint64 last = 0;    // the greatest number taken
        qint64 newest = 0;  // the table's greatest number
        bool identityChanged = false;
        qint64 proposed = 0; // where to go on ("Начать с чека N")
    };
    // The restart found by the last start or poll, if any (the pickup takes nothing meanwhile).
    const std::optional<Restart> &restart() const { return m_restart; }

    struct Start {
        bool firstStart = false; // nothing of the folder was in the journal
        int behind = 0;          // receipts waiting to be taken
    };
    // At the start of the program. On the first start ever for the folder the newest receipt of
    // the table is recorded as made before the start (older receipts are not printed); on later
    // starts the pickup goes on where it stopped, unless the numbers started again (restart()).
    // Throws zarvel::Error when the table cannot be read, JournalError.
    Start start();

    // "Начать с чека N": the receipts of the table from `number` on are taken (the lower ones are
    // not printed). Throws zarvel::Error, JournalError.
    void restartFrom(qint64 number);

    enum class PollResult {
        Nothing,        // no receipt to take
        Loaded,         // a receipt is in the receipt table and the journal, waiting for its print
        AlreadyHandled, // the test number is one the journal holds: imported, not to be printed
        Waiting,        // a receipt open at the workstation holds the later ones
        Skipped,        // abandoned, no ware line or no closed receipt: recorded failed, the next follows
        Failed,         // the table or the import failed ("Ошибка в данных РМК"): tried again
        Restarted,      // the numbers started again: nothing is taken until restartFrom()
    };
    struct Poll {
        PollResult result = PollResult::Nothing;
        qint64 number = 0; // the receipt taken
        qint64 newest = 0; // the greatest number of the table (e_lastposnum)
        int behind = 0;    // receipts waiting to be taken, this one included
        qint64 saleId = 0; // Loaded: the journal's sale
        QList<std::pair<qint64, qint64>> passedOver; // open receipts passed over now: number, minutes
        RmkLoad load;      // what the import did
    };
    struct PollOptions {
        std::optional<qint64> testNumber; // the test override: this receipt only
        QDateTime now;                    // the program's wall clock
        qint64 monotonicMs = 0;           // and its monotonic clock (Clock::monotonicMs)
        qint64 openWaitMin = 30;          // how long an open receipt holds the later ones
        // Called with the table's greatest number before anything is imported.
        std::function<void(qint64)> newestFound;
    };
    // One poll: the next receipt imported into `receipt` (cleared here first). Logs through
    // `protocols`. Throws JournalError only.
    Poll poll(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs, const PollOptions &options);

    // "Закачать  в чек" with automatic mode off: the newest receipt (or `testNumber`) into
    // `receipt`, nothing recorded. Never throws.
    Poll loadNewest(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                    std::optional<qint64> testNumber, const std::function<void(qint64)> &newestFound);

    // A receipt imported by number (not by the poll) and left to the print step: recorded as
    // loaded like a polled one. Returns the sale, or 0 when the journal already holds the number.
    // Throws JournalError.
    qint64 recordLoaded(qint64 number, const receipt::ReceiptForm &receipt, bool writeOff,
                        const QList<QStringList> &records);
    // "Добавить": `number` and the numbers below it not yet taken are not printed; a receipt of
    // that number waiting for its print or still open is taken off. False when the journal holds
    // it otherwise.
    bool markHandled(qint64 number);
    // Why "Удалить строку" may not take `number` off (empty: it may). Only a receipt waiting for its
    // print, failed or open may go, to be taken from the table and printed again.
    QString whyNotForget(qint64 number);
    // "Удалить строку": takes `number` off (the next polls take it again). False when
    // whyNotForget() says no. Throws JournalError.
    bool forget(qint64 number);
    // The receipt number of a sale of this folder's table, nullopt for other sales.
    std::optional<qint64> numberOfSale(const Sale &sale) const;
    // The journal's sale of `number`, if any.
    std::optional<Sale> saleOf(qint64 number) const;

private:
    struct Entry {
        qint64 id = 0;
        SaleState state = SaleState::Loaded;
        QString reason;
        QDateTime created;
    };
    void scan();
    void remember(qint64 number, const Sale &sale);
    // The state of `number` as the journal holds it now.
    void refresh(qint64 number);
    Sale newSale(qint64 number) const;
    qint64 recordFinal(qint64 number, const QString &reason);
    qint64 recordOpen(qint64 number, const QDateTime &now);
    void removeStale();
    bool isMark(const QString &reason) const;
    // The table's greatest number and identity. Throws zarvel::Error.
    void readTable(qint64 *newest, QString *identity);
    // The table's state against the journal's; sets m_restart. Throws zarvel::Error.
    void checkRestart(qint64 newest, const QString &identity);
    // Imports `number` and records it by what the workstation made of it; `stillOpen` when it is
    // still open there (recorded open when it was not yet).
    Poll take(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs, qint64 number,
              const QDateTime &now, bool *stillOpen);
    Poll takeTestNumber(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs, qint64 number,
                        const QDateTime &now);
    std::optional<Poll> takeOpen(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                 const PollOptions &options, QList<std::pair<qint64, qint64>> *passedOver);
    QList<qint64> toTake(const QList<qint64> &tableNumbers) const;

    SalesJournal &m_journal;
    QString m_folder;
    QString m_identityFolder;
    QMap<qint64, Entry> m_sales; // the table's numbers in the journal (the latest sale of each)
    QMap<qint64, qint64> m_seenOpenMs; // when this run first saw a receipt open (monotonic clock)
    QList<qint64> m_stale;       // older open sales of numbers taken since
    qint64 m_floor = 0;
    QString m_tableIdentity; // of the current table as the journal knows it (empty: not yet)
    QString m_readIdentity;  // as last read from the table
    QStringList m_otherSpellings;
    std::optional<Restart> m_restart;
};

} // namespace zarvel::exchange
