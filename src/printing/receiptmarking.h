#pragma once

#include "printing/markingcheck12.h"
#include "printing/printresult.h"

#include <QByteArray>
#include <QHash>
#include <optional>

namespace zarvel::printing {

// How the marked goods of one receipt reach the register. A receipt with marking codes asks the
// register's FFD version first (without an answer nothing is sent and the sale waits; an unmarked
// receipt asks nothing).
// At 1.2 every code is checked before the receipt is opened (MarkingCheck) and the position
// carries the checked code. Below it the position carries tag 1162: the bytes the cell holds as
// decimal numbers (mode A, "chbx_mark" ticked), or what the register converted from the code text
// before the receipt was opened (mode B).
class ReceiptMarking {
public:
    ReceiptMarking(const PrintingContext &ctx, const PrintLog &log, fiscal::FiscalDriver &driver,
                   const receipt::ReceiptForm &form, const receipt::ReceiptTable &grid);

    // Before the receipt is opened: the FFD version, then the mode-B conversion or the checks of
    // FFD 1.2. Nothing when the receipt may be opened, else its outcome (reported).
    std::optional<PrintResult> prepare(std::optional<fiscal::Libfptr> receiptType);
    // The marking parameters of the position of `row`; nothing for a row without a code.
    void sendFor(int row);
    // The checked code of `row` at FFD 1.2 (its position goes as goods with marking); null otherwise.
    const CheckedCode *checked(int row) const { return m_check.checked(row); }
    // FFD 1.2: codes were checked, and the register must have every answer before the receipt
    // closes (waitForAnswers).
    bool anyChecked() const { return m_check.anyChecked(); }
    ChecksAnswered waitForAnswers() { return m_check.waitForAnswers(); }
    // The receipt was not made: the codes accepted for it leave the register's table.
    void release() { m_check.release(); }

private:
    std::optional<PrintResult> convertModeB();
    void sendModeA(const QString &mark);
    void sendModeB(int row);
    void sendChecked(const CheckedCode &c);

    const PrintLog &m_log;
    fiscal::FiscalDriver &m_d;
    const receipt::ReceiptForm &m_form;
    const receipt::ReceiptTable &m_grid;
    MarkingCheck m_check;
    QHash<int, QByteArray> m_tags; // mode B: tag 1162 of each row, converted before opening
    bool m_ffd12 = false;          // the register works by FFD 1.2: marked goods go the new way
};

} // namespace zarvel::printing
