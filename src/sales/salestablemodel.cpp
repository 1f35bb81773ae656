#include "sales/salestablemodel.h"

#include "sales/receiptsnapshot.h"

namespace zarvel::sales {

QStringList salesFilterCaptions()
{
    return {QStringLiteral("все"), QStringLiteral("ждут печати"), QStringLiteral("не известно"),
            QStringLiteral("не напечатаны")};
}

bool matches(SalesFilter filter, SaleState state)
{
    switch (filter) {
    case SalesFilter::All:
        return true;
    case SalesFilter::Waiting:
        return state == SaleState::Loaded || state == SaleState::Open;
    case SalesFilter::Unknown:
        return needsSettling(state) || state == SaleState::Held;
    case SalesFilter::Failed:
        return state == SaleState::Failed;
    }
    return true;
}

void SalesTableModel::setSales(QList<Sale> sales)
{
    beginResetModel();
    m_sales = std::move(sales);
    endResetModel();
}

int SalesTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sales.size());
}

int SalesTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColCount;
}

QString SalesTableModel::stateCaption(const Sale &sale)
{
    switch (sale.state) {
    case SaleState::Loaded:
        return sale.reason.isEmpty() ? QStringLiteral("ждет печати") : QStringLiteral("ожидает ККМ");
    case SaleState::Printing:
        return QStringLiteral("печатается");
    case SaleState::Unknown:
        return QStringLiteral("не известно, напечатан ли");
    case SaleState::Done:
        return QStringLiteral("напечатан");
    case SaleState::Failed:
        return QStringLiteral("НЕ НАПЕЧАТАН");
    case SaleState::Test:
        return QStringLiteral("тест, без ККМ");
    case SaleState::Open:
        return QStringLiteral("не закрыт на РМК");
    case SaleState::Held:
        return QStringLiteral("отложен: ККМ заменена");
    }
    return QString();
}

QString SalesTableModel::kindCaption(SaleKind kind)
{
    switch (kind) {
    case SaleKind::Receipt:
        return QString();
    case SaleKind::Correction:
        return QStringLiteral("чек коррекции");
    case SaleKind::CashIn:
        return QStringLiteral("внесение");
    case SaleKind::CashOut:
        return QStringLiteral("выплата");
    }
    return QString();
}

QString SalesTableModel::whatCaption(const Sale &sale)
{
    // A receipt of the cashier database by its number (the key holds the folder too).
    const QString what = sale.source == QLatin1String("rmk")
                             ? QStringLiteral("чек РМК №") + sale.key.section(QLatin1Char('#'), -1)
                             : sale.key;
    // Another document than a receipt says which.
    const QString kind = kindCaption(sale.kind);
    return kind.isEmpty() ? what : kind + QStringLiteral(": ") + what;
}

QVariant SalesTableModel::data(const QModelIndex &index, int role) const
{
    const Sale *s = index.isValid() ? saleAt(index.row()) : nullptr;
    if (!s || role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case ColTime:
        return s->created.toString(QStringLiteral("HH:mm:ss"));
    case ColSource:
        return s->source;
    case ColWhat:
        return whatCaption(*s);
    case ColTotal:
        return withSeparator(s->total, m_separator); // kept with "."; shown as the computer writes it
    case ColState:
        return stateCaption(*s);
    case ColDocument:
        return s->state == SaleState::Done && s->documentNumber > 0 ? QString::number(s->documentNumber) : QString();
    case ColSign:
        return s->fiscalSign;
    case ColAttempts:
        return s->attempts;
    case ColReason:
        return s->reason;
    default:
        return {};
    }
}

QVariant SalesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[] = {"Время", "Источник", "Файл / чек", "Сумма", "Состояние",
                                         "Документ", "ФП", "Попыток", "Причина"};
    return section >= 0 && section < ColCount ? QString::fromUtf8(titles[section]) : QVariant();
}

} // namespace zarvel::sales
