#include "exchange/exchangecontent.h"

#include "exchange/exchangefile.h"
#include "receipt/codelists.h"
#include "receipt/decimaltext.h"
#include "receipt/markmeasure.h"

namespace zarvel::exchange {

using receipt::ListId;

namespace {

constexpr qsizetype kHeaderLines = 8;
constexpr qsizetype kCorrectionLines = 3;

QString headerAt(const QStringList &lines, qsizetype index)
{
    return index < lines.size() ? headerValue(lines.at(index)) : QString();
}

QString lineName(qsizetype index)
{
    return QStringLiteral("Строка %1").arg(index + 1);
}

} // namespace

qsizetype goodsStart(const QStringList &lines)
{
    return receipt::isCorrectionTypeText(headerAt(lines, 3)) ? kHeaderLines + kCorrectionLines : kHeaderLines;
}

std::optional<receipt::Correction> correctionOf(const QStringList &lines)
{
    if (goodsStart(lines) == kHeaderLines)
        return std::nullopt;
    receipt::Correction c;
    c.type = receipt::correctionTypeOf(headerAt(lines, 8)).value_or(-1);
    c.date = receipt::correctionDateOf(headerAt(lines, 9)).value_or(QDate());
    c.orderNumber = headerAt(lines, 10);
    return c;
}

QStringList unknownListTexts(const QStringList &lines, bool sno)
{
    QStringList problems;
    const auto check = [&](qsizetype lineIndex, ListId list, const QString &what, const QString &text) {
        if (text.trimmed().isEmpty() || receipt::listEntries(list).contains(text))
            return;
        problems.append(QStringLiteral("%1: %2 «%3» не из списка").arg(lineName(lineIndex), what, text));
    };
    check(1, ListId::cb_sposob, QStringLiteral("способ оплаты"), headerAt(lines, 1));
    if (sno)
        check(2, ListId::cb_sno, QStringLiteral("система налогообложения"), headerAt(lines, 2));
    check(3, ListId::cb_type_check, QStringLiteral("тип чека"), headerAt(lines, 3));
    check(4, ListId::cb_type_raschet, QStringLiteral("способ расчета"), headerAt(lines, 4));
    for (qsizetype i = goodsStart(lines); i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const GoodsFields fields = splitGoodsLine(lines.at(i));
        if (fields[3])
            check(i, ListId::cb_predmet, QStringLiteral("предмет расчета"), *fields[3]);
        if (fields[4])
            check(i, ListId::cb_nds, QStringLiteral("ставка НДС"), *fields[4]);
        const QString measure = goodsMeasureField(lines.at(i));
        if (!receipt::parseMarkMeasure(measure))
            problems.append(QStringLiteral("%1: количество маркированного товара «%2» не «кг» и не доля "
                                           "упаковки вида «1/2»")
                                .arg(lineName(i), measure));
        else if (!measure.isEmpty() && lines.at(i).split(QLatin1Char(';')).at(5).trimmed().isEmpty())
            problems.append(QStringLiteral("%1: количество «%2» указано для товара без кода маркировки")
                                .arg(lineName(i), measure));
    }
    return problems;
}

QStringList badNumbers(const QStringList &lines)
{
    QStringList problems;
    const auto check = [&](qsizetype lineIndex, const QString &what, const QString &text) {
        if (!receipt::isDecimalText(text))
            problems.append(QStringLiteral("%1: %2 «%3» не число").arg(lineName(lineIndex), what, text));
    };
    const QString amounts[] = {QStringLiteral("сумма наличными"), QStringLiteral("сумма безналичными"),
                               QStringLiteral("аванс")};
    for (qsizetype i = 5; i < kHeaderLines; ++i) {
        const QString value = headerAt(lines, i);
        if (!value.isEmpty())
            check(i, amounts[i - 5], value);
    }
    for (qsizetype i = goodsStart(lines); i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const GoodsFields fields = splitGoodsLine(lines.at(i));
        if (fields[1])
            check(i, QStringLiteral("количество"), *fields[1]);
        if (fields[2])
            check(i, QStringLiteral("цена"), *fields[2]);
    }
    return problems;
}

QStringList contentProblems(const QStringList &lines, bool sno)
{
    QStringList problems = unknownListTexts(lines, sno) + badNumbers(lines);
    if (const std::optional<receipt::Correction> c = correctionOf(lines)) {
        if (c->type < 0)
            problems.append(QStringLiteral("%1: тип коррекции «%2» не из списка (%3)")
                                .arg(lineName(8), headerAt(lines, 8),
                                     receipt::correctionTypeEntries().join(QStringLiteral(", "))));
        if (!c->date.isValid())
            problems.append(QStringLiteral("%1: дата исправляемого расчета «%2» не дата (ДД.ММ.ГГГГ)")
                                .arg(lineName(9), headerAt(lines, 9)));
        else if (c->type >= 0)
            for (const QString &p : receipt::correctionProblems(*c))
                problems.append(lineName(10) + QStringLiteral(": ") + p);
    }
    return problems;
}

} // namespace zarvel::exchange
