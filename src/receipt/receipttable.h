#pragma once

#include <QString>
#include <array>
#include <vector>

namespace zarvel::receipt {

// The columns of the receipt table `vrtgrd1`.
enum Column : int {
    ColNumber = 0,    // "№": row number, written by the add command and renumbered by Itogo
    ColName = 1,      // "Наименование"
    ColQuantity = 2,  // "Кол-во", as typed
    ColPrice = 3,     // "Цена", as typed
    ColPredmet = 4,   // "Предмет расч.": payment-object entry text
    ColNds = 5,       // "НДС": VAT entry text
    ColMark = 6,      // "Маркировка": converted marking code
    ColSum = 7,       // "Сумма": result of Itogo
    ColSumNds = 8,    // "Сумма НДС": result of Itogo
    ColSumPlusNds = 9 // "Сумма с НДС": result of Itogo
};

// Told of every change of a ReceiptTable, before and after it (the Qt table model implements it).
class ReceiptTableObserver {
public:
    virtual ~ReceiptTableObserver() = default;
    // Receipt rows first..last (grid indexes, >= 1) are about to be inserted / were inserted.
    virtual void aboutToInsertRows(int first, int last) = 0;
    virtual void rowsInserted() = 0;
    virtual void aboutToRemoveRows(int first, int last) = 0;
    virtual void rowsRemoved() = 0;
    // Cells of rows firstRow..lastRow, columns firstCol..lastCol changed (row 0: the title row).
    virtual void cellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) = 0;
    // Everything may change between these two (a bulk update).
    virtual void aboutToReset() = 0;
    virtual void reset() = 0;
};

// The receipt table `vrtgrd1`: a string grid of 10 columns; row 0 is the title row, rows 1 to
// RowCount()-1 are receipt rows; every cell holds text. Indexes are the grid's own: `row` counts
// the title row, so the first receipt row is 1. Cells are addressed (row, column).
class ReceiptTable {
public:
    static constexpr int ColCount = 10;
    using Row = std::array<QString, ColCount>;

    // Starts with the title row only.
    ReceiptTable();

    // Title and design width (pixels) of a column.
    static QString columnTitle(int col);
    static int designWidth(int col);

    // The grid's RowCount: receipt rows plus the title row (1 for an empty receipt).
    int RowCount() const { return int(m_rows.size()); }
    // Number of receipt rows (RowCount() - 1).
    int dataRowCount() const { return RowCount() - 1; }
    // Receipt rows whose name cell is not blank: the positions printing sends.
    int namedRowCount() const;

    // The cell's text; an empty text outside the table.
    const QString &cell(int row, int col) const;
    const Row &row(int r) const { return m_rows[size_t(r)]; }

    // Writes one cell (0 <= col < ColCount, 0 <= row < RowCount()); false outside the table.
    bool setCell(int row, int col, const QString &text);
    // Appends one empty row; returns its index.
    int appendRow();
    // Appends a filled row; returns its index.
    int appendRow(Row row);
    // Removes receipt row `row` (1 <= row < RowCount()): the rows below move up by one; column 0
    // is not renumbered. False for the title row or a row outside the table.
    bool removeRow(int row);
    // Sets the number of rows (at least 1): cut rows are dropped, new rows are empty.
    void setRowCount(int count);

    // The grid's cursor (Row, Col) and the top-left cell of its selection. Both start on (0, 1)
    // (no receipt row yet) and are kept inside the table when rows go.
    int currentRow() const { return m_currentRow; }
    int currentCol() const { return m_currentCol; }
    int selectionTop() const { return m_selTop; }
    int selectionLeft() const { return m_selLeft; }
    // Moves the cursor; the selection becomes that one cell.
    void setCurrentCell(int row, int col);
    // The top-left cell of a selection wider than the cursor's cell.
    void setSelectionTopLeft(int row, int col);

    // Writing without telling the observer, for bulk work that tells it once afterwards with
    // notifyCellsChanged. Same bounds as setCell.
    QString *mutableCell(int row, int col);
    void notifyCellsChanged(int firstRow, int lastRow, int firstCol, int lastCol);

    // A bulk update: between beginUpdate and the matching endUpdate (nestable) the observer hears
    // nothing but one reset around the whole update.
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateDepth > 0; }

    void setObserver(ReceiptTableObserver *observer) { m_observer = observer; }
    ReceiptTableObserver *observer() const { return m_observer; }

    // All rows, title row first.
    const std::vector<Row> &rows() const { return m_rows; }

    // The marking code of a receipt row as it was typed, scanned or loaded, before the add
    // command converted it into the marking cell (a register working by FFD 1.2 checks and sells
    // the code itself). Empty when not known: a row pasted, or whose marking cell was written
    // since (setCell or mutableCell on the marking column forget it).
    const QString &scannedMark(int row) const;
    void setScannedMark(int row, const QString &code);
    // How a marked row's quantity is counted (markmeasure.h): empty for pieces, "kg" for a weighed
    // good, "N/D" for a part of a package. Kept beside the row like the scanned code; editing the
    // marking cell keeps it.
    const QString &markMeasure(int row) const;
    void setMarkMeasure(int row, const QString &measure);

private:
    void clampCursor();
    ReceiptTableObserver *notifier() const { return m_updateDepth > 0 ? nullptr : m_observer; }

    std::vector<Row> m_rows;
    struct RowMark {
        QString scanned;
        QString measure;
    };
    std::vector<RowMark> m_marks; // one per row, beside m_rows
    int m_currentRow = 0;
    int m_currentCol = 1;
    int m_selTop = 0;
    int m_selLeft = 1;
    int m_updateDepth = 0;
    ReceiptTableObserver *m_observer = nullptr;
};

} // namespace zarvel::receipt
