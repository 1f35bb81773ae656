#pragma once

#include "printing/printresult.h"

#include <QHash>
#include <QString>
#include <optional>

namespace zarvel::receipt {
class Money;
class ReceiptForm;
class ReceiptTable;
} // namespace zarvel::receipt

namespace zarvel::printing {

struct PrintingContext;
class PrintLog;

// A named row with a marking code.
bool isMarkedRow(const receipt::ReceiptTable &grid, int row);

// A marking code as the cashier reads it: the group separators shown as "<GS>", other control
// characters as "?".
QString markText(const QString &code);

// The code of a marked row as its position carries it at FFD 1.2: the code, its planned status,
// the check's result and the measurement unit (no tag 1162).
struct CheckedCode {
    QString code;
    int status = 0;
    int result = 0;
    int unit = 0;
};

// Whether every check of the receipt's codes has its answer, asked just before the receipt closes.
struct ChecksAnswered {
    enum State { Ready, Refused, TimedOut };
    State state = Ready;
    int errorCode = 0;    // Refused: the register's code; TimedOut: ERROR_MARKING_CHECK_TIMEOUT
    int limitSeconds = 0; // TimedOut: the time limit, in whole seconds
};

// The marking codes of one receipt at a register working by FFD 1.2. Before the receipt is opened
// every code is checked by the register (the fiscal storage and the marking system), one at a
// time, with the planned status "sold" (a sale, a return of a purchase) or "returned", in the
// weighed forms and kilograms when the quantity is fractional. The answer is polled every 300 ms
// up to `PrintingContext::markingTimeoutMs` (default 60 s). A code is accepted only when the check
// passed whole, or when it could not be made and selling without it is allowed
// (`markingAllowOffline`; the cashier at the screen is asked, and the decision is logged); a
// negative answer declines it. A code not accepted stops the receipt, NotPrinted, before anything
// fiscal is sent.
class MarkingCheck {
public:
    MarkingCheck(const PrintingContext &ctx, const PrintLog &log, fiscal::FiscalDriver &driver,
                 const receipt::ReceiptForm &form, const receipt::ReceiptTable &grid);

    // Checks the code of every marked row; nothing when all were accepted, else the receipt's
    // outcome (reported). The receipt type decides the planned status.
    std::optional<PrintResult> checkAll(std::optional<fiscal::Libfptr> receiptType);
    // The accepted code of `row`; null for a row without one.
    const CheckedCode *checked(int row) const;
    bool anyChecked() const { return !m_checked.isEmpty(); }

    // Before the receipt closes: waits, polling, until the register has every check's answer.
    ChecksAnswered waitForAnswers();

private:
    std::optional<PrintResult> checkRow(int row);
    std::optional<PrintResult> askRegister(int row, const CheckedCode &c, bool weighed,
                                           const receipt::Money &quantity);
    std::optional<PrintResult> judge(int row, CheckedCode &c);
    bool sellUnchecked(int row, const QString &code, const QString &why);
    QString codeOf(int row) const;
    int timeLimitMs() const;
    PrintResult stopped(int row, const QString &code, const QString &why, int errorCode);

    const PrintingContext &m_ctx;
    const PrintLog &m_log;
    fiscal::FiscalDriver &m_d;
    const receipt::ReceiptForm &m_form;
    const receipt::ReceiptTable &m_grid;
    QHash<int, CheckedCode> m_checked; // the accepted code of each marked row
    bool m_leaving = true;             // the goods leave the shop (planned status "sold")
    int m_limitMs = 0;
    QString m_separator;
};

} // namespace zarvel::printing
