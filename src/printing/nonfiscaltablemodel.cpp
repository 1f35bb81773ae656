#include "printing/nonfiscaltablemodel.h"

namespace zarvel::printing {

NonfiscalTableModel::NonfiscalTableModel(NonfiscalDocument &document, QObject *parent)
    : QAbstractTableModel(parent), m_document(document)
{
    connect(&m_document, &NonfiscalDocument::aboutToReset, this, &NonfiscalTableModel::beginResetModel);
    connect(&m_document, &NonfiscalDocument::reset, this, &NonfiscalTableModel::endResetModel);
    connect(&m_document, &NonfiscalDocument::cellChanged, this, [this](int row) {
        const QModelIndex i = index(row - 1, 0);
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    });
}

int NonfiscalTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_document.RowCount() - 1;
}

int NonfiscalTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant NonfiscalTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    return m_document.cell(index.row() + 1);
}

bool NonfiscalTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // The document tells this model (cellChanged), which emits dataChanged.
    return m_document.setCell(index.row() + 1, value.toString());
}

Qt::ItemFlags NonfiscalTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemNeverHasChildren;
}

QVariant NonfiscalTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return section == 0 ? QVariant(NonfiscalDocument::heading()) : QVariant();
    if (section < 0 || section >= rowCount())
        return QVariant();
    return section + 1;
}

} // namespace zarvel::printing
