#pragma once

#include "exchange/exchangefolderlock.h"
#include "exchange/exchangeintake.h"
#include "exchange/filesettling.h"
#include "exchange/resultfile.h"
#include "exchange/rmkpickup.h"
#include "sales/printqueue.h"
#include "sales/salesjournal.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel {
class Clock;
class Dialogs;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

using sales::FileIdentity;

// What the exchange load and the automatic cycle read from and do to the rest of the window.
// Check boxes and folders are read at the moment they are needed. Built with designated
// initializers: every field is named where it is filled.
struct CycleContext {
    receipt::ReceiptForm &form;
    Protocols &protocols;
    Dialogs &dialogs;
    const Clock &clock;
    // The one road to the register: the cycle records sales, the queue prints them.
    sales::JournalHolder &journal;
    sales::PrintQueue &queue;
    // The window's timers of the cycle: poll (Timer_loaddata), move to the archive
    // (Timer_movefile), print (Timer_printcheck), pause (Timer_delay), and the one that wakes the
    // poll when a file seen being written may have settled.
    Timer &pollTimer;
    Timer &moveTimer;
    Timer &printTimer;
    Timer &pauseTimer;
    Timer &settleTimer;
    std::function<bool()> chbx_auto;
    // Unticks "автомат" like the cashier (its change handler stops the poll timer).
    std::function<void()> switchAutoOff;
    std::function<bool()> chbx_movefile;
    std::function<bool()> chbx_test;
    std::function<bool()> chbx_rmk_atol;
    std::function<QString()> e_dir_in;
    std::function<QString()> e_dir_archive;
    std::function<int()> rg1;
    // The module-level state shared with printing and the cashier database.
    QString &ExchangeFileName;
    bool &WriteOffReceipt;
    bool &RmkReceiptLoaded;
    // The cashier database (chbx_rmk_atol ticked): its folder, the test override e_testcheck
    // (empty: none), and the debug page's fields the pickup writes.
    std::function<QString()> RmkDbFolder;
    std::function<QString()> e_testcheck;
    QString &E_posnum;     // the receipt number being imported
    QString &e_lastposnum; // the newest receipt number of the table
    // `[exchange] settle_ms=`, `settle_max_s=` (see ExchangeIntake) and `results=` (the folder of
    // "<file>.result.json"; empty: none).
    std::function<int()> settleMs;
    std::function<int()> settleMaxS;
    std::function<QString()> resultsDir;
    // `[rmk] open_wait_min=`: how long a receipt open at the workstation holds the later ones
    // (minutes, from when the program first saw it open; default 30).
    std::function<int()> rmkOpenWaitMin;
};

// The points between the steps of one sale where the program may stop (tests stop it there).
// (The steps of the print itself are the queue's: sales::QueueStep.)
enum class CycleStep {
    SaleRecorded, // the sale is in the journal ("loaded"), its file not yet moved
    FileMoved,    // its file is in the archive, the print step not yet run
};
// "SaleRecorded", "FileMoved": the names the kill hook of the tests takes.
QString cycleStepName(CycleStep step);

// The exchange load ("Закачать  в чек") and the automatic cycle: four timers chain poll, move to the
// archive, print and pause, one sale after another, each recorded in the journal of sales so that
// every sale becomes exactly one receipt across failures and restarts.
//
// Sales: the automatic load records each sale it builds ("loaded", with the whole receipt) and
// the print step hands it to the print queue, which alone talks to the register (settling,
// retrying and recording outcomes). The cycle keeps no sale of its own: the journal does. Which
// file comes next is the intake's (exchangeintake.h); the archive's files are exchangearchive.h's;
// the result files resultfile.h's; the cashier database's branch is exchangecyclermk.cpp.
class ExchangeCycle : public QObject {
    Q_OBJECT
public:
    explicit ExchangeCycle(CycleContext context, QObject *parent = nullptr);
    ~ExchangeCycle() override;

    // The journal, opened on first use. Throws JournalError when it cannot be opened.
    SalesJournal &journal();
    // Closes the journal (the next use opens the file journalPath() names then).
    void closeJournal();

