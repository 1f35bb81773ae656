#pragma once

// A read-only grid over a Paradox table for the debug page: one row per record that passes the
// table's filter, one column per table column, cells in the text of the table dump.

#include <QAbstractTableModel>

#include <vector>

namespace zarvel::cashdb {

class ParadoxTable;

class ParadoxTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ParadoxTableModel(ParadoxTable &table, QObject *parent = nullptr);

    // Reads the table's record numbers again (after opening, closing or a filter change).
    void refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    ParadoxTable &m_table;
    std::vector<qint64> m_records; // record numbers of the rows
    int m_columns = 0;
};

} // namespace zarvel::cashdb
