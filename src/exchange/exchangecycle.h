#pragma once

#include "exchange/cyclecontext.h"
#include "exchange/exchangefolderlock.h"
#include "exchange/exchangeintake.h"
#include "exchange/filesettling.h"
#include "exchange/filesales.h"
#include "exchange/resultfile.h"
#include "exchange/rmkcycle.h"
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

// The exchange load ("Закачать  в чек") and the automatic cycle: four timers chain poll, move to the
// archive, print and pause, one sale after another, each recorded in the journal of sales so that
// every sale becomes exactly one receipt across failures and restarts.
//
// The cycle keeps no sale of its own: the journal does, and the print queue alone talks to the
// register. Which file comes next is the intake's (exchangeintake.h); what becomes of a file and
// its sale is FileSales' (filesales.h); the cashier database's branch is RmkCycle's
// (rmkcycle.h); the result files are resultfile.h's.
class ExchangeCycle : public QObject {
    Q_OBJECT
public:
    explicit ExchangeCycle(CycleContext context, QObject *parent = nullptr);
    ~ExchangeCycle() override;

    // The journal, opened on first use. Throws JournalError when it cannot be opened.
    SalesJournal &journal();
    // Closes the journal (the next use opens the file the settings name then).
    void closeJournal();

    // ---- The load
    // "Закачать  в чек" (and the poll tick): the next exchange file of the folder into the
    // receipt (the cashier database's next receipt with "РМК АТОЛ" ticked); in automatic mode
    // files whose sale is over are passed by, and the sale of a new file is recorded.
    void loadNext();
    // Loads the exchange file `path` (see FileSales::loadExchangeFile).
    bool loadExchangeFile(const QString &path, const std::optional<QString> &operation = std::nullopt)
    {
        return m_files.loadExchangeFile(path, operation);
    }
    // "В чек по номеру" with the cashier database off: the file "obmen_" + `number` + ".csv" of
    // the exchange folder, with `number` as the operation number.
    void loadByNumber(const QString &number) { m_files.loadByNumber(number); }
    // True when `path` is a sale already printed: its file's name and content are those of a sale
    // that is done.
    bool isPrintedSale(const QString &path) { return m_files.isPrintedSale(path); }
    // The sale the receipt on the screen is, for the cashier's print: its exchange file's sale,
    // its cashier-database receipt's sale, or a new sale of the cashier's own ("manual"); recorded
    // in the journal when it is not there yet. Its id. Throws zarvel::Error when it cannot be
    // recorded.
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
    void moveTick() { moveTakenFileToArchive(); }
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

    // Automatic mode was held for the journal: the poll tries it again (journalRetryTimer).
    void journalRetryTick();
    // Why automatic mode is held (empty: it is not): "Журнал продаж недоступен: ...".
    const QString &journalHeld() const { return m_journalHeld; }
    // "автомат" was ticked or unticked: the watcher follows it; unticked, the folder and any hold
    // are let go.
    void automaticModeChanged(bool on);

    // Start-up: sales left pending by an earlier run are printed (settled first) by the queue.
    void settleAtStart();

    // No step is waiting: no timer of the chain but the poll runs, no sale is pending and the
    // exchange folder holds no file that would be loaded (with the cashier database: the last
    // poll found no receipt to take but one still open at the workstation).
    bool idle();

    // The cashier database's branch (the debug page's list and tools, the restart).
    RmkCycle &rmk() { return m_rmk; }
    const RmkCycle &rmk() const { return m_rmk; }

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
    // Automatic mode was held for the journal or goes on again.
    void stateChanged();

private:
    SalesJournal *journalOrHold();
    // Automatic mode is held for a journal that cannot be used or written: the steps stop, the
    // reason goes to the protocol and the queue's line, and the journal is tried again after a
    // pause that doubles (journalRetryTick). Nothing is asked: nobody is at the screen.
    void holdForJournal(const QString &why);
    // Automatic mode is switched off (another copy holds the exchange folder): the cashier told why.
    void stopAutomatic(const QString &why);
    // Test mode or a total of "0": nothing reaches the register; the cycle goes on.
    bool printsNothing() const;
    void passWithoutRegister(bool automatic);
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
    FileSales m_files;
    RmkCycle m_rmk;
    QString m_journalHeld;
    int m_journalPauseMs = 1000;
};

} // namespace zarvel::exchange