    // ---- The load
    // "Закачать  в чек" (and the poll tick): the next exchange file of the folder into the
    // receipt (the cashier database's next receipt with "РМК АТОЛ" ticked); in automatic mode
    // files whose sale is over are passed by, and the sale of a new file is recorded.
    void loadNext();
    // Loads the exchange file `path`: `operation` into e_numberoper (the number from the file
    // name when none is given), the file into the receipt, the move timer when moving or
    // automatic. "Файл заблокирован" and false when the file cannot be read. With `bytes` given,
    // those are the file's content (already read and hashed by the intake).
    bool loadExchangeFile(const QString &path, const std::optional<QString> &operation = std::nullopt,
                          const std::optional<QByteArray> &bytes = std::nullopt);
    // "В чек по номеру" with the cashier database off: the file "obmen_" + `number` + ".csv" of
    // the exchange folder, with `number` as the operation number.
    void loadByNumber(const QString &number);
    // True when `path` is a sale already printed: its file's name and content are those of a sale
    // that is done.
    bool isPrintedSale(const QString &path);
    // The sale the receipt on the screen is, for the cashier's print: its exchange file's sale
    // (by the file's bytes, so that the file left in the folder is not printed again), its
    // cashier-database receipt's sale, or a new sale of the cashier's own ("manual"); recorded in
    // the journal when it is not there yet. Its id. Throws zarvel::Error when it cannot be recorded.
    qint64 screenSale();

    // ---- One program per exchange folder
    // Automatic mode takes the folder's lock before it takes a file; a folder another copy holds
    // switches automatic mode off with a message naming it. False then.
    bool holdExchangeFolder();
    // Automatic mode is off: the folder is free for another copy.
    void releaseExchangeFolder();
    bool holdsExchangeFolder() const { return m_folderLock.holds(); }

    // ---- The cycle (the window's timers Timer_loaddata, Timer_movefile, Timer_printcheck,
    // Timer_delay and the settle timer call these)
    void pollTick();
    void moveTick();
    void printTick();
    void pauseTick();
    void settleTick();
    // The move step: the loaded exchange file goes to the archive folder, unless it changed since
    // it was taken.
    void moveTakenFileToArchive();
    // The print step: the sale the load recorded is printed by the queue in its turn; test mode or
    // a total of "0" print nothing.
    void printStep();
    // The archive copy of the receipt on the screen ("obmen_archive_<time>.csv").
    void writeArchiveCopy();

    // Start-up: sales left pending by an earlier run are printed (settled first) by the queue.
    void settleAtStart();

    // No step is waiting: no timer of the chain but the poll runs, no sale is pending and the
    // exchange folder holds no file that would be loaded (with the cashier database: the last
    // poll found no receipt to take but one still open at the workstation).
    bool idle();

    // ---- The cashier database (chbx_rmk_atol ticked)
    // At the program's start: the pickup of the database folder takes up where it stopped (on the
    // first start ever for the folder, receipts made before it are not printed) and the protocol
    // says how many receipts it is catching up. Failures are logged; nothing is thrown.
    void rmkStart();
    // The receipt numbers of the folder in the journal, ascending (the list "Номера чеков ").
    QList<qint64> rmkNumbers();
    // The debug page's "Добавить": `number` counts as handled (it and older ones are not
    // printed). False, with the reason logged, when the journal or the table cannot be used.
    bool rmkMarkHandled(qint64 number);
    // The debug page's "Удалить строку": the number is taken off the list unless a receipt was
    // printed or is being printed under it. False, with the reason logged, when it stays.
    bool rmkForget(qint64 number);
    // Why "Удалить строку" may not take `number` off (empty: it may, after asking).
    QString rmkWhyNotForget(qint64 number);
    // The numbers of the table started again (the pickup takes nothing until the cashier says
    // where to go on): what was found, with the number proposed for "Начать с чека N".
    std::optional<RmkPickup::Restart> rmkRestart() const;
    // "Начать с чека N": the pickup goes on from receipt `number`; false, with the reason logged
    // and shown, when it cannot.
    bool rmkRestartFrom(qint64 number);

