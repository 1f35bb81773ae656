#pragma once

#include "printing/printresult.h"
#include "sales/reportentry.h"
#include "sales/sale.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zarvel {
class Dialogs;
} // namespace zarvel

namespace zarvel::fiscal {
class DriverSession;
} // namespace zarvel::fiscal

namespace zarvel::sales {

// What became of a report the queue printed for a caller.
struct ReportOutcome {
    bool ok = false;
    bool reached = false; // the register answered (false: it could not be reached)
    // Not printed for a reason that passes (no link, paper, cover, a report whose outcome is not
    // known yet): asking again later may print it. False for a refusal for good.
    bool passing = false;
    int errorCode = 0; // the register's code of the refusal (0: none)
    qint64 documentNumber = 0; // Z: the register's fiscal document (0 when it does not tell)
    QString fiscalSign;
    QString reason; // why it was not printed
};

// What the register says of itself, read by the queue between its passes.
struct RegisterInfo {
    bool connected = false;
    QString error;          // why it could not be read
    int shiftState = -1;    // fiscal::ShiftState; -1 when not read
    qint64 lastDocument = -1; // the last fiscal document's number; -1 when not read
    QString lastFiscalSign;
    qint64 shiftNumber = -1; // -1 when not read
    qint64 unsent = -1;      // documents not yet sent to the fiscal data operator; -1 when not read
    QDateTime oldestUnsent;  // the oldest of them; invalid when none waits or the register does not tell
    QDate fnValidUntil;      // the fiscal storage's last day of validity; invalid when not told
    QDateTime shiftOpened;   // when the open shift began; invalid when none is open or not told
    bool paperOut = false;   // the status said there is no paper (false when not read)
    bool coverOpened = false;
    QString registerSerial;  // the register's and its fiscal storage's serial numbers (empty: not told)
    QString fnSerial;
    QDateTime readAt;        // when it was read (the computer's clock)
};

// The points of a sale's life where the program may stop (tests stop it there).
enum class QueueStep {
    IntentRecorded,  // "printing" with the intent, the document not yet opened
    Printed,         // the print has ended on the register, its outcome not yet recorded
    OutcomeRecorded, // the outcome is in the journal
};
// "IntentRecorded", "Printed", "OutcomeRecorded": the names the kill hook of the tests takes.
QString queueStepName(QueueStep step);

// What the program asks of the one road to the register: the window, the exchange cycle, the API
// and the command line use it. Two kinds serve it: `PrintQueue`, which talks to the register on
// the caller's thread (the command line's single commands, the tests), and `QueueWorker`, which
// runs a PrintQueue on a thread of its own so that the register's time never holds the window or
// the API (the window, `serve`).
//
// Every call is made from the thread that owns the object. The calls that wait for an answer of the
// register (printAttended, printNow, markPrinted, drop, readRegister, withRegister) return when it
// is there; a QueueWorker lets the caller's events run meanwhile (the window repaints, the API
// answers). The signals may come later than the call that caused them.
class Queue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Queue() override = default;

    // Records the sale (state Loaded) and returns its id; nothing is printed yet. Throws
    // JournalError: a sale not recorded is not printed.
    virtual qint64 enqueue(Sale sale) = 0;

    // Who answers the message boxes of a pass: the cashier who asked for it (manual mode), or
    // nobody (automatic mode, the retry timer, the command line): then no box waits, the closing
    // checks pause and give up at `[queue] check_limit_s=`.
    enum class Attended { No, Yes };
    // One pass now: every pending sale, oldest first, until none is left or one has to wait. An
    // attended pass returns when it has ended; an unattended one may end later.
    virtual void run(Attended attended = Attended::No) = 0;
    // A pass unless the queue waits for its pause (its retry runs it then).
    virtual void request() = 0;
    // A pass at the next try, in about a second (a sale recorded while another command holds the
    // register).
    virtual void retryLater() = 0;
    // True while a pass runs.
    virtual bool running() const = 0;
    // Nobody is ever at the screen (the command line): no pass is attended.
    virtual void setNobodyAtScreen(bool on) = 0;

    // Why the first pending sale waits ("Ожидает ККМ: <reason>", or "Ожидает системы маркировки:
    // <reason>"); empty when none waits.
    virtual QString waitText() const = 0;
    bool waiting() const { return !waitText().isEmpty(); }
    // It waits because the last pass could not connect to the register at all.
    virtual bool waitingForConnection() const = 0;
    // The journal failed: nothing is printed until it can be used again.
    bool halted() const { return !haltReason().isEmpty(); }
    virtual QString haltReason() const = 0;
    virtual void clearHalt() = 0;

    // Passes and checks stop at this moment (the command line's time limit); invalid: none.
    virtual void setDeadline(const QDateTime &deadline) = 0;
    // The system asked the program to stop: the pass ends after the sale it prints, and no other
    // starts. Takes effect at once, also while a pass runs.
    virtual void stopAfterCurrent() = 0;

    // ---- The cashier's actions on one sale (the page "Отпечатано", zarvel-cli journal).
    // "Печатать сейчас": a waiting or unknown sale is tried at once; a failed one is queued again.
    virtual bool printNow(qint64 id, QString *why) = 0;
    // "Отметить напечатанным": the register's document `number` is read back and must be a
    // receipt of the sale's type and total that no other sale holds; then the sale is done.
    virtual bool markPrinted(qint64 id, qint64 number, QString *why) = 0;
    // "Снять с очереди": a pending sale becomes failed ("снят с очереди"); one whose outcome was
    // lost is read back first.
    virtual bool drop(qint64 id, QString *why) = 0;

    // Queues an X or Z report, printed in the next pass after the sales to settle and before the
    // sales still to print; `done` is called with its outcome on the caller's thread. With `entry`
    // (a report of the journal) it is printed once whatever fails.
    virtual void requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done, qint64 entry = 0) = 0;
    // Reads the register's state when no pass runs; nothing while one does.
    virtual std::optional<RegisterInfo> readRegister() = 0;
    // Runs `job` with the register's session, between two passes, on the thread that talks to the
    // register, and returns when it has run: the window's service commands (reports, the copy of
    // the last document, the non-fiscal document). `dialogs` are the ones to use there.
    virtual void withRegister(const std::function<void(fiscal::DriverSession &session, Dialogs &dialogs)> &job) = 0;

    // The cashier's print of sale `id`: the queue runs at once with the cashier at the screen.
    virtual printing::PrintResult printAttended(qint64 id) = 0;
    // What became of sale `id` so far, from the journal (Waiting while it is queued).
    virtual printing::PrintResult resultOf(qint64 id) = 0;

    // Called at each step of a sale, on the thread that talks to the register (the tests' and the
    // command line's kill hook).
    virtual void setOnStep(std::function<void(QueueStep, const Sale &)> onStep) = 0;

signals:
    // The journal's sales changed.
    void salesChanged();
    // A sale became done or failed (its producer may tidy up).
    void saleFinished(const zarvel::sales::Sale &sale);
    // The queue began or stopped waiting, or halted.
    void stateChanged();
};

} // namespace zarvel::sales
