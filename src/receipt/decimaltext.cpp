#include "receipt/decimaltext.h"

namespace zarvel::receipt {

namespace {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('.');
}

} // namespace

bool isDecimalText(QStringView text)
{
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-')))
        ++i;
    qsizetype whole = 0;
    for (; i < t.size() && isAsciiDigit(t[i]); ++i)
        ++whole;
    if (i == t.size())
        return whole > 0;
    if (!isSeparator(t[i]))
        return false;
    ++i;
    qsizetype fraction = 0;
    for (; i < t.size() && isAsciiDigit(t[i]); ++i)
        ++fraction;
    return i == t.size() && fraction > 0;
}

std::optional<Money> decimalTextValue(QStringView text)
{
    if (!isDecimalText(text))
        return std::nullopt;
    QString dotted = text.trimmed().toString();
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    return Money::tryParse(dotted, QLatin1Char('.'));
}

QString inSeparator(const QString &text, QChar separator)
{
    if (!isDecimalText(text))
        return text;
    QString t = text;
    for (QChar &c : t) {
        if (isSeparator(c))
            c = separator;
    }
    return t;
}

} // namespace zarvel::receipt
