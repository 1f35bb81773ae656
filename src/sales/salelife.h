#pragma once

#include "sales/registeranswer.h"
#include "sales/sale.h"

namespace zarvel {
class Protocols;
}

namespace zarvel::sales {

class SalesJournal;

// The one place that changes the state of a sale already in the journal, with the protocol line
// that tells of it. A sale's life:
//
//   Loaded ──intent──► Printing ──register answered──► Done | Loaded (waits) | Failed
//                          │                               ▲
//                          └──answer lost──► Unknown ──settled by reading back──┘
//   Open (its source is not finished) ──► Loaded;  Loaded | Failed ──cashier──► Loaded | Failed | Done
//
// Which transition an answer of the register asks for is decided in registeranswer.h; this class
// only records it. Every method throws JournalError when the journal cannot be written.
class SaleLife {
public:
    // `protocols` may be null (no lines are written then).
    SaleLife(SalesJournal &journal, Protocols *protocols);

    // ---- The print queue
    // The receipt is about to be sent: Printing, with what the register makes if it goes through.
    void sending(qint64 id, const printing::PrintIntent &intent);
    // What the register's answer decided, after a print (`settling` false) or after the document
    // of a sale whose outcome was lost was read back (`settling` true).
    void record(const Sale &sale, const Decision &decision, const printing::PrintResult &result, bool settling);
    // The stored receipt cannot be read back: the sale fails for good.
    void unreadable(const Sale &sale);
    // The first sale in line shows why it waits (on the page "Отпечатано" too).
    void showWaiting(const Sale &sale, const QString &reason);

    // ---- The cashier (the page "Отпечатано", zarvel-cli journal)
    // A failed sale is queued again.
    void requeued(const Sale &sale);
    // The cashier found the sale's receipt on the register under `number`.
    void markedPrinted(const Sale &sale, qint64 number, const QString &fiscalSign);
    // Taken off the queue: not printed.
    void dropped(const Sale &sale);

    // ---- Producers
    // A sale never sent whose source changed after it was read: it is not printed.
    void withdrawn(qint64 id, const QString &reason);
    // A receipt still open at its source is passed over for now.
    void passedOver(qint64 id, const QString &reason);
    // A sale handled without the register (test mode, a number the cashier marked handled).
    void passedWithoutRegister(qint64 id);

private:
    void line(const QString &text);

    SalesJournal &m_journal;
    Protocols *m_protocols;
};

} // namespace zarvel::sales
