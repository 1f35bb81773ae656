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

// A decimal number as written: sign, significant digits (leading zeros dropped), how many digits
// stood after the decimal separator, and the exponent.
struct DecimalText {
    bool negative = false;
    QVarLengthArray<char16_t, 64> digits;
    int fractionDigits = 0;
    long exponent = 0;
};

// The exponent part after "e"/"E" from `i` on; false when it has no digit.
bool scanExponent(QStringView t, qsizetype &i, long *exponent)
{
    const qsizetype n = t.size();
    ++i;
    bool negative = false;
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    bool anyDigit = false;
    long value = 0;
    for (; i < n && isDigit(t[i]); ++i) {
        anyDigit = true;
        if (value < 100000)
            value = value * 10 + (t[i].unicode() - '0');
    }
    *exponent = negative ? -value : value;
    return anyDigit;
}

// Reads a whole trimmed text as a decimal number into `d`; false when it is not one.
bool scanDecimal(QStringView t, QChar separator, DecimalText &d)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        d.negative = t[i] == QLatin1Char('-');
        ++i;
    }
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < n; ++i) {
        const QChar c = t[i];
        if (isDigit(c)) {
            anyDigit = true;
            if (inFraction)
                ++d.fractionDigits;
            if (!d.digits.isEmpty() || c != QLatin1Char('0'))
                d.digits.append(c.unicode());
            // a leading zero of the fraction is counted in fractionDigits only
        } else if (c == separator && !inFraction) {
            inFraction = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return false;
    if (i < n && (t[i] == QLatin1Char('e') || t[i] == QLatin1Char('E')) && !scanExponent(t, i, &d.exponent))
        return false;
    return i == n;
}

// Whether the digits dropped from `keep` on round the kept value up, halfway to even.
bool roundsUp(const DecimalText &d, long keep, quint64 kept)
{
    const long len = long(d.digits.size());
    if (keep < 0)
        return false; // the digits start below the first dropped place: less than half
    const int first = d.digits[keep] - u'0';
    bool restNonZero = false;
    for (long k = keep + 1; k < len; ++k) {
        if (d.digits[k] != u'0') {
            restNonZero = true;
            break;
        }
    }
    return first > 5 || (first == 5 && (restNonZero || (kept & 1u)));
}

// The number as a count of ten-thousandths, rounded halfway to even; nothing when out of range.
std::optional<qint64> toTenThousandths(const DecimalText &d)
{
    if (d.digits.isEmpty())
        return 0;
    // value = digits * 10^(exponent - fractionDigits); raw = value * 10^4.
    const long shift = d.exponent - d.fractionDigits + 4;
    const long len = long(d.digits.size());
    const long keep = len + shift; // digits of the integer raw value
    if (keep > 19)
        return std::nullopt;
    quint64 kept = 0;
    for (long k = 0; k < keep && k < len; ++k)
        kept = kept * 10 + quint64(d.digits[k] - u'0');
    for (long k = len; k < keep; ++k)
        kept *= 10;
    if (keep < len && roundsUp(d, keep, kept))
        ++kept;
    const quint64 limit = d.negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                     : quint64(std::numeric_limits<qint64>::max());
    if (kept > limit)
        return std::nullopt;
    return d.negative ? qint64(0 - kept) : qint64(kept);
}

} // namespace

QString Money::conversionErrorText(QStringView text)
{
    return QLatin1Char('"') + text.toString() + QStringLiteral("\" is an invalid float");
}

std::optional<Money> Money::tryParse(QStringView text, QChar separator)
{
    DecimalText decimal;
    if (!scanDecimal(text.trimmed(), separator, decimal))
        return std::nullopt;
    const std::optional<qint64> raw = toTenThousandths(decimal);
    if (!raw)
        return std::nullopt;
    return Money(*raw);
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
