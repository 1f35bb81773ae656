#pragma once

#include "exchange/filesettling.h"
#include "exchange/rmkpickup.h"
#include "sales/printqueue.h"
#include "sales/salesjournal.h"
#include "printing/printresult.h"

#include <QByteArray>
#include <QDate>
#include <QFileSystemWatcher>
#include <QHash>
#include <QLockFile>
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

namespace zarvel::fiscal {
class DriverSession;
}

namespace zarvel::printing {
class ReceiptPrinter;
}

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

using sales::FileIdentity;

// What the exchange load and the automatic cycle read from and do to the rest of the window.
// Check boxes and folders are read at the moment they are needed.
struct CycleContext {
    receipt::ReceiptForm &form;
    Protocols &protocols;
    Dialogs &dialogs;
    const Clock &clock;
    // The one road to the register: the cycle records sales, the queue prints them.
    sales::JournalHolder &journal;
    sales::PrintQueue &queue;
    Timer &Timer_loaddata;   // poll
    Timer &Timer_movefile;   // move to the archive
    Timer &Timer_printcheck; // print
    Timer &Timer_delay;      // pause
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
    // The exchange folder's intake: a file is taken once it has not changed for `settleMs`
    // (`[exchange] settle_ms=`); one still changing after `settleMaxS` (`settle_max_s=`) is told
    // of once. Timer_settle wakes the poll when a file may have settled. `resultsDir`
    // (`results=`, empty: none) gets "<file>.result.json" for every sale of a file.
    Timer &Timer_settle;
    std::function<int()> settleMs;
    std::function<int()> settleMaxS;
    std::function<QString()> resultsDir;
    // `[rmk] open_wait_min=`: how long a receipt open at the workstation holds the later ones
    // (minutes, from when the program first saw it open; default 30).
    std::function<int()> rmkOpenWaitMin;
};

// The lock file that keeps a second copy of the program out of an exchange folder.
QString exchangeFolderLockName();

// The points between the steps of one sale where the program may stop (tests stop it there).
// (The steps of the print itself are the queue's: sales::QueueStep.)
enum class CycleStep {
    SaleRecorded, // the sale is in the journal ("loaded"), its file not yet moved
    FileMoved,    // its file is in the archive, the print step not yet run
};
// "SaleRecorded", "FileMoved": the names the kill hook of the tests takes.
QString cycleStepName(CycleStep step);

// The exchange load (`btn_loaddataClick`) and the automatic cycle: four timers chain poll, move
// to the archive, print and pause, one sale after another, each recorded in the journal of sales
// so that every sale becomes exactly one receipt across failures and restarts.
//
// Sales: the automatic load records each sale it builds ("loaded", with the whole receipt) and
// the print step hands it to the print queue, which alone talks to the register (settling,
// retrying and recording outcomes). The cycle keeps no sale of its own: the journal does.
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
    // "Закачать  в чек" (and the poll tick): the first exchange file of the folder into the
    // receipt; in automatic mode files whose sale is over are passed by.
    void btn_loaddataClick();
    // Loads the exchange file `path` (load steps 7 to 12): `operation` into e_numberoper (the
    // number from the file name when none is given), the file into the receipt, the move timer
    // when moving or automatic. "Файл заблокирован" and false when the file cannot be read. With
    // `bytes` given, those are the file's content (already read and hashed by the search).
    bool loadExchangeFile(const QString &path, const std::optional<QString> &operation = std::nullopt,
                          const std::optional<QByteArray> &bytes = std::nullopt);
    // "В чек по номеру" with the cashier database off: the file "obmen_" + `number` + ".csv" of
    // the exchange folder, with `number` as the operation number.
    void loadByNumber(const QString &number);
    // True when `name` (a full path) is a sale already printed: its file's name and content are
    // those of a sale that is done.
    bool CheckFileName(const QString &name);

    // ---- One program per exchange folder
    // Automatic mode takes the folder's lock before it takes a file; a folder another copy holds
    // switches automatic mode off with a message naming it. False then.
    bool holdExchangeFolder();
    // Automatic mode is off: the folder is free for another copy.
    void releaseExchangeFolder();
    bool holdsExchangeFolder() const { return m_folderLock != nullptr; }

    // ---- The cycle
    void Timer_loaddataTimer();
    void Timer_movefileTimer();
    void Timer_printcheckTimer();
    void Timer_delayTimer();
    // A file seen still being written may have settled: poll now (while polling).
    void Timer_settleTimer();
    void btn_delClick();
    void check_print();
    void writearchivefile();
    // How the cashier's print command sends the receipt on the screen: it becomes a sale of the
    // journal (of its exchange file or cashier-database receipt when it was loaded from one, else
    // "manual"; a sale of that file or receipt still waiting is that sale) and the queue prints it
    // in its turn, with the cashier at the screen. Returns its outcome; Waiting when the register
    // cannot be used now (the sale stays queued).
    printing::PrintResult printOnScreen();

    // What became of sale `id` so far, from the journal (Waiting while it is queued).
    printing::PrintResult resultOf(qint64 id);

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
    void setWatching(bool on);
    bool watching() const { return m_watcher != nullptr; }

    // Called after each step of a sale (nothing by default).
    std::function<void(CycleStep)> onStep;

