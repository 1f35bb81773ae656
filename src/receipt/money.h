#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <compare>
#include <limits>
#include <optional>

namespace zarvel::receipt {

// A quantity, price, sum or VAT amount: a fixed-point value with four decimals, held as a signed
// 64-bit count of ten-thousandths (the system's `Currency`). Sums of `Money` values are exact.
//
// Text is read with a given decimal separator (the system's, see ReceiptForm::systemSeparator):
// blanks around the number are ignored, no thousands separators, an optional sign and an optional
// exponent ("1E3") as the platform's text-to-currency conversion takes them; digits beyond the
// fourth decimal are rounded, halfway to even. Text is written as the shortest decimal text with
// at most four decimals in that separator: 31.65 -> "31,65", 100 -> "100", 0.005 -> "0,005".
class Money {
public:
    static constexpr qint64 Scale = 10000;

    constexpr Money() noexcept = default;
    static constexpr Money fromRaw(qint64 tenThousandths) noexcept { return Money(tenThousandths); }
    static constexpr Money fromInt(qint64 whole) noexcept { return Money(whole * Scale); }

    // The count of ten-thousandths.
    constexpr qint64 raw() const noexcept { return m_raw; }

    // The text as a value, or nothing when it is not a decimal number in range.
    static std::optional<Money> tryParse(QStringView text, QChar separator);
    // The same, raising zarvel::ConvertError (conversionErrorText(text)) when it does not parse.
    static Money parse(QStringView text, QChar separator);
    // The text of the platform's conversion error for a text that is not a number:
    // "\"<text>\" is an invalid float". An empty text gives "\"\" is an invalid float".
    static QString conversionErrorText(QStringView text);

    // A floating-point value converted to Money: rounded to four decimals, halfway to even (the
    // platform's assignment of a float to a currency). Raises ConvertError when out of range or
    // not finite.
    static Money fromDouble(double value);
    double toDouble() const noexcept { return double(m_raw) / double(Scale); }

    // The shortest decimal text with at most four decimals, no thousands separator.
    QString toString(QChar separator) const;
    // The same text written into `buffer` without allocating; returns its length.
    static constexpr int MaxChars = 24;
    int toChars(char16_t (&buffer)[MaxChars], QChar separator) const noexcept;

    // Sums and differences are exact; one that leaves the range raises ConvertError ("Floating point
    // overflow"), as a conversion out of range does.
    constexpr Money operator+(Money o) const { return Money(added(m_raw, o.m_raw)); }
    constexpr Money operator-(Money o) const { return Money(subtracted(m_raw, o.m_raw)); }
    constexpr Money operator-() const { return Money(subtracted(0, m_raw)); }
    constexpr Money &operator+=(Money o)
    {
        m_raw = added(m_raw, o.m_raw);
        return *this;
    }
    constexpr Money &operator-=(Money o)
    {
        m_raw = subtracted(m_raw, o.m_raw);
        return *this;
    }
    constexpr auto operator<=>(const Money &) const noexcept = default;

private:
    constexpr explicit Money(qint64 raw) noexcept : m_raw(raw) {}
    [[noreturn]] static void overflow();
    static constexpr qint64 added(qint64 a, qint64 b)
    {
        if ((b > 0 && a > std::numeric_limits<qint64>::max() - b) ||
            (b < 0 && a < std::numeric_limits<qint64>::min() - b))
            overflow();
        return a + b;
    }
    static constexpr qint64 subtracted(qint64 a, qint64 b)
    {
        if ((b < 0 && a > std::numeric_limits<qint64>::max() + b) ||
            (b > 0 && a < std::numeric_limits<qint64>::min() + b))
            overflow();
        return a - b;
    }
    qint64 m_raw = 0;
};

} // namespace zarvel::receipt
