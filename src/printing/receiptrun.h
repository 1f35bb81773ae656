#pragma once

#include "printing/printlog.h"
#include "printing/printresult.h"
#include "printing/receiptmarking.h"
#include "printing/registeramounts.h"
#include "receipt/correction.h"
#include "receipt/money.h"

#include <QString>
#include <optional>

namespace zarvel::receipt {
class ReceiptForm;
class ReceiptTable;
} // namespace zarvel::receipt

namespace zarvel::printing {

struct PrintingContext;

// One fiscal receipt sent to one driver object (ReceiptPrinter::PrintFR, once the receipt passed
// its checks): prepare (the VAT rates the driver knows, marked goods, the register's state, the
// number the receipt gets, the caller's record of it), the header (with a correction's basis),
// the positions (each with its sum), the closing (receiptclosing.cpp: total, payment, VAT of each
// rate, close, the closing check, the continued print, the document read back), and the outcome.
//
// It remembers how far the receipt got, so that every way out ends in a true outcome: before
// `closeReceipt` an open receipt is cancelled (not printed); from `closeReceipt` on, the
// register's last fiscal document decides (settlePrint). Never throws a driver failure.
class ReceiptRun {
public:
    ReceiptRun(PrintingContext &ctx, fiscal::FiscalDriver &driver, const receipt::ReceiptTable &grid);

    PrintResult print(const QString &receiptType, const QString &operationNumber);

private:
    PrintResult run(const QString &receiptType, const QString &operationNumber);

    // ---- Before the receipt is opened
    std::optional<PrintResult> unsupportedRate();
    std::optional<PrintResult> prepare();
    std::optional<PrintResult> reserveNumber();
    QList<fiscal::DocumentPosition> positionsToSend() const;

    // ---- The receipt
    std::optional<PrintResult> header(const QString &receiptType, const QString &operationNumber);
    std::optional<PrintResult> correctionBasis(const receipt::Correction &c);
    PrintResult notOpened(int code);
    std::optional<PrintResult> position(const RegisterPosition &p);
    void sendPaymentObject(int row);
    void sendPaymentMethodAndDepartment();

    // ---- The closing
    PrintResult closing();
    std::optional<PrintResult> total();
    std::optional<PrintResult> pay();
    std::optional<PrintResult> receiptTax();
    std::optional<PrintResult> waitForMarkingChecks();
    PrintResult close();
    bool closingCheckAnswered(QString *why);
    PrintResult readDocument();
    std::optional<receipt::Money> paymentSum() const;

    // ---- The outcome
    PrintResult printed(qint64 number, const QString &sign);
    PrintResult settle(const QString &what);
    bool cancelOpen(QString *text);
    PrintResult stopBeforeClose(const QString &text, bool show);
    PrintResult refused(const QString &what);
    PrintResult notClosed(const QString &closeDescription);
    PrintResult failed(const QString &what);

    void line(const QString &text) { m_log.line(text); }
    void debug(const QString &text) { m_log.debug(text); }
    bool automatic() const { return m_log.automatic(); }

    PrintingContext &m_ctx;
    receipt::ReceiptForm &m_form;
    fiscal::FiscalDriver &m_d;
    const receipt::ReceiptTable &m_grid;
    PrintLog m_log;
    ReceiptMarking m_marking;
    RegisterReceipt m_amounts; // what the register is sent: positions, total, VAT per rate
    qint64 m_expected = 0; // the fiscal document number the receipt gets
    PrintIntent m_intent;  // what the caller recorded before the receipt was opened
    int m_lastCode = 0;    // the code of the last refused command before closeReceipt
    int m_closeCode = 0;   // the code closeReceipt was refused with
    bool m_openCalled = false;
    bool m_closeCalled = false;
    bool m_cancelTried = false;
};

} // namespace zarvel::printing
