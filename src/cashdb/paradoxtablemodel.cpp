#include "cashdb/paradoxtablemodel.h"

#include "cashdb/paradoxtable.h"

namespace zarvel::cashdb {

ParadoxTableModel::ParadoxTableModel(ParadoxTable &table, QObject *parent)
    : QAbstractTableModel(parent), m_table(table)
{
    refresh();
}

void ParadoxTableModel::refresh()
{
    beginResetModel();
    m_records.clear();
    m_columns = 0;
    if (m_table.isOpen()) {
        m_columns = int(m_table.fields().size());
        for (m_table.first(); !m_table.eof(); m_table.next())
            m_records.push_back(m_table.recNo());
        m_table.first();
    }
    endResetModel();
}

int ParadoxTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int ParadoxTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant ParadoxTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= m_columns || !m_table.isOpen() || index.column() >= m_table.fields().size())
        return QVariant();
    if (m_table.recNo() != m_records[size_t(index.row())] &&
        !m_table.setRecNo(m_records[size_t(index.row())]))
        return QVariant();
    return ParadoxTable::displayText(m_table.value(index.column()), m_table.fields().at(index.column()).kind);
}

QVariant ParadoxTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_columns || section >= m_table.fields().size())
        return QVariant();
    return m_table.fields().at(section).name;
}

} // namespace zarvel::cashdb
