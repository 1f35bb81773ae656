#pragma once

#include "core/backoff.h"
#include "core/timer.h"
#include "printing/printresult.h"
#include "printing/receiptprinter.h"
#include "receipt/receiptform.h"
#include "sales/queue.h"
#include "sales/registeranswer.h"
#include "sales/salesjournal.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel {
class Clock;
class Dialogs;
class Protocols;
class Scheduler;
} // namespace zarvel

namespace zarvel::fiscal {
class DriverSession;
class FiscalDriver;
} // namespace zarvel::fiscal

namespace zarvel::sales {

// What the queue reads from and does to the rest of the program.
struct QueueContext {
    // The journal of sales, opened on first use; throws JournalError when it cannot be used.
    std::function<SalesJournal &()> journal;
    fiscal::DriverSession &session;
    Protocols &protocols;
    Dialogs &dialogs;
    const Clock &clock;
    Scheduler &scheduler;
    QChar systemSeparator;
    std::function<bool()> chbx_otladka; // "Отладка ККМ"
    std::function<bool()> chbx_email;   // electronic receipt
    std::function<QString()> e_mail;    // the buyer's address
    // `[queue] retry_max_s=` (the longest pause between tries, seconds; default 60) and
    // `[queue] check_limit_s=` (how long the closing checks go on with nobody at the screen;
    // default 60).
    std::function<int()> retryMaxS;
    std::function<int()> checkLimitS;
    // `[marking] check_timeout_s=` (how long one marking code's check may take under FFD 1.2;
    // default 60) and `[marking] allow_offline=` (a code that could not be checked may be sold;
    // default no). Optional.
    std::function<int()> markingCheckTimeoutS = {};
    std::function<bool()> markingAllowOffline = {};
    // `[shift] auto_z=`: a shift over 24 hours (or a receipt the register refuses for it, 68) is
    // closed with the Z report before the next sale of a source with nobody at the register
    // (every source but the cashier's own print). Optional; off when not given.
    std::function<bool()> autoZ = {};
    // Called between two sales of a pass: lets requests that wait for an answer (the local API)
    // be answered while a long pass runs. Optional.
    std::function<void()> betweenSales = {};
};

// The one road to the register. Every document the program prints for a sale — typed, pasted,
// imported, loaded from an exchange file, picked up from the cashier database, given on the
// command line, the write-off — is first a sale in the journal (`enqueue`); the queue alone takes
// the sales from the journal, oldest first, and talks to the register:
//   1. connects, and makes the register ready (a receipt left open is cancelled, a document
//      left unprinted after paper out is continued, a register that cannot print is waited for);
//   2. settles a sale whose outcome is not known by reading its document back, before anything
//      else is printed;
//   3. records the intent (expected number, type, total) just before the document is opened,
//      prints the sale from its stored receipt, and records the outcome by what the register
//      said (registeranswer.h, recorded by salelife.h): refused for the content fails for good, "not available" waits.
// While a sale waits, later ones wait behind it (order kept); the queue tries again after a pause
// that doubles from one second up to `[queue] retry_max_s=`, and at once on request. A sale that
// cannot be written to the journal is never printed: the queue halts with the reason.
class PrintQueue : public Queue {
    Q_OBJECT
public:
    explicit PrintQueue(QueueContext context, QObject *parent = nullptr);
    ~PrintQueue() override;

    qint64 enqueue(Sale sale) override;
    void run(Attended attended = Attended::No) override;
    void request() override;
    void retryLater() override;
    bool running() const override { return m_running; }
    void setNobodyAtScreen(bool on) override { m_nobodyAtScreen = on; }

    QString waitText() const override;
    bool waitingForConnection() const override { return waiting() && m_noConnection; }
    QString haltReason() const override { return m_haltReason; }
    void clearHalt() override { m_haltReason.clear(); }

    // The end of the current pauses: a pass at that time, and none before it through request().
    Timer &retryTimer() { return m_retry; }
    // Kept as the time left on the monotonic clock: a wall clock set meanwhile does not move it.
    void setDeadline(const QDateTime &deadline) override;
    void stopAfterCurrent() override { m_stopAsked = true; }
    // Milliseconds left before the deadline (none without one).
    std::optional<qint64> msLeft() const;

    bool printNow(qint64 id, QString *why) override;
    bool markPrinted(qint64 id, qint64 number, QString *why) override;
    bool drop(qint64 id, QString *why) override;

    void requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done, qint64 entry = 0) override;
    std::optional<RegisterInfo> readRegister() override;
    // Runs the job at once when no pass runs; while one does, after it.
    void withRegister(const std::function<void(fiscal::DriverSession &session, Dialogs &dialogs)> &job) override;

    printing::PrintResult printAttended(qint64 id) override;
    printing::PrintResult resultOf(qint64 id) override;

