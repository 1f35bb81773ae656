#pragma once

#include <QString>
#include <optional>

namespace zarvel::receipt {

class ReceiptTable;

// Why a paste stopped: a row of the text had more cells than the table has columns from the start
// column on. The cells written before stay. `message` is what the window shows.
struct PasteError {
    int row = 0;    // grid row of the refused cell
    int column = 0; // the column the table was asked for (== ReceiptTable::ColCount)
    QString message;
};

// Lays clipboard text into the table from the cell (startRow, startCol), as `InsertCells` does:
// tab writes a cell and moves right, CR writes a cell, LF moves to the next row and
// appends a table row when needed (not for a final LF). Cells are stored as they come. A start on
// the title row or the fixed column (an empty receipt offers no data cell) starts at column 1 of
// row 1, appending that row when the table has none. A text that is blank after trimming changes
// nothing. Tells the table's observer once for the whole paste. With a `decimalSeparator`, a
// quantity or price cell that is a decimal number with "," or "." (decimaltext.h) is stored with
// that separator instead, whatever the spreadsheet wrote.
std::optional<PasteError> pasteText(ReceiptTable &table, const QString &text, int startRow, int startCol,
                                    QChar decimalSeparator = QChar());

// The text transformation of `InsertCellsA` ("Вставить из Access"): drops the first line (up to and
// including the first LF) and the last character, then appends CR LF. A text without LF loses only
// its last character (and gets CR LF).
QString accessPasteText(const QString &clipboard);

} // namespace zarvel::receipt