signals:
    // A file appeared in the exchange folder while polling: run the poll tick now.
    void wakeRequested();
    // The journal's sales changed (the page "Отпечатано", the list "Номера чеков ").
    void salesChanged();

private:
    struct Found {
        QString name;
        std::optional<QByteArray> bytes;
        std::optional<Sale> sale; // the journal's sale whose own file this is
        FileSettling::Stamp stamp;
        bool repeat = false; // the same name and content as a sale whose file went to the archive
    };
    // What the automatic load took: the move step checks that the file is still that content.
    struct Taken {
        QString path;
        QString hash;
        qint64 saleId = 0;
    };
    SalesJournal *journalOrStop();
    // Automatic mode is switched off for a journal that cannot be used: the cashier told why.
    void stopAutomatic(const QString &why);
    std::optional<Found> findNextFile(bool automatic);
    bool rmkMode() const;
    // The pickup of the current database folder, started; nullptr (reason logged) when the
    // journal or the table cannot be used.
    RmkPickup *pickup();
    void rmkLoad();
    // The numbers started again: automatic pickup stops, the cashier is told once.
    void stopRmk(const RmkPickup::Restart &restart);
    void rmkPrintStep();
    bool rmkIdle();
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
    // Moves `source` into the archive folder under `target`; false (reason logged) when it stays.
    bool moveIntoArchive(const QString &source, const QString &target);
    // The file of the sale the load took changed before it was moved: the sale is withdrawn when
    // it was never sent (the file is taken again as a whole), otherwise the file stays as a new one.
    void takenFileChanged(const QString &path);
    // The journal's file identities, read once per journal.
    std::optional<FileIdentity> ownIdentity(const QString &name, const FileSettling::Stamp &stamp);
    void rememberIdentity(const Sale &sale, qint64 id);
    void identityArchived(qint64 saleId);
    // "<file>.result.json" in the results folder for a sale of a file (nothing without the setting).
    void writeResult(qint64 saleId);
    void refreshWaitingResults();
    // The print step of the automatic cycle: the queue prints what waits, the pause follows.
    void printAutomatic();
    void saleFinished(const Sale &sale);
    void markFailedFile(const Sale &sale);
    void clearReceipt();
    void log(const QString &text);
    void step(CycleStep s);
    void watchFolder();

    CycleContext m_ctx;
    bool m_emptyArchiveSaid = false;
    FileSettling m_settling;
    QHash<QString, FileSettling::Stamp> m_unreadableSaid; // the file and its stamp when it was said
    bool m_identitiesLoaded = false;
    QHash<QString, QList<FileIdentity>> m_identities; // by file name
    std::unique_ptr<QLockFile> m_folderLock;
    QString m_lockedFolder;
    QString m_lockWarnedFolder; // a folder the lock could not be created in, said once
    Taken m_taken;
    QHash<qint64, QString> m_resultsWaiting; // sale id -> the reason its waiting result says
    QString m_resultErrorSaid;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_watchedFolder;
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
