#pragma once

// The amounts of one receipt row: its sum and its VAT, each computed here and nowhere else. Itogo
// writes them into the columns "Сумма", "Сумма НДС" and "Сумма с НДС"; printing sends the same sum
// as the position's sum, so the table and the register agree to the kopeck.

#include "receipt/money.h"

#include <QStringView>
#include <optional>

namespace zarvel::receipt {

// The sum of a row: price × quantity computed exactly and rounded to whole kopecks, halves away
// from zero, as the register sums a position ("1,5 × 12345,67" is 18518,51). Raises ConvertError
// when the sum is out of range.
Money rowSum(Money price, Money quantity);

// The VAT code of a VAT cell: the number the trimmed cell starts with when it is one of the codes
// of the rates of 2025 and 2026 (9 to 14: "13 - 22%"), else the first character of the trimmed
// cell as a digit (the older codes 0 to 8; "20" typed by hand reads as code 2). Nothing for an
// empty cell or one that does not start with a digit.
std::optional<int> vatCodeOf(QStringView vatCell);

// The VAT rate of a row by its VAT cell (vatCodeOf). Codes 5 (0 %) and 6 (not taxed) have no VAT,
// 2 and 4 add 10 %, 7 and 8 add 20 %, 9 and 11 add 5 %, 10 and 12 add 7 %, 13 and 14 add 22 %;
// any other code (or an empty cell) has no rate, and Itogo leaves the row's sums alone.
struct VatRate {
    int code;
    int numerator; // the VAT is sum × numerator / denominator
    int denominator;
};
std::optional<VatRate> vatRateOf(QStringView vatCell);

// The VAT of a row sum at a rate: exact to the ten-thousandth (a sum in kopecks times a rate in
// whole percent needs no rounding), not rounded to kopecks. Raises ConvertError out of range.
Money rowVat(Money sum, VatRate rate);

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
