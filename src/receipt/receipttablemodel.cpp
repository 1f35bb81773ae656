#include "receipt/receipttablemodel.h"

namespace zarvel::receipt {

ReceiptTableModel::ReceiptTableModel(ReceiptTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{
    m_table.setObserver(this);
}

ReceiptTableModel::~ReceiptTableModel()
{
    if (m_table.observer() == this)
        m_table.setObserver(nullptr);
}

int ReceiptTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.dataRowCount();
}

int ReceiptTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ReceiptTable::ColCount;
}

QVariant ReceiptTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return m_table.cell(gridRow(index), index.column());
}

bool ReceiptTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.column() == ColNumber)
        return false;
    // The table tells this model (cellsChanged), which emits dataChanged.
    return m_table.setCell(gridRow(index), index.column(), value.toString());
}

Qt::ItemFlags ReceiptTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() != ColNumber)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant ReceiptTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= ReceiptTable::ColCount)
            return QVariant();
        return m_table.cell(0, section);
    }
    if (section < 0 || section >= m_table.dataRowCount())
        return QVariant();
    return section + 1;
}

void ReceiptTableModel::aboutToInsertRows(int first, int last)
{
    beginInsertRows(QModelIndex(), first - 1, last - 1);
}

void ReceiptTableModel::rowsInserted()
{
    endInsertRows();
}

void ReceiptTableModel::aboutToRemoveRows(int first, int last)
{
    beginRemoveRows(QModelIndex(), first - 1, last - 1);
}

void ReceiptTableModel::rowsRemoved()
{
    endRemoveRows();
}

void ReceiptTableModel::cellsChanged(int firstRow, int lastRow, int firstCol, int lastCol)
{
    if (firstRow == 0) {
        emit headerDataChanged(Qt::Horizontal, firstCol, lastCol);
        if (lastRow == 0)
            return;
        firstRow = 1;
    }
    emit dataChanged(index(firstRow - 1, firstCol), index(lastRow - 1, lastCol),
                     {Qt::DisplayRole, Qt::EditRole});
}

void ReceiptTableModel::aboutToReset()
{
    beginResetModel();
}

void ReceiptTableModel::reset()
{
    endResetModel();
}

} // namespace zarvel::receipt
