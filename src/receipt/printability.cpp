#include "receipt/printability.h"

#include "core/error.h"
#include "receipt/codelists.h"
#include "receipt/marking.h"
#include "receipt/receipttable.h"

namespace zarvel::receipt {

namespace {

bool isBlank(const QString &text)
{
    return QStringView(text).trimmed().isEmpty();
}

QString invalidIntegerText(const QString &text)
{
    return QLatin1Char('"') + text + QStringLiteral("\" is an invalid integer");
}

} // namespace

Money printedMoney(const QString &separatorSetting, const QString &text, QChar systemSeparator)
{
    if (text.isEmpty())
        throw ConvertError(Money::conversionErrorText(text));
    const QString setting = separatorSetting.trimmed();
    const QChar c = setting.isEmpty() ? systemSeparator : setting.at(0);
    QString t = text;
    t.replace(QLatin1Char(','), c);
    t.replace(QLatin1Char('.'), c);
    return Money::parse(t, systemSeparator);
}

QList<RowProblem> printabilityProblems(const ReceiptTable &table, const PrintSettings &settings)
{
    QList<RowProblem> problems;
    const QString separator = settings.separatorSetting.trimmed();
    const bool methodOk = paymentMethodCode(settings.paymentMethodText).has_value();
    for (int i = 1; i < table.RowCount(); ++i) {
        if (isBlank(table.cell(i, ColName)))
            continue;
        for (int col : {int(ColQuantity), int(ColPrice)}) {
            try {
                (void)printedMoney(separator, table.cell(i, col), settings.systemSeparator);
            } catch (const ConvertError &e) {
                problems.append({i, col, e.message()});
            }
        }
        const QString &mark = table.cell(i, ColMark);
        if (settings.markingMode && !isBlank(mark) && !tag1162FromCell(mark))
            problems.append({i, ColMark,
                             QStringLiteral("Ячейка маркировки не является массивом байтов тега 1162: ") +
                                 mark.trimmed()});
        const QString &predmet = table.cell(i, ColPredmet);
        if (!paymentObjectCode(predmet)) {
            const qsizetype blank = predmet.indexOf(QLatin1Char(' '));
            problems.append({i, ColPredmet, invalidIntegerText(predmet.trimmed().left(blank + 1).trimmed())});
        }
        if (!methodOk)
            problems.append({i, -1, invalidIntegerText(settings.paymentMethodText.trimmed().left(1))});
    }
    return problems;
}

} // namespace zarvel::receipt
