#pragma once

#include "exchange/cyclecontext.h"
#include "exchange/rmkpickup.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel::sales {
class SalesJournal;
}

namespace zarvel::exchange {

// The automatic cycle with the cashier database ("РМК АТОЛ" ticked): the load takes the next
// receipt of the workstation's transaction table through the pickup, the print step prints it (a
// write-off as the non-fiscal document "СПИСАНИЕ"), and the journal of sales keeps its number so
// that every closed receipt is printed once, in increasing order, across restarts.
class RmkCycle : public QObject {
    Q_OBJECT
public:
    struct Services {
        // The journal; nullptr when it cannot be used (automatic mode is then held for it).
        std::function<sales::SalesJournal *()> journalOrHold;
        // The journal failed under the pickup: it is closed and automatic mode is held for it.
        std::function<void(const QString &why)> holdForJournal;
    };
    RmkCycle(CycleContext &context, Services services, QObject *parent = nullptr);
    ~RmkCycle() override;

    // "РМК АТОЛ" is ticked: the cycle takes its receipts from the database.
    bool active() const;
    // The journal was closed: the pickup is made anew at its next use.
    void reset();

    // At the program's start: the pickup of the database folder takes up where it stopped (on the
    // first start ever for the folder, receipts made before it are not printed) and the protocol
    // says how many receipts it is catching up. Failures are logged; nothing is thrown.
    void start();
    // The receipt numbers of the folder in the journal, ascending (the list "Номера чеков ").
    QList<qint64> numbers();
    // The debug page's "Добавить": `number` counts as handled (it and older ones are not
    // printed). False, with the reason logged, when the journal or the table cannot be used.
    bool markHandled(qint64 number);
    // The debug page's "Удалить строку": the number is taken off the list unless a receipt was
    // printed or is being printed under it. False, with the reason logged, when it stays.
    bool forget(qint64 number);
    // Why "Удалить строку" may not take `number` off (empty: it may, after asking).
    QString whyNotForget(qint64 number);
    // The numbers of the table started again (the pickup takes nothing until the cashier says
    // where to go on): what was found, with the number proposed for "Начать с чека N".
    std::optional<RmkPickup::Restart> restart() const;
    // "Начать с чека N": the pickup goes on from receipt `number`; false, with the reason logged
    // and shown, when it cannot.
    bool restartFrom(qint64 number);

    // The load step: the pickup's next receipt (automatic mode) or its newest (by hand) into the
    // receipt table.
    void load();
    // What the print step is to do with the receipt the load took.
    enum class PrintStep {
        Nothing,         // nothing loaded, or a receipt the journal holds already
        WithoutRegister, // test mode or a total of "0"
        OnScreen,        // loaded by hand: the cashier's print of the receipt on the screen
        Queue,           // automatic mode: its sale is recorded; the queue prints it in its turn
    };
    PrintStep printStep();
    // The sale of the receipt on the screen when it was imported from the database (recorded now
    // when it is not yet); 0 when it is none.
    qint64 screenSale();
    // The last poll found nothing to take but a receipt still open, and no sale of another source
    // or of a known receipt waits.
    bool idle();

signals:
    void salesChanged();

private:
    // The pickup of the current database folder, started; nullptr (reason logged) when the
    // journal or the table cannot be used.
    RmkPickup *pickup();
    std::optional<RmkPickup::Poll> poll(RmkPickup &p, std::optional<qint64> testNumber, bool automatic);
    void take(const RmkPickup::Poll &poll, bool automatic);
    // The numbers started again: automatic pickup stops, the cashier is told once.
    void stop(const RmkPickup::Restart &restart);
    bool printsNothing() const;
    void log(const QString &text);

    CycleContext &m_ctx;
    Services m_services;
    std::unique_ptr<RmkPickup> m_pickup;
    sales::SalesJournal *m_pickupJournal = nullptr; // the journal m_pickup reads
    bool m_pickupStarted = false;
    bool m_handled = false;     // the receipt in the table is one the journal already holds
    qint64 m_waitingSaid = 0;   // the open receipt the protocol already told of
    QString m_errorSaid;
    QString m_startError;       // why the last start of the pickup failed
    QString m_restartSaid;      // the restart the cashier was told of
    bool m_nothingNew = false;  // the last poll found no receipt to take (or only an open one)
};

} // namespace zarvel::exchange
