#pragma once

#include "receipt/receipttable.h"

#include <QAbstractTableModel>

namespace zarvel::receipt {

// The Qt table model over the receipt table, for the window's table view. Model row r is receipt
// row r + 1 of the grid (the title row is the horizontal header); model column c is grid column c.
// Column 0 ("№", the grid's fixed column) is read-only; every other cell is edited in place
// (EditRole writes straight into the grid; totals follow on the next Itogo, as in the system).
// The model registers itself as the table's observer; the table must outlive it.
class ReceiptTableModel : public QAbstractTableModel, private ReceiptTableObserver {
    Q_OBJECT
public:
    explicit ReceiptTableModel(ReceiptTable &table, QObject *parent = nullptr);
    ~ReceiptTableModel() override;

    ReceiptTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Grid row of a model index and back.
    static int gridRow(const QModelIndex &index) { return index.row() + 1; }
    QModelIndex indexOf(int gridRow, int col) const { return index(gridRow - 1, col); }

private:
    void aboutToInsertRows(int first, int last) override;
    void rowsInserted() override;
    void aboutToRemoveRows(int first, int last) override;
    void rowsRemoved() override;
    void cellsChanged(int firstRow, int lastRow, int firstCol, int lastCol) override;
    void aboutToReset() override;
    void reset() override;

    ReceiptTable &m_table;
};

} // namespace zarvel::receipt
