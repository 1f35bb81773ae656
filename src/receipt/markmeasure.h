#pragma once

#include "receipt/money.h"

#include <QString>
#include <optional>

namespace zarvel::receipt {

// How the quantity of a marked good is counted, said by the exchange file's seventh field of a
// goods line, the API's "marking_measure", or the add command's `e_markMeasure`:
//   empty        pieces (the quantity is a whole number of pieces);
//   "kg" / "кг"  a weighed good, sold in kilograms (checked as "weighed", unit kilogram);
//   "N/D"        a part of a package (N of D, N < D), e.g. "1/2": the quantity is that part.
// A fractional quantity is never guessed to be one or the other.
struct MarkMeasure {
    enum Kind { Piece, Weighed, Part };
    Kind kind = Piece;
    int numerator = 0;   // Part
    int denominator = 0; // Part

    // The stored form: "", "kg" or "N/D".
    QString text() const;
    // The part's quantity, N/D rounded to the table's three decimals (Part only).
    Money partQuantity() const;
};

// A measure as written (blanks trimmed, any case); nothing for a text that is none of the forms.
std::optional<MarkMeasure> parseMarkMeasure(const QString &text);

} // namespace zarvel::receipt
