#include "receipt/rowamounts.h"

#include "core/error.h"

#include <QtNumeric>
#include <limits>

namespace zarvel::receipt {

namespace {

// The VAT codes of the list "НДС" that the recomputation knows.
constexpr VatRate kVatRates[] = {
    {5, 0, 1},     // "5 - 0%"
    {6, 0, 1},     // "6 - Не облагается"
    {2, 1, 10},    // "2 - 10%"
    {4, 1, 10},    // "4 - 10/110"
    {7, 2, 10},    // "7 - 20%(18%)"
    {8, 2, 10},    // "8 - 20/120(18/118)"
    {9, 5, 100},   // "9 - 5%"
    {10, 7, 100},  // "10 - 7%"
    {11, 5, 100},  // "11 - 5/105"
    {12, 7, 100},  // "12 - 7/107"
    {13, 22, 100}, // "13 - 22%"
    {14, 22, 100}, // "14 - 22/122"
};
// The codes written with two digits (and 9): read as the whole leading number.
constexpr int kFirstLongCode = 9;
constexpr int kLastLongCode = 14;

[[noreturn]] void overflow()
{
    throw ConvertError(QStringLiteral("Floating point overflow"));
}

// a × b / d rounded to the nearest whole number, halves away from zero, computed exactly in 128
// bits (four 32-bit limbs, so it builds with every compiler); nothing when the result does not fit.
std::optional<qint64> mulDivRounded(qint64 a, qint64 b, quint32 d)
{
    const bool negative = (a < 0) != (b < 0);
    const quint64 x = a < 0 ? quint64(0) - quint64(a) : quint64(a);
    const quint64 y = b < 0 ? quint64(0) - quint64(b) : quint64(b);
    const quint64 x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
    // The product's limbs, least significant first.
    quint64 limb[4] = {0, 0, 0, 0};
    const auto add = [&](int at, quint64 value) {
        for (int i = at; i < 4 && value != 0; ++i) {
            const quint64 sum = limb[i] + (value & 0xffffffffu);
            limb[i] = sum & 0xffffffffu;
            value = (value >> 32) + (sum >> 32);
        }
    };
    add(0, x0 * y0);
    add(1, x0 * y1);
    add(1, x1 * y0);
    add(2, x1 * y1);
    quint64 quotient[4];
    quint64 rest = 0;
    for (int i = 3; i >= 0; --i) {
        const quint64 current = (rest << 32) | limb[i];
        quotient[i] = current / d;
        rest = current % d;
    }
    if (quotient[3] != 0 || quotient[2] != 0)
        return std::nullopt;
    quint64 q = (quotient[1] << 32) | quotient[0];
    if (rest * 2 >= d)
        ++q;
    if (q > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? -qint64(q) : qint64(q);
}

Money checkedMoney(std::optional<qint64> raw, qint64 factor = 1)
{
    qint64 scaled = 0;
    if (!raw || qMulOverflow(*raw, factor, &scaled))
        overflow();
    return Money::fromRaw(scaled);
}

} // namespace

Money rowSum(Money price, Money quantity)
{
    // The product has eight decimals; a kopeck is 10^6 of its units and 100 of Money's.
    constexpr quint32 kopeck = quint32(Money::Scale) * 100;
    return checkedMoney(mulDivRounded(price.raw(), quantity.raw(), kopeck), 100);
}

std::optional<int> vatCodeOf(QStringView vatCell)
{
    const QStringView trimmed = vatCell.trimmed();
    const auto digitAt = [&](qsizetype i) {
        return i < trimmed.size() && trimmed[i].unicode() >= '0' && trimmed[i].unicode() <= '9';
    };
    if (!digitAt(0))
        return std::nullopt;
    qsizetype digits = 0;
    while (digitAt(digits))
        ++digits;
    const int first = trimmed.front().unicode() - '0';
    if (digits <= 2) {
        const int number = trimmed.left(digits).toInt();
        if (number >= kFirstLongCode && number <= kLastLongCode)
            return number;
    }
    // The older codes are one character: "20" reads as 2, "95" as nothing.
    return first < kFirstLongCode ? std::optional<int>(first) : std::nullopt;
}

std::optional<VatRate> vatRateOf(QStringView vatCell)
{
    const std::optional<int> code = vatCodeOf(vatCell);
    if (!code)
        return std::nullopt;
    for (const VatRate &rate : kVatRates) {
        if (rate.code == *code)
            return rate;
    }
    return std::nullopt;
}

Money rowVat(Money sum, VatRate rate)
{
    return checkedMoney(mulDivRounded(sum.raw(), rate.numerator, quint32(rate.denominator)));
}

std::optional<RowAmounts> rowAmounts(Money price, Money quantity, QStringView vatCell)
{
    const std::optional<VatRate> rate = vatRateOf(vatCell);
    if (!rate)
        return std::nullopt;
    const Money sum = rowSum(price, quantity);
    const Money vat = rowVat(sum, *rate);
    return RowAmounts{sum, vat, sum + vat};
}

} // namespace zarvel::receipt
