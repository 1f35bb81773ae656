#include "receipt/correction.h"

#include "receipt/codelists.h"

#include <QRegularExpression>

namespace zarvel::receipt {

namespace {

// The register takes tag 1179 of at most 32 characters.
constexpr qsizetype kMaxOrderNumber = 32;

} // namespace

const QStringList &correctionTypeEntries()
{
    static const QStringList entries{QStringLiteral("0 - Самостоятельно"), QStringLiteral("1 - По предписанию")};
    return entries;
}

std::optional<int> correctionTypeOf(const QString &text)
{
    const QString t = text.trimmed();
    const QStringList &entries = correctionTypeEntries();
    for (int i = 0; i < int(entries.size()); ++i) {
        if (t == entries.at(i) || t == QString::number(i))
            return i;
    }
    return std::nullopt;
}

std::optional<QDate> correctionDateOf(const QString &text)
{
    const QString t = text.trimmed();
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{2})\\.([0-9]{2})\\.([0-9]{4})$"));
    static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    QDate d;
    if (const QRegularExpressionMatch m = dotted.match(t); m.hasMatch())
        d = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    else if (const QRegularExpressionMatch m2 = iso.match(t); m2.hasMatch())
        d = QDate(m2.captured(1).toInt(), m2.captured(2).toInt(), m2.captured(3).toInt());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString correctionDateText(const QDate &date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QStringList correctionProblems(const Correction &c)
{
    QStringList problems;
    if (c.type != kSelfCorrection && c.type != kOrderedCorrection)
        problems.append(QStringLiteral("тип коррекции не из списка"));
    if (!c.date.isValid())
        problems.append(QStringLiteral("нет даты исправляемого расчета"));
    if (c.type == kOrderedCorrection && c.orderNumber.trimmed().isEmpty())
        problems.append(QStringLiteral("для коррекции по предписанию нужен номер предписания"));
    if (c.orderNumber.size() > kMaxOrderNumber)
        problems.append(QStringLiteral("номер предписания длиннее %1 знаков").arg(kMaxOrderNumber));
    return problems;
}

bool isCorrectionTypeText(const QString &receiptType)
{
    const QStringList &types = listEntries(ListId::cb_type_check);
    const qsizetype i = types.indexOf(receiptType.trimmed());
    return i >= 4; // "7 - Чек коррекции прихода" and on
}

} // namespace zarvel::receipt
