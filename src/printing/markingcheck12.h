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
    QString fraction; // a part of a package, "N/D"; empty otherwise
};

// Whether every check of the receipt's codes has its answer, asked just before the receipt closes.
struct ChecksAnswered {
    enum State { Ready, Refused, TimedOut };
    State state = Ready;
    int errorCode = 0;    // Refused: the register's code; TimedOut: ERROR_MARKING_CHECK_TIMEOUT
    int limitSeconds = 0; // TimedOut: the time limit, in whole seconds
};

// The marking codes of one receipt at a register working by FFD 1.2, in the order the vendor
// documents. Before the first code the register is cleared of a check and of accepted codes left
// by an earlier run (a crash, a stop). Then every code is checked by the register (the fiscal
// storage and the marking system), one at a time, with the planned status "sold" (a sale, a return
// of a purchase) or "returned", the quantity and unit, and for a part of a package that part; a
// weighed good is one the row says is weighed (ReceiptTable::markMeasure), never guessed from the
// quantity. The answer is polled every 300 ms up to `PrintingContext::markingTimeoutMs` per code
// (default 60 s), and all the checks and the wait before closing together within
// `checkLimitMs` (the sale's deadline). A code is accepted when every check that was made passed
// and the marking system confirmed its status (the storage cannot check some forms itself:
// fiscal::codeForms); when the marking system did not answer it is accepted only where selling
// without the check is allowed (`markingAllowOffline`; the cashier at the screen is asked; logged),
// else the sale waits for the marking system. A negative answer declines the code. A code not
// accepted stops the receipt, NotPrinted, before anything fiscal is sent; the codes accepted so far
// are released then, and on every other way the receipt is not made (release()).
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
    // The receipt was not made: the register's table of accepted codes is emptied. Never throws.
    void release();

private:
    std::optional<PrintResult> reset();
    std::optional<PrintResult> checkRow(int row);
    std::optional<PrintResult> plan(int row, CheckedCode &c, receipt::Money *quantity);
    std::optional<PrintResult> askRegister(int row, const CheckedCode &c, const receipt::Money &quantity);
    std::optional<PrintResult> judge(int row, CheckedCode &c);
    bool sellUnchecked(int row, const QString &code, const QString &why);
    QString codeOf(int row) const;
    // How long the next wait may take: the per-code limit within what is left of the sale's time.
    int timeLimitMs() const;
    bool deadlineCut(int limitMs) const;
    void pause(int ms);
    PrintResult timedOut(int row, const QString &code, int limitMs);
    PrintResult stopped(int row, const QString &code, const QString &why, int errorCode);

    const PrintingContext &m_ctx;
    const PrintLog &m_log;
    fiscal::FiscalDriver &m_d;
    const receipt::ReceiptForm &m_form;
    const receipt::ReceiptTable &m_grid;
    QHash<int, CheckedCode> m_checked; // the accepted code of each marked row
    bool m_leaving = true;             // the goods leave the shop (planned status "sold")
    bool m_begun = false;              // a check was begun: the register may hold accepted codes
    qint64 m_budgetMs = -1;            // the sale's time for the checks, -1 for no deadline
    qint64 m_spentMs = 0;              // the time waited so far
    QString m_separator;
};

} // namespace zarvel::printing
