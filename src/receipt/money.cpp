#include "receipt/money.h"

#include "core/error.h"

#include <QVarLengthArray>
#include <cmath>
#include <limits>

namespace zarvel::receipt {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

QString Money::conversionErrorText(QStringView text)
{
    return QLatin1Char('"') + text.toString() + QStringLiteral("\" is an invalid float");
}

std::optional<Money> Money::tryParse(QStringView text, QChar separator)
{
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    // The significant digits (leading zeros dropped) and the position of the decimal point.
    QVarLengthArray<char16_t, 64> digits;
    int fractionDigits = 0;
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (inFraction)
                ++fractionDigits;
            if (!digits.isEmpty() || c != QLatin1Char('0'))
                digits.append(c.unicode());
            else if (inFraction)
                continue; // a leading zero of the fraction: counted in fractionDigits only
        } else if (c == separator && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;
    long exponent = 0;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
            expNegative = t[i] == QLatin1Char('-');
            ++i;
        }
        bool expDigit = false;
        for (; i < n && isDigit(t[i]); ++i) {
            expDigit = true;
            if (exponent < 100000)
                exponent = exponent * 10 + (t[i].unicode() - '0');
        }
        if (!expDigit)
            return std::nullopt;
        if (expNegative)
            exponent = -exponent;
    }
    if (i != n)
        return std::nullopt;
    if (digits.isEmpty())
        return Money(0);

    // value = digits * 10^(exponent - fractionDigits); raw = value * 10^4.
    const long shift = exponent - fractionDigits + 4;
    const long len = long(digits.size());
    const long keep = len + shift; // digits of the integer raw value
    if (keep > 19)
        return std::nullopt;
    quint64 kept = 0;
    for (long k = 0; k < keep && k < len; ++k)
        kept = kept * 10 + quint64(digits[k] - u'0');
    for (long k = len; k < keep; ++k)
        kept *= 10;
    if (keep < len) {
        // Round the dropped digits, halfway to even.
        const long firstDropped = keep < 0 ? -1 : keep;
        int first = 0;
        bool restNonZero = false;
        if (firstDropped >= 0) {
            first = digits[firstDropped] - u'0';
            for (long k = firstDropped + 1; k < len; ++k) {
                if (digits[k] != u'0') {
                    restNonZero = true;
                    break;
                }
            }
        } else {
            restNonZero = true; // digits start below the first dropped place: less than half
            first = 0;
        }
        if (first > 5 || (first == 5 && (restNonZero || (kept & 1u))))
            ++kept;
    }
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    if (kept > limit)
        return std::nullopt;
    const qint64 raw = negative ? qint64(0 - kept) : qint64(kept);
    return Money(raw);
}

Money Money::parse(QStringView text, QChar separator)
{
    if (const auto m = tryParse(text, separator))
        return *m;
    throw ConvertError(conversionErrorText(text));
}

void Money::overflow()
{
    throw ConvertError(QStringLiteral("Floating point overflow"));
}

Money Money::fromDouble(double value)
{
    const double scaled = value * double(Scale);
    if (!std::isfinite(scaled) || scaled >= 9223372036854775808.0 || scaled < -9223372036854775808.0)
        overflow();
    return Money(qint64(std::nearbyint(scaled)));
}

int Money::toChars(char16_t (&buffer)[MaxChars], QChar separator) const noexcept
{
    // Digits are produced from the right end of a scratch buffer, then moved to the front.
    char16_t scratch[MaxChars];
    int pos = MaxChars;
    const bool negative = m_raw < 0;
    quint64 magnitude = negative ? quint64(0) - quint64(m_raw) : quint64(m_raw);
    quint64 fraction = magnitude % quint64(Scale);
    magnitude /= quint64(Scale);
    if (fraction != 0) {
        int places = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            scratch[--pos] = char16_t(u'0' + fraction % 10);
            fraction /= 10;
        }
        scratch[--pos] = separator.unicode();
    }
    do {
        scratch[--pos] = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        scratch[--pos] = u'-';
    const int length = MaxChars - pos;
    for (int i = 0; i < length; ++i)
        buffer[i] = scratch[pos + i];
    return length;
}

QString Money::toString(QChar separator) const
{
    char16_t buffer[MaxChars];
    const int length = toChars(buffer, separator);
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

} // namespace zarvel::receipt