    // The journal's sales of `day` (the page "Отпечатано"); none, with `error` the reason, when the
    // journal cannot be read.
    QList<Sale> salesOfDay(QDate day, QString *error);

    // ---- The watcher: wakes the poll as soon as a file appears in the exchange folder.
    void setWatching(bool on) { m_intake.setWatching(on); }
    bool watching() const { return m_intake.watching(); }

    // Called after each step of a sale (nothing by default).
    std::function<void(CycleStep)> onStep;

signals:
    // A file appeared in the exchange folder while polling: run the poll tick now.
    void wakeRequested();
    // The journal's sales changed (the page "Отпечатано", the list "Номера чеков ").
    void salesChanged();

private:
    // What the automatic load took: the move step checks that the file is still that content.
    struct Taken {
        QString path;
        QString hash;
        qint64 saleId = 0;
    };
    using Found = ExchangeIntake::Found;
    SalesJournal *journalOrStop();
    // Automatic mode is switched off for a journal that cannot be used: the cashier told why.
    void stopAutomatic(const QString &why);
    // The file the load found, into the receipt (and, in automatic mode, the journal).
    void loadFound(const Found &found, bool automatic);
    bool rmkMode() const;
    // The pickup of the current database folder, started; nullptr (reason logged) when the
    // journal or the table cannot be used.
    RmkPickup *pickup();
    void rmkLoad();
    // The pickup's next receipt (automatic mode) or its newest (by hand); nothing when the table or
    // the journal failed (said).
    std::optional<RmkPickup::Poll> rmkPoll(RmkPickup &p, std::optional<qint64> testNumber, bool automatic);
    void rmkTake(const RmkPickup::Poll &poll, bool automatic);
    // The numbers started again: automatic pickup stops, the cashier is told once.
    void stopRmk(const RmkPickup::Restart &restart);
    void rmkPrintStep();
    bool rmkIdle();
    // Test mode or a total of "0": nothing reaches the register; the cycle goes on. True then.
    bool passWithoutRegister(bool automatic);
    // The receipt on the screen as a sale of `source` (key, hash, path as given).
    Sale saleOfForm(const QString &source, const QString &key, const QString &hash, const QString &path) const;
    // Records the sale of an exchange file; test mode or a total of "0" records it as a test.
    // Its id, 0 when it could not be recorded.
    qint64 recordSale(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp);
    // A file refused for its content: a failed sale with the reason, the file archived as failed.
    void refuseFile(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp,
                    const QString &reason);
    // The file of a sale that is over, still in the folder (the program stopped before the move):
    // it goes to the archive now.
    void archiveOwnFile(const QString &path, const Sale &sale);
    // The taken file, unchanged, moved to `target`; false when it changed (it is taken again).
    void archiveTaken(const QString &source, const QString &target, bool checked);
    // The file of the sale the load took changed before it was moved: the sale is withdrawn when
    // it was never sent (the file is taken again as a whole), otherwise the file stays as a new one.
    void takenFileChanged(const QString &path);
    // The print step of a receipt loaded by hand: the cashier's print of the receipt on the screen.
    void printScreenSale();
    // The print step of the automatic cycle: the queue prints what waits, the pause follows.
    void printAutomatic();
    void saleFinished(const Sale &sale);
    void clearReceipt();
    void log(const QString &text);
    void step(CycleStep s);

    CycleContext m_ctx;
    ExchangeIntake m_intake;
    ExchangeFolderLock m_folderLock;
    ResultFiles m_results;
    bool m_emptyArchiveSaid = false;
    Taken m_taken;
    std::unique_ptr<RmkPickup> m_pickup;
    SalesJournal *m_pickupJournal = nullptr; // the journal m_pickup reads
    bool m_pickupStarted = false;
    bool m_rmkHandled = false; // the receipt in the table is one the journal already holds
    qint64 m_rmkWaitingSaid = 0; // the open receipt the protocol already told of
    QString m_rmkErrorSaid;
    QString m_rmkStartError; // why the last start of the pickup failed
    QString m_rmkRestartSaid; // the restart the cashier was told of
    bool m_rmkNothingNew = false; // the last poll found no receipt to take (or only an open one)
};

} // namespace zarvel::exchange
