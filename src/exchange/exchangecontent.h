#pragma once

// What an exchange file must hold before anything of it is applied: list texts that are entries
// of their lists, numbers that are numbers (with "," or "." as the decimal separator, whatever the
// computer's regional settings), and for a correction receipt its basis.
//
// The layout: eight header lines (department, payment type, tax system, receipt type, payment
// method, cash, card, advance); for a correction type (line 4 "7 - Чек коррекции прихода" … "10 -
// Чек коррекции возврата расхода") three more — line 9 the correction's type ("0 -
// Самостоятельно" or "1 - По предписанию", or its number), line 10 the day of the settlement it
// corrects ("15.01.2026" or "2026-01-15"), line 11 the order's number (needed for a correction by
// order) —; then one goods line per row.

#include "receipt/correction.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::exchange {

// The line index (0-based) of the first goods line: 11 for a correction type, else 8.
qsizetype goodsStart(const QStringList &lines);

// The correction of a file whose receipt type is a correction type (lines 9 to 11); nothing for
// any other file. Fields that do not read are left empty (contentProblems names them).
std::optional<receipt::Correction> correctionOf(const QStringList &lines);

// The list texts of the file that are no entry of their lists, one message each, in file order:
// "Строка 11: ставка НДС «20%» не из списка". Header lines 2, 4 and 5, line 3 when `sno` (it is
// applied only then), and the payment object and VAT rate of every goods line. A blank text is
// never one of them (it keeps the list's own rule for an empty line).
QStringList unknownListTexts(const QStringList &lines, bool sno);

// The numbers of the file that are no numbers, one message each: the amounts of header lines 6 to
// 8 (an empty line is 0) and every quantity and price a goods line sets ("Строка 9: количество
// «2 шт» не число"). A number has "," or "." as its decimal separator and no thousands separators.
QStringList badNumbers(const QStringList &lines);

// Every problem above, and for a correction type those of its basis (lines 9 to 11), in file order
// of the kinds: list texts, numbers, the correction.
QStringList contentProblems(const QStringList &lines, bool sno);

} // namespace zarvel::exchange
