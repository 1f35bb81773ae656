#include "fiscal/amount.h"

#include <QtNumeric>
#include <limits>

namespace zarvel::fiscal {

QString Amount::toString() const
{
    const bool negative = m_units < 0;
    // Work on the unsigned magnitude so that the smallest value has a text too.
    const quint64 magnitude = negative ? quint64(0) - quint64(m_units) : quint64(m_units);
    QString text = QString::number(magnitude / quint64(kScale));
    quint64 fraction = magnitude % quint64(kScale);
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(4, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return negative ? QLatin1Char('-') + text : text;
}

QString Amount::toMoneyString() const
{
    QString text = toString();
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return text + QStringLiteral(".00");
    if (text.size() - dot - 1 < 2)
        text += QLatin1Char('0');
    return text;
}

std::optional<Amount> Amount::fromString(const QString &text)
{
    if (text.isEmpty() || text.size() > 40)
        return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('-')) {
        negative = true;
        ++i;
    }
    quint64 whole = 0;
    int wholeDigits = 0;
    for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
        whole = whole * 10 + quint64(text.at(i).unicode() - '0');
        if (++wholeDigits > 15)
            return std::nullopt;
    }
    if (wholeDigits == 0)
        return std::nullopt;
    quint64 fraction = 0;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        int digits = 0;
        for (; i < text.size() && text.at(i).isDigit() && text.at(i).unicode() < 128; ++i) {
            if (++digits > 4)
                return std::nullopt;
            fraction = fraction * 10 + quint64(text.at(i).unicode() - '0');
        }
        if (digits == 0)
            return std::nullopt;
        for (; digits < 4; ++digits)
            fraction *= 10;
    }
    if (i != text.size())
        return std::nullopt;
    const qint64 units = qint64(whole * quint64(kScale) + fraction);
    return Amount(negative ? -units : units);
}

std::optional<Amount> Amount::positionSum(Amount quantity, Amount price)
{
    // The product has eight decimals; a kopeck is 10^6 of its units.
    qint64 product = 0;
    if (qMulOverflow(quantity.m_units, price.m_units, &product) ||
        product == std::numeric_limits<qint64>::min())
        return std::nullopt;
    constexpr qint64 kopeck = kScale * 100;
    const bool negative = product < 0;
    const qint64 magnitude = negative ? -product : product;
    const qint64 units = (magnitude / kopeck + (magnitude % kopeck >= kopeck / 2 ? 1 : 0)) * 100;
    return Amount(negative ? -units : units);
}

} // namespace zarvel::fiscal
