#pragma once

// The amounts of one receipt row: its sum and its VAT, each computed here and nowhere else. Itogo
// writes them into the columns "Сумма", "Сумма НДС" and "Сумма с НДС".

#include "receipt/money.h"

#include <QStringView>
#include <optional>

namespace zarvel::receipt {

// The sum of a row: price × quantity rounded to two decimals as the system does, in floating
// point: divided by 0.01, rounded to the nearest integer (halfway to even) and multiplied by 0.01.
double rowSum(Money price, Money quantity);

// The VAT rate of a row by its VAT cell: the code is the first character of the trimmed cell.
// "5" (0 %) and "6" (not taxed) have no VAT, "2" and "4" add 10 %, "7" and "8" add 20 %; any
// other code (or an empty cell) has no rate, and Itogo leaves the row's sums alone.
struct VatRate {
    char16_t code;
    int numerator; // the VAT is sum × numerator / denominator
    int denominator;
};
std::optional<VatRate> vatRateOf(QStringView vatCell);

// The VAT of a row sum at a rate.
double rowVat(double sum, VatRate rate);

// What Itogo writes into a row's three amount columns.
struct RowAmounts {
    Money sum;   // "Сумма"
    Money vat;   // "Сумма НДС", 0 without VAT
    Money total; // "Сумма с НДС"
};
// The amounts of a row, nothing when its VAT cell has no rate. Raises ConvertError for an amount
// out of range.
std::optional<RowAmounts> rowAmounts(Money price, Money quantity, QStringView vatCell);

} // namespace zarvel::receipt
