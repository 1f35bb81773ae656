#pragma once

// The report grid `vrtgrd2` as a read-only table model for the window: the title row is the
// horizontal header, column 0 holds the line number; texts are made for the rows on screen only.

#include "cashdb/cashreport.h"

#include <QAbstractTableModel>

namespace zarvel::cashdb {

class CashReportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CashReportModel(QObject *parent = nullptr);

    // Shows `report` (nullptr: an empty grid with its title row). The report must outlive its use here.
    void setReport(const CashReport *report);
    const CashReport *report() const { return m_report; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const CashReport *m_report = nullptr;
    QStringList m_titles;
};

} // namespace zarvel::cashdb
