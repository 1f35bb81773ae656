#include "receipt/paste.h"

#include "receipt/decimaltext.h"
#include "receipt/receipttable.h"

#include <algorithm>

namespace zarvel::receipt {

namespace {

// One walk over the text (InsertCells, step 3). `write(row, col, from, to)` stores the
// characters [from, to) into a cell; `appendRow()` adds a table row. Returns the refused cell's
// position when a row is wider than the table.
template <typename Write, typename Append>
std::optional<std::pair<int, int>> walk(const QString &text, int startRow, int startCol, int &rowCount,
                                        Write write, Append appendRow)
{
    int col = startCol;
    int row = startRow;
    qsizetype cellStart = 0;
    const qsizetype n = text.size();
    const QChar *data = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c == u'\t') {
            write(row, col, cellStart, i);
            cellStart = i + 1;
            ++col;
            if (col == ReceiptTable::ColCount)
                return std::make_pair(row, col); // the table refuses another column
        } else if (c == u'\r') {
            write(row, col, cellStart, i);
        } else if (c == u'\n') {
            cellStart = i + 1;
            col = startCol;
            ++row;
            if (row == rowCount && i != n - 1) {
                appendRow();
                ++rowCount;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PasteError> pasteText(ReceiptTable &table, const QString &text, int startRow, int startCol,
                                    QChar decimalSeparator)
{
    if (QStringView(text).trimmed().isEmpty())
        return std::nullopt;
    // An empty receipt offers no data cell: the paste starts at column 1 of a new first row. The
    // title row and the fixed column "№" are never pasted into.
    startRow = std::max(startRow, 1);
    startCol = std::max(startCol, 1);

    // First a dry run to learn how many rows the paste appends, so the table tells its observer of
    // one insertion and one block of changed cells instead of one per row and per cell.
    const int oldCount = table.RowCount();
    startRow = std::min(startRow, oldCount);
    int rowCount = std::max(oldCount, startRow + 1);
    int lastRow = startRow;
    int lastCol = startCol;
    bool wrote = false;
    const auto result = walk(
        text, startRow, startCol, rowCount,
        [&](int row, int col, qsizetype, qsizetype) {
            wrote = true;
            lastRow = std::max(lastRow, row);
            lastCol = std::max(lastCol, col);
        },
        [] {});
    if (rowCount > oldCount)
        table.setRowCount(rowCount);

    int ignored = rowCount;
    walk(
        text, startRow, startCol, ignored,
        [&](int row, int col, qsizetype from, qsizetype to) {
            QString *cell = table.mutableCell(row, col);
            if (!cell)
                return;
            *cell = text.mid(from, to - from);
            // A spreadsheet writes its numbers with its own separator: "," and "." both read.
            if (!decimalSeparator.isNull() && (col == ColQuantity || col == ColPrice))
                *cell = inSeparator(*cell, decimalSeparator);
        },
        [] {});
    if (wrote)
        table.notifyCellsChanged(startRow, lastRow, startCol, lastCol);

    if (result) {
        PasteError error;
        error.row = result->first;
        error.column = result->second;
        error.message = QStringLiteral("Вставляемая строка шире таблицы чека: для строки %1 нет столбца %2 "
                                       "(в таблице %3 столбцов)")
                            .arg(error.row)
                            .arg(error.column + 1)
                            .arg(ReceiptTable::ColCount);
        return error;
    }
    return std::nullopt;
}

QString accessPasteText(const QString &clipboard)
{
    // Copy(s, Pos(LF) + 1, Length(s) - Pos(LF) - 1) + CR LF.
    const qsizetype lf = clipboard.indexOf(QLatin1Char('\n')) + 1; // 0 when missing
    const qsizetype count = clipboard.size() - lf - 1;
    QString text = count > 0 ? clipboard.mid(lf, count) : QString();
    text += QStringLiteral("\r\n");
    return text;
}

} // namespace zarvel::receipt
