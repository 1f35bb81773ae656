#include "cashdb/cashreportmodel.h"

namespace zarvel::cashdb {

CashReportModel::CashReportModel(QObject *parent) : QAbstractTableModel(parent), m_titles(cashGridTitles())
{
}

void CashReportModel::setReport(const CashReport *report)
{
    beginResetModel();
    m_report = report;
    endResetModel();
}

int CashReportModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_report)
        return 0;
    return int(qMin<qint64>(m_report->gridRowCount(), INT_MAX));
}

int CashReportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : CashGridColumns;
}

QVariant CashReportModel::data(const QModelIndex &index, int role) const
{
    if (!m_report || !index.isValid() || index.row() >= rowCount() || index.column() >= CashGridColumns)
        return {};
    if (role == Qt::DisplayRole)
        return m_report->gridText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const int c = index.column();
        if (c == ColQuantity || c == ColPrice || c == ColAmount)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant CashReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < m_titles.size() ? QVariant(m_titles.at(section)) : QVariant();
    return section + 1;
}

} // namespace zarvel::cashdb