    void setOnStep(std::function<void(QueueStep, const Sale &)> hook) override { onStep = std::move(hook); }
    // Called at each step of a sale (nothing by default).
    std::function<void(QueueStep, const Sale &)> onStep;

private:
    // What a pass does after a sale: the next one, wait (the reason is set), stop (halted), or the
    // same sale again once (the register's state was in the way).
    enum class Step { Next, Wait, Stop, Again };
    SalesJournal *journalOrHalt();
    void halt(const QString &reason);
    void waitFor(const QString &reason, WaitsFor whom = WaitsFor::Register);
    bool connectRegister();
    void disconnectRegister();
    // The pass's loop over the pending sales and the reports; true when it connected.
    bool passOver(SalesJournal &j);
    // After a pass: the next try is timed by the pause that doubles while the queue waits.
    void scheduleNextTry();
    // One sale on the connected register (saleprint.cpp): settled when its outcome is not known,
    // else the register made ready and the sale printed.
    Step handle(fiscal::FiscalDriver &driver, SalesJournal &j, const Sale &sale, bool secondTry);
    Step makeReady(fiscal::FiscalDriver &driver, const Sale &sale);
    Step settle(fiscal::FiscalDriver &driver, SalesJournal &j, const Sale &sale);
    // The document of a sale whose outcome was lost, read back and recorded; nothing when the
    // journal's receipt of it cannot be read.
    std::optional<Decision> readBack(fiscal::FiscalDriver &driver, SalesJournal &j, const Sale &sale);
    // A cashier's action on a sale whose outcome was lost: its document read back now. The sale as
    // it is afterwards when it was not printed; nothing, with `why`, when it was or it is not known.
    std::optional<Sale> settledForCashier(SalesJournal &j, const Sale &sale, QString *why);
    Step print(SalesJournal &j, const Sale &sale, bool secondTry);
    std::optional<printing::PrintResult> printDocument(const Sale &sale);
    // Where the queue goes after the register's answer decided the sale's fate.
    Step nextAfter(const Sale &sale, const Decision &decision);
    QString cancelLeftoverReceipt(fiscal::FiscalDriver &driver, const printing::RegisterStatus &status);
    std::optional<printing::PrintIntent> intentOf(const Sale &sale);
    // Reports (queuereports.cpp): printed on the connected register (a receipt left open is
    // cancelled first).
    ReportOutcome printReport(fiscal::FiscalDriver &driver, ReportKind kind);
    static int sendReport(fiscal::FiscalDriver &driver, ReportKind kind);
    // A report of the journal: answered from it when over, settled when its outcome was lost,
    // else sent with its intent recorded.
    ReportOutcome printJournaledReport(fiscal::FiscalDriver &driver, SalesJournal &j, qint64 entry);
    // A report of the journal that may have been made: Done or NotPrinted from the register's count
    // of documents, nothing when the register does not tell (it stays Printing).
    enum class ReportSettled { Done, NotMade, Unknown, OtherRegister };
    ReportSettled settleReport(fiscal::FiscalDriver &driver, SalesJournal &j, const ReportEntry &entry);
    // Every report of the journal whose outcome was lost, settled before anything else is sent.
    void settleLostReports(fiscal::FiscalDriver &driver, SalesJournal &j);
    void answerReports(const ReportOutcome &outcome);
    bool autoZFor(const Sale &sale) const;
    static void readRegisterFacts(fiscal::FiscalDriver &driver, const printing::RegisterStatus &status, RegisterInfo &info);
    void finished(SalesJournal &j, qint64 id);
    void step(QueueStep s, qint64 id);
    int checkLimitMs() const;
    void log(const QString &text);

    QueueContext m_ctx;
    // The queue prints from a receipt of its own: what the cashier types meanwhile is not the sale.
    std::unique_ptr<receipt::ReceiptForm> m_form;
    std::unique_ptr<printing::ReceiptPrinter> m_printer;
    Timer m_retry;
    Backoff m_pause{1000, 60000}; // the pause before the next try, doubling while the queue waits
    bool m_running = false;
    bool m_attended = false;
    bool m_nobodyAtScreen = false;
    qint64 m_printing = 0;    // the sale being printed (for the intent)
    QString m_intentError;    // the journal could not record the intent
    QString m_waitReason;
    WaitsFor m_waitsFor = WaitsFor::Register;
    bool m_noConnection = false; // the last pass could not connect
    QString m_waitSaid;       // the last reason written to the protocol
    QString m_haltReason;
    std::optional<qint64> m_deadlineMs; // on the monotonic clock
    std::atomic<bool> m_stopAsked = false; // stopAfterCurrent(), from any thread
    QSet<qint64> m_incorrectData; // sales that had INCORRECT_DATA once
    bool m_closeShiftFirst = false; // the register refused the receipt for the shift's age
    bool m_documentInTheWay = false; // the register refused the sale for a document left open
    printing::RegisterIdentity m_identity; // the connected register and its fiscal storage
    QString m_saleEmail;            // the buyer's address the sale being printed carries
    struct PendingReport {
        ReportKind kind;
        std::function<void(const ReportOutcome &)> done;
        qint64 entry = 0; // its report in the journal (0: none)
    };
    QList<PendingReport> m_reports;
};

} // namespace zarvel::sales
