#pragma once

#include "exchange/rmkpickup.h"
#include "sales/printqueue.h"
#include "sales/salesjournal.h"
#include "printing/printresult.h"

#include <QByteArray>
#include <QDate>
#include <QFileSystemWatcher>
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

    // ---- The cycle
    void Timer_loaddataTimer();
    void Timer_movefileTimer();
    void Timer_printcheckTimer();
    void Timer_delayTimer();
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
        std::optional<Sale> sale; // the journal's sale with this name and content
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
    bool recordSale(const QString &path, const QByteArray &bytes);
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
