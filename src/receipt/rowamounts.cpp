#include "receipt/rowamounts.h"

#include <cmath>

namespace zarvel::receipt {

namespace {

// The VAT codes of the list "НДС" that the recomputation knows.
constexpr VatRate kVatRates[] = {
    {u'5', 0, 1},  // "5 - 0%"
    {u'6', 0, 1},  // "6 - Не облагается"
    {u'2', 1, 10}, // "2 - 10%"
    {u'4', 1, 10}, // "4 - 10/110"
    {u'7', 2, 10}, // "7 - 20%(18%)"
    {u'8', 2, 10}, // "8 - 20/120(18/118)"
};

} // namespace

double rowSum(Money price, Money quantity)
{
    return std::nearbyint(price.toDouble() * quantity.toDouble() / 0.01) * 0.01;
}

std::optional<VatRate> vatRateOf(QStringView vatCell)
{
    const QStringView trimmed = vatCell.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (const VatRate &rate : kVatRates) {
        if (trimmed.front() == QChar(rate.code))
            return rate;
    }
    return std::nullopt;
}

double rowVat(double sum, VatRate rate)
{
    return sum * rate.numerator / rate.denominator;
}

std::optional<RowAmounts> rowAmounts(Money price, Money quantity, QStringView vatCell)
{
    const std::optional<VatRate> rate = vatRateOf(vatCell);
    if (!rate)
        return std::nullopt;
    const double sum = rowSum(price, quantity);
    const double vat = rowVat(sum, *rate);
    return RowAmounts{Money::fromDouble(sum), Money::fromDouble(vat), Money::fromDouble(sum + vat)};
}

} // namespace zarvel::receipt
