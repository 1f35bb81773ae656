#pragma once

#include <QString>
#include <functional>

namespace zarvel {
class Clock;
class Dialogs;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::sales {
class JournalHolder;
class Queue;
} // namespace zarvel::sales

namespace zarvel::exchange {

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
    sales::Queue &queue;
    // The window's timers of the cycle: poll (Timer_loaddata), move to the archive
    // (Timer_movefile), print (Timer_printcheck), pause (Timer_delay), and the one that wakes the
    // poll when a file seen being written may have settled.
    Timer &pollTimer;
    Timer &moveTimer;
    Timer &printTimer;
    Timer &pauseTimer;
    Timer &settleTimer;
    // Tries the journal again after automatic mode was held for it (the pause doubles from one
    // second up to `retryMaxS`).
    Timer &journalRetryTimer;
    std::function<int()> retryMaxS;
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

} // namespace zarvel::exchange
