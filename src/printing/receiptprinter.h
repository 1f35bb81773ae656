#pragma once

#include "printing/cashmovement.h"
#include "printing/nonfiscaldocument.h"
#include "printing/printingcontext.h"
#include "printing/printresult.h"
#include "printing/printsnothing.h"
#include "printing/receiptconstants.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::receipt {
class ReceiptTable;
} // namespace zarvel::receipt

namespace zarvel::printing {

// Receipt printing: the fiscal receipt (`PrintFR`: the receipt checked here, then sent by a
// ReceiptRun), the non-fiscal document (`vrtgrd3`, `PrintNONFR`), the write-off (writeoff.h) and
// the cashier's print commands.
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
    // may be sent): printing::receiptProblems (receiptproblems.h) of the form's receipt.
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
    // Cash in or out of `sum` (cashmovement.h). The driver session must be open; never throws.
    PrintResult printCash(CashMovement movement, receipt::Money sum);

    // ---- Commands of the window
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
    PrintingContext m_ctx;
    NonfiscalDocument m_nonfiscal;
    bool m_busy = false;
};

} // namespace zarvel::printing
