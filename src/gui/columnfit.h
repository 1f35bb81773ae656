#pragma once

#include <QObject>
#include <vector>

class QTableView;

namespace zarvel::gui {

// Keeps the columns of a table fitting it: no column narrower than its caption, and the room the
// columns leave on the right given to one column (the fill column, "Наименование" in the receipt
// table), which gives it back when a scroll bar needs it but never shrinks below its own width.
// The columns start at their design widths; a sizing to the content (the receipt's
// columnsSizingRequested) sets them anew. They are fitted again when the table changes size; in
// between, the widths the cashier drags stand.
class ColumnFit : public QObject {
    Q_OBJECT
public:
    ColumnFit(QTableView &table, std::vector<int> designWidths, int fillColumn);

    // Sizes every column to its content and its caption, then fills the row.
    void sizeToContents();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeToDesign();
    void fill();

    QTableView &m_table;
    const std::vector<int> m_designWidths;
    const int m_fillColumn;
    // The fill column's width before it takes the spare room: its design, content or dragged width.
    int m_fillOwnWidth = 0;
    // The first sizing waits for the table's font and size (its first resize) unless a sizing to
    // the content comes first.
    bool m_sized = false;
    bool m_sizing = false;
};

} // namespace zarvel::gui
