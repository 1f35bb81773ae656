#pragma once

#include "sales/salesjournal.h"

#include <QAbstractTableModel>
#include <QList>

namespace zarvel::sales {

// Which sales the page "Отпечатано" shows.
enum class SalesFilter {
    All,     // "все"
    Waiting, // "ждут печати": loaded, not yet on the register (the register could not be used)
    Unknown, // "не известно": sent, the outcome is to be settled by the register
    Failed,  // "не напечатаны"
};
// The filter's captions, in the order of the enumeration.
QStringList salesFilterCaptions();
bool matches(SalesFilter filter, SaleState state);

// The sales of one day as the page "Отпечатано" shows them: time, source, file or receipt number,
// total, state, document number, fiscal sign, attempts, reason.
class SalesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ColTime, ColSource, ColWhat, ColTotal, ColState, ColDocument, ColSign, ColAttempts, ColReason, ColCount };

    using QAbstractTableModel::QAbstractTableModel;

    // The decimal separator totals are shown with (the system's).
    void setDecimalSeparator(QChar separator) { m_separator = separator; }

    // The sales shown (already filtered), oldest first.
    void setSales(QList<Sale> sales);
    const QList<Sale> &sales() const { return m_sales; }
    // The sale of a row; nullptr outside the rows.
    const Sale *saleAt(int row) const { return row >= 0 && row < m_sales.size() ? &m_sales.at(row) : nullptr; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The state as the cashier reads it.
    static QString stateCaption(const Sale &sale);
    // What the sale is in its source: the exchange file, "чек РМК №N", the cashier's receipt.
    static QString whatCaption(const Sale &sale);
    // The kind of a sale's document as the column "Файл / чек" names it before the sale's key
    // ("чек коррекции", "внесение", "выплата"); empty for a receipt.
    static QString kindCaption(SaleKind kind);

private:
    QList<Sale> m_sales;
    QChar m_separator = QLatin1Char(',');
};

} // namespace zarvel::sales
