#include "cashdb/cashreport.h"

#include "cashdb/cashreceiptwalk.h"
#include "cashdb/rmkrecords.h"
#include "core/error.h"

namespace zarvel::cashdb {

namespace {

QString operationText(CashOperation op)
{
    switch (op) {
    case CashOperation::Sale:
        return QStringLiteral("ПРОДАЖА");
    case CashOperation::Return:
        return QStringLiteral("ВОЗВРАТ");
    case CashOperation::SaleDiscount:
        return QStringLiteral("ПРОДАЖА (скидка)");
    case CashOperation::WriteOff:
        return QStringLiteral("Списание");
    }
    return QString();
}

QString dayText(qint64 day)
{
    return day > 0 ? QDate::fromJulianDay(day).toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString timeText(qint32 ms)
{
    return ms >= 0 ? QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("hh:mm")) : QString();
}

} // namespace

QString dateEditText(QDate date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QStringList cashGridTitles()
{
    return {QString(),
            QStringLiteral("N чека в БД"),
            QStringLiteral("Операция"),
            QStringLiteral("Дата, время"),
            QStringLiteral("Кол-во"),
            QStringLiteral("Цена"),
            QStringLiteral("Сумма"),
            QStringLiteral("Оплата"),
            QStringLiteral("Код товара"),
            QStringLiteral("Наименование товара")};
}

// ---- the report's texts -------------------------------------------------------------------

QString CashReport::gridText(qint64 row, int column) const
{
    const CashReportLine &l = gridLine(row);
    switch (column) {
    case ColLineNumber:
        return QString::number(row + 1);
    case ColCheque:
        return QString::number(l.chequeNumber);
    case ColOperation:
        return operationText(l.operation);
    case ColDateTime:
        return dayText(l.day) + QLatin1Char(' ') + timeText(l.timeMs);
    case ColQuantity:
        return l.quantity.text(m_separator);
    case ColPrice:
        return l.price.text(m_separator);
    case ColAmount:
        return l.amount.text(m_separator);
    case ColPayment:
        return paymentText(l.gridPayment);
    case ColWareCode:
        return QString::number(l.wareCode);
    case ColWareName:
        return wareName(l);
    default:
        return QString();
    }
}

QStringList CashReport::gridRowTexts(qint64 row) const
{
    QStringList texts;
    texts.reserve(CashGridColumns);
    for (int c = 0; c < CashGridColumns; ++c)
        texts.append(gridText(row, c));
    return texts;
}

QString CashReport::lineText(qint64 line) const
{
    const CashReportLine &l = m_lines[size_t(line)];
    const QString n = QString::number(l.chequeNumber);
    const QString dt = dayText(l.day) + QLatin1Char(' ') + timeText(l.timeMs);
    const QString q = l.quantity.text(m_separator);
    const QString p = l.price.text(m_separator);
    const QString s = l.amount.text(m_separator);
    const QString pay = paymentText(l.payment);
    const QString c = QString::number(l.wareCode);
    if (l.operation == CashOperation::Sale) {
        return QStringLiteral("ПРОДАЖА ") + n + QStringLiteral(" ;") + dt + QStringLiteral(" ;") + q +
               QLatin1Char(';') + p + QLatin1Char(';') + s + QStringLiteral("; ") + pay + QLatin1Char(';') +
               c + QStringLiteral(" ; ") + wareName(l);
    }
    QString kind;
    switch (l.operation) {
    case CashOperation::Return:
        kind = QStringLiteral("ВОЗВРАТ ");
        break;
    case CashOperation::SaleDiscount:
        kind = QStringLiteral("Прод.скидка ");
        break;
    default:
        kind = QStringLiteral("Списание ");
        break;
    }
    return kind + n + QStringLiteral(" ; ") + dt + QStringLiteral(" ;") + q + QLatin1Char(';') + p +
           QLatin1Char(';') + s + QStringLiteral("; ") + pay + QStringLiteral(" ;") + c +
           QStringLiteral(" ; ") + wareName(l);
}

QStringList CashReport::memo1() const
{
    QStringList out;
    out.reserve(qsizetype(m_lines.size()));
    for (size_t i = 0; i < m_lines.size(); ++i)
        out.append(lineText(qint64(i)));
    return out;
}

// ---- ware names ---------------------------------------------------------------------------

QHash<qint32, QString> lookUpWareNames(const QString &dbFolder, const QList<qint32> &codes)
{
    QHash<qint32, QString> names;
    if (codes.isEmpty())
        return names;
    if (dbFolder.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    WareNames wares(dbFolder);
    for (qint32 code : codes)
        names.insert(code, wares.name(code));
    return names;
}

// Names, totals and memos of a report whose lines are in place.
void finishCashReport(CashReport &report, CashReportBuilder &builder, const CashReportInput &input,
                      const WareNameLookup &names, const CashReportControl &control)
{
    report.m_separator = input.separator;
    checkCancel(control);
    // Every ware name once for the whole report.
    const QList<qint32> codes = builder.wareCodes();
    if (!codes.isEmpty()) {
        report.m_names = names(input.dbFolder, codes);
        checkCancel(control);
    }
    reportProgress(control, 980);

    report.sumTotals();
    const CashTotals &t = report.m_totals;
    const QChar sep = input.separator;
    const QStringList totalLines = {QStringLiteral("Продажи = ") + t.sales.toString(sep),
                                    QStringLiteral("Возвраты = ") + t.returns.toString(sep),
                                    QStringLiteral("Выручка = ") + t.revenue.toString(sep),
                                    QStringLiteral("Наличными = ") + t.cash.toString(sep),
                                    QStringLiteral("Безналично = ") + t.noncash.toString(sep)};
    report.m_memo3 =
        QStringList{QStringLiteral("c ") + input.fromText + QStringLiteral(" по ") + input.toText} +
        totalLines;
    report.m_memo4 =
        QStringList{input.title,
                    QStringLiteral("Период : ") + input.fromText + QStringLiteral(" - ") + input.toText,
                    QStringLiteral(" ")} +
        totalLines;
    reportProgress(control, 1000);
}

CashReport buildCashReport(const std::vector<CashWorkRow> &rows, const CashReportInput &input,
                           const WareNameLookup &names, const CashReportControl &control)
{
    CashReport report;
    CashReportBuilder builder(report);
    for (const CashWorkRow &w : rows)
        builder.feed(w);
    finishCashReport(report, builder, input, names, control);
    return report;
}

CashReport computeCashReport(const CashReportInput &input, const CashReportControl &control,
                             const WareNameLookup &names)
{
    CashReport report;
    CashReportBuilder builder(report);
    scanCashWorkRows(input.dbFolder, input.from, input.to, control,
                     [&builder](const CashWorkRow &w) { builder.feed(w); });
    finishCashReport(report, builder, input, names, control);
    return report;
}

} // namespace zarvel::cashdb
