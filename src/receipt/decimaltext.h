#pragma once

// Numbers in texts from outside the window (exchange files, pasted rows, the API): either "," or
// "." is the decimal separator, whatever the computer's regional settings; these formats have no
// thousands separators. The receipt keeps its numbers in the system's separator, so such a number
// is rewritten in it when it enters the table.

#include "receipt/money.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace zarvel::receipt {

// True for a plain decimal number after trimming: an optional sign, digits, and at most one "," or
// "." with digits after it ("45,50", "45.50", "-1.5", ",5", "3"). No exponent, no blanks inside,
// no second separator ("1.234,5" is no number here).
bool isDecimalText(QStringView text);

// The number of a decimal text (isDecimalText), rounded to four decimals as Money reads it;
// nothing for any other text or a value out of range.
std::optional<Money> decimalTextValue(QStringView text);

// A decimal text with its separator replaced by `separator` ("45.50" → "45,50" with ','; the blanks
// around it stay); any other text is returned unchanged.
QString inSeparator(const QString &text, QChar separator);

} // namespace zarvel::receipt
