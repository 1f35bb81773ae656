#pragma once

#include "printing/nonfiscaldocument.h"
#include "printing/printresult.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zarvel {
class Dialogs;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::fiscal {
class DriverSession;
class FiscalDriver;
} // namespace zarvel::fiscal

namespace zarvel::receipt {
class ReceiptForm;
class ReceiptTable;
} // namespace zarvel::receipt

namespace zarvel::printing {

// The receipt type constant of a text of cb_type_check ("1 - Чек прихода"); none for a text that
// names no receipt type.
std::optional<fiscal::Libfptr> receiptTypeConstant(const QString &text);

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
    // print are retried after a pause that doubles from one second, for at most `checkLimitMs`
    // milliseconds in all; then the outcome is left to be settled. `pause` waits (virtual time in
    // tests); without it the checks are tried three times without a pause.
    std::function<void(int ms)> pause = {};
    std::function<int()> checkLimitMs = {};
    // Optional. How the print command sends the receipt on the screen: the program hands it to
    // its print queue (the one road to the register). Without it the command prints it directly
    // in one session of its own.
    std::function<PrintResult()> printOnScreen = {};
    // Optional. Marked goods at a register working by FFD 1.2 are checked one by one before the
    // receipt is opened: the longest a check may take (`[marking] check_timeout_s=`, default
    // 60 s), and whether a code that could not be checked (the marking system did not answer,
    // the fiscal storage could not check it) may still be sold (`[marking] allow_offline=`,
    // default no; with the cashier at the screen she is asked, and the decision is logged).
    std::function<int()> markingTimeoutMs = {};
    std::function<bool()> markingAllowOffline = {};
};

// Receipt printing: the fiscal receipt (`PrintFR`), the non-fiscal document (`vrtgrd3`,
// `PrintNONFR`) and the cashier's print commands.
//
// Errors: PrintFR and the write-off handle every failure themselves and end in one PrintResult
// (printresult.h); the free non-fiscal print lets a driver failure (fiscal::DriverError) pass to
// the caller, whose guard shows it. disconnect_kkm may throw as well (DriverSession).
class ReceiptPrinter {
public:
    explicit ReceiptPrinter(PrintingContext context);
    ReceiptPrinter(const ReceiptPrinter &) = delete;
    ReceiptPrinter &operator=(const ReceiptPrinter &) = delete;

    // The non-fiscal document: the title `Edit1` and the table `vrtgrd3`.
    NonfiscalDocument &nonfiscal() { return m_nonfiscal; }
    const NonfiscalDocument &nonfiscal() const { return m_nonfiscal; }

    // ---- The fiscal receipt
    // Prints `grid` (always the receipt table of the form) as one fiscal receipt of type
    // `receiptType` (the text of cb_type_check); `operationNumber` (the text of e_numberoper) is
    // shown in the session protocol. The driver session must be open. A receipt that would not
    // print whole is refused before the register sees it (one message naming row, column and
    // value); a command the register refuses stops the receipt and cancels it. Never throws a
    // conversion or driver failure.
    PrintResult PrintFR(const QString &receiptType, const QString &operationNumber,
                         const receipt::ReceiptTable &grid);
    // The problems that keep the receipt from printing, as the cashier reads them (empty when it
    // may be sent): the receipt type, every named row as printing reads it (at least one), the
    // receipt total and the VAT total.
    QStringList receiptProblems(const QString &receiptType, const receipt::ReceiptTable &grid) const;

    // ---- The non-fiscal document
    // Prints the data rows of `document` as one non-fiscal document: each row trimmed and cut to
    // 128 bytes of UTF-8; an empty row prints an empty line. The driver session must be open.
    void PrintNONFR(const NonfiscalDocument &document);
    // The write-off: the document table emptied, Edit1 := "СПИСАНИЕ", the build command, then the
    // table printed as one non-fiscal document. The driver session must be open (the print
    // command and the automatic print step use it). Printed (no fiscal number or sign) only when
    // the register closed the document; never throws.
    PrintResult printWriteOff();

    // ---- Commands of the window
    // "Пробить чек ККМ": automatic mode off, print timer stopped; test mode or a total of "0"
    // refused; then the receipt is sent (`PrintingContext::printOnScreen`, or a session start,
    // the fiscal receipt or the write-off, session end). Returns what happened on the register
    // (NotPrinted when the command stopped before it).
    PrintResult btn_print_checkClick();
    // "Создать таблицу нефискального документа".
    void btn_make_nonfiscdocClick();
    // "Очистить таблицу" of the non-fiscal document.
    void btn_clear_nonfiscdocClick();
    // "Печать (ручная) не фискального документа": session start, PrintNONFR(vrtgrd3), session end.
    void Button6Click();

    // True while a print runs (a modal message box may be open): a second print started then is
    // ignored (NotPrinted).
    bool busy() const { return m_busy; }

private:
    class Run;

    PrintingContext m_ctx;
    NonfiscalDocument m_nonfiscal;
    bool m_busy = false;
};

} // namespace zarvel::printing
