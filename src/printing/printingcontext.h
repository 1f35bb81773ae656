#pragma once

#include "printing/printresult.h"

#include <QString>
#include <functional>

namespace zarvel {
class Dialogs;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::fiscal {
class DriverSession;
} // namespace zarvel::fiscal

namespace zarvel::receipt {
class ReceiptForm;
} // namespace zarvel::receipt

namespace zarvel::printing {

// What printing reads from and does to the rest of the window. The check boxes are read at the
// moment they are needed; every function must be set except where noted.
struct PrintingContext {
    receipt::ReceiptForm &form;      // the receipt table `vrtgrd1`, totals, lists, E_delimitter, ...
    fiscal::DriverSession &session;  // driverinitial / disconnect_kkm and the driver object
    Protocols &protocols;            // session protocol (mmo1) and writelog
    Dialogs &dialogs;                // message boxes, "let pending window events run"
    std::function<bool()> chbx_auto; // "автомат"
    // Unticks "автомат" like a click of the cashier: its change handler stops the poll timer.
    std::function<void()> switchAutoOff;
    std::function<bool()> chbx_test;       // "Тестовый режим (без ККМ)"
    std::function<bool()> chbx_otladka;    // "Отладка ККМ"
    std::function<bool()> chbx_email;      // electronic receipt
    std::function<QString()> e_mail;       // the buyer's address (tag 1008)
    std::function<bool()> WriteOffReceipt; // the loaded receipt is a write-off
    Timer *Timer_printcheck = nullptr;     // the automatic print timer; may be null
    // Optional. Called once the register has told its last fiscal document number and before
    // `openReceipt` (for the write-off: before `beginNonfiscalDocument`), with what the register
    // will make; false stops the print with NotPrinted before anything is sent (the caller could
    // not record what it is about to print).
    std::function<bool(const PrintIntent &)> beforeOpen = {};
    // Optional. With nobody at the screen (chbx_auto true) the closing checks and the continued
    // print are retried after a pause that doubles from one second up to a minute, for at most
    // `checkLimitMs` milliseconds in all (UnattendedRetry); then the outcome is left to be
    // settled. `pause` waits (virtual time in tests); without it the checks are tried three times
    // without a pause.
    std::function<void(int ms)> pause = {};
    std::function<int()> checkLimitMs = {};
    // Optional. Marked goods at a register working by FFD 1.2 are checked one by one before the
    // receipt is opened: the longest a check may take (`[marking] check_timeout_s=`, default
    // 60 s), and whether a code that could not be checked (the marking system did not answer,
    // the fiscal storage could not check it) may still be sold (`[marking] allow_offline=`,
    // default no; with the cashier at the screen she is asked, and the decision is logged).
    std::function<int()> markingTimeoutMs = {};
    std::function<bool()> markingAllowOffline = {};
};

} // namespace zarvel::printing
