// Itogo: the recomputation of the receipt's rows and totals.

#include "receipt/receiptform.h"

#include "core/dialogs.h"
#include "receipt/rowamounts.h"

#include <vector>

namespace zarvel::receipt {

namespace {

bool isBlank(const QString &text)
{
    return QStringView(text).trimmed().isEmpty();
}

} // namespace

// One recomputation: the cells it writes and what its row step leaves for the totals. Cells are
// rewritten only when their text changes, so a recomputation of an unchanged receipt allocates
// nothing and the view repaints only what changed; the table's observer hears of the rows written
// once per run of them.
struct ReceiptForm::RowPass {
    RowPass(ReceiptTable &table, QChar separator)
        : grid(table), sep(separator), rowCount(table.RowCount()), sums(size_t(rowCount)),
          vats(size_t(rowCount)), known(size_t(rowCount), false)
    {
    }

    void write(int row, int col, QStringView text)
    {
        QString &cell = *grid.mutableCell(row, col);
        if (cell == text)
            return;
        cell = text.toString();
        if (dirtyFirst < 0)
            dirtyFirst = row;
        dirtyLast = row;
    }
    void writeMoney(int row, int col, Money value)
    {
        char16_t buffer[Money::MaxChars];
        const int length = value.toChars(buffer, sep);
        write(row, col, QStringView(buffer, length));
    }
    // Tells the observer of the rows written so far.
    void flush()
    {
        if (dirtyFirst < 0)
            return;
        const int last = std::min(dirtyLast, grid.RowCount() - 1);
        if (dirtyFirst <= last)
            grid.notifyCellsChanged(dirtyFirst, last, 0, ReceiptTable::ColCount - 1);
        dirtyFirst = dirtyLast = -1;
    }
    // The amounts just written to row `row`, so that the totals need not parse them again.
    void remember(int row, const RowAmounts &amounts)
    {
        if (row >= rowCount)
            return;
        sums[size_t(row)] = amounts.sum;
        vats[size_t(row)] = amounts.vat;
        known[size_t(row)] = true;
    }
    // The remembered amounts hold while no message box ran window events that could have changed
    // the table.
    bool knownHold() const { return !eventsRan && grid.RowCount() == rowCount; }

    ReceiptTable &grid;
    const QChar sep;
    int dirtyFirst = -1;
    int dirtyLast = -1;
    const int rowCount; // the table's rows when the recomputation began
    std::vector<Money> sums;
    std::vector<Money> vats;
    std::vector<bool> known;
    bool eventsRan = false;
    QStringList deferred; // RowMessages::Once: the price-or-quantity messages, shown as one after the rows
};

void ReceiptForm::Itogo()
{
    Itogo(RowMessages::EachRow);
}

void ReceiptForm::Itogo(RowMessages rowMessages)
{
    if (m_inItogo)
        return;
    m_inItogo = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inItogo};

    RowPass pass(m_grid, m_separator);
    recomputeRows(pass, rowMessages);
    pass.flush();
    if (!pass.deferred.isEmpty()) {
        QString text = pass.deferred.first();
        if (pass.deferred.size() > 1)
            text += QStringLiteral("\n(и еще строк с такой ошибкой: %1)").arg(pass.deferred.size() - 1);
        pass.eventsRan = true;
        m_dialogs.showMessage(text);
    }
    writeTotals(pass);
    fillPaymentFields();
}

// Step 1: every row with a quantity gets its VAT and payment-object entries when blank, its amounts
// and its number. The row count is read afresh on every turn: a message box lets window events
// run, and they may change the table.
void ReceiptForm::recomputeRows(RowPass &pass, RowMessages rowMessages)
{
    const QChar sep = m_separator;
    for (int i = 1; i < m_grid.RowCount(); ++i) {
        if (isBlank(m_grid.cell(i, ColQuantity)))
            continue;
        if (isBlank(m_grid.cell(i, ColNds)))
            pass.write(i, ColNds, cb_nds().text());
        if (isBlank(m_grid.cell(i, ColPredmet)))
            pass.write(i, ColPredmet, cb_predmet().text());

        const std::optional<Money> q = Money::tryParse(m_grid.cell(i, ColQuantity), sep);
        const std::optional<Money> p = Money::tryParse(m_grid.cell(i, ColPrice), sep);
        if (!q || !p) {
            const QString text = QStringLiteral("Ошибка в цене или в количестве: цена=") +
                                 m_grid.cell(i, ColPrice) + QStringLiteral(", количество=") +
                                 m_grid.cell(i, ColQuantity);
            if (rowMessages == RowMessages::Once) {
                pass.deferred.append(text);
                continue;
            }
            pass.flush();
            pass.eventsRan = true;
            m_dialogs.showMessage(text);
            continue;
        }
        if (const std::optional<RowAmounts> amounts = rowAmounts(*p, *q, m_grid.cell(i, ColNds))) {
            pass.writeMoney(i, ColSum, amounts->sum);
            pass.writeMoney(i, ColSumNds, amounts->vat);
            pass.writeMoney(i, ColSumPlusNds, amounts->total);
            pass.remember(i, *amounts);
        }
        pass.writeMoney(i, ColNumber, Money::fromInt(i));
    }
}

// Steps 2 to 4: the totals, exact sums of the rows' amounts. A hand-typed column 7 or 8 that does not parse stops here with the
// conversion error; the total fields keep their values.
void ReceiptForm::writeTotals(const RowPass &pass)
{
    const QChar sep = m_separator;
    const bool useKnown = pass.knownHold();
    Money receiptTotal;
    Money vatTotal;
    const int rows = m_grid.RowCount();
    for (int i = 1; i < rows; ++i) {
        if (useKnown && pass.known[size_t(i)]) {
            receiptTotal += pass.sums[size_t(i)];
            continue;
        }
        const QString &sum = m_grid.cell(i, ColSum);
        if (!sum.isEmpty())
            receiptTotal += Money::parse(sum, sep);
    }
    for (int i = 1; i < rows; ++i) {
        if (useKnown && pass.known[size_t(i)]) {
            vatTotal += pass.vats[size_t(i)];
            continue;
        }
        const QString &vat = m_grid.cell(i, ColSumNds);
        if (!vat.isEmpty())
            vatTotal += Money::parse(vat, sep);
    }
    const QString itogo = moneyText(receiptTotal);
    const QString sumnds = moneyText(vatTotal);
    const QString plusnds = moneyText(vatTotal + receiptTotal);
    setE_itogo(itogo);
    setE_sumnds(sumnds);
    setE_sum_plusnds(plusnds);
}

} // namespace zarvel::receipt
