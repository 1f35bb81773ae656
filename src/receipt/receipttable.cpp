#include "receipt/receipttable.h"

#include <algorithm>

namespace zarvel::receipt {

namespace {

struct ColumnDesign {
    const char *title;
    int width;
};

const ColumnDesign kColumns[ReceiptTable::ColCount] = {
    {"№", 27},   {"Наименование", 300}, {"Кол-во", 80}, {"Цена", 80},      {"Предмет расч.", 100},
    {"НДС", 64}, {"Маркировка", 120},   {"Сумма", 64},  {"Сумма НДС", 64}, {"Сумма с НДС", 64},
};

} // namespace

ReceiptTable::ReceiptTable()
{
    Row title;
    for (int c = 0; c < ColCount; ++c)
        title[size_t(c)] = columnTitle(c);
    m_rows.push_back(std::move(title));
    m_marks.emplace_back();
}

const QString &ReceiptTable::scannedMark(int row) const
{
    static const QString empty;
    if (row < 1 || row >= RowCount())
        return empty;
    return m_marks[size_t(row)].scanned;
}

void ReceiptTable::setScannedMark(int row, const QString &code)
{
    if (row >= 1 && row < RowCount())
        m_marks[size_t(row)].scanned = code;
}

const QString &ReceiptTable::markMeasure(int row) const
{
    static const QString empty;
    if (row < 1 || row >= RowCount())
        return empty;
    return m_marks[size_t(row)].measure;
}

void ReceiptTable::setMarkMeasure(int row, const QString &measure)
{
    if (row >= 1 && row < RowCount())
        m_marks[size_t(row)].measure = measure;
}

QString ReceiptTable::columnTitle(int col)
{
    if (col < 0 || col >= ColCount)
        return QString();
    return QString::fromUtf8(kColumns[col].title);
}

int ReceiptTable::namedRowCount() const
{
    int n = 0;
    for (int i = 1; i < RowCount(); ++i) {
        if (!cell(i, ColName).trimmed().isEmpty())
            ++n;
    }
    return n;
}

int ReceiptTable::designWidth(int col)
{
    if (col < 0 || col >= ColCount)
        return 0;
    return kColumns[col].width;
}

const QString &ReceiptTable::cell(int row, int col) const
{
    static const QString empty;
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount)
        return empty;
    return m_rows[size_t(row)][size_t(col)];
}

QString *ReceiptTable::mutableCell(int row, int col)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount)
        return nullptr;
    if (col == ColMark)
        m_marks[size_t(row)].scanned.clear(); // the cell no longer shows the code that was scanned
    return &m_rows[size_t(row)][size_t(col)];
}

bool ReceiptTable::setCell(int row, int col, const QString &text)
{
    QString *c = mutableCell(row, col);
    if (!c)
        return false;
    *c = text;
    if (ReceiptTableObserver *o = notifier())
        o->cellsChanged(row, row, col, col);
    return true;
}

void ReceiptTable::notifyCellsChanged(int firstRow, int lastRow, int firstCol, int lastCol)
{
    if (firstRow > lastRow || firstCol > lastCol)
        return;
    if (ReceiptTableObserver *o = notifier())
        o->cellsChanged(firstRow, lastRow, firstCol, lastCol);
}

int ReceiptTable::appendRow()
{
    return appendRow(Row());
}

int ReceiptTable::appendRow(Row row)
{
    const int r = RowCount();
    ReceiptTableObserver *o = notifier();
    if (o)
        o->aboutToInsertRows(r, r);
    m_rows.push_back(std::move(row));
    m_marks.emplace_back();
    if (o)
        o->rowsInserted();
    return r;
}

bool ReceiptTable::removeRow(int row)
{
    if (row < 1 || row >= RowCount())
        return false;
    ReceiptTableObserver *o = notifier();
    if (o)
        o->aboutToRemoveRows(row, row);
    m_rows.erase(m_rows.begin() + row);
    m_marks.erase(m_marks.begin() + row);
    clampCursor();
    if (o)
        o->rowsRemoved();
    return true;
}

void ReceiptTable::setRowCount(int count)
{
    count = std::max(count, 1);
    const int old = RowCount();
    if (count == old)
        return;
    ReceiptTableObserver *o = notifier();
    if (count < old) {
        if (o)
            o->aboutToRemoveRows(count, old - 1);
        m_rows.resize(size_t(count));
        m_marks.resize(size_t(count));
        clampCursor();
        if (o)
            o->rowsRemoved();
    } else {
        if (o)
            o->aboutToInsertRows(old, count - 1);
        m_rows.resize(size_t(count));
        m_marks.resize(size_t(count));
        if (o)
            o->rowsInserted();
    }
}

void ReceiptTable::setCurrentCell(int row, int col)
{
    m_currentRow = std::clamp(row, 0, RowCount() - 1);
    m_currentCol = std::clamp(col, 0, ColCount - 1);
    m_selTop = m_currentRow;
    m_selLeft = m_currentCol;
}

void ReceiptTable::setSelectionTopLeft(int row, int col)
{
    m_selTop = std::clamp(row, 0, RowCount() - 1);
    m_selLeft = std::clamp(col, 0, ColCount - 1);
}

void ReceiptTable::clampCursor()
{
    m_currentRow = std::min(m_currentRow, RowCount() - 1);
    m_selTop = std::min(m_selTop, RowCount() - 1);
}

void ReceiptTable::beginUpdate()
{
    if (m_updateDepth++ == 0 && m_observer)
        m_observer->aboutToReset();
}

void ReceiptTable::endUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0 && m_observer)
        m_observer->reset();
}

} // namespace zarvel::receipt
