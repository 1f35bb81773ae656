#pragma once

// What makes a receipt a correction receipt beside its type ("7 - Чек коррекции прихода" … "10 -
// Чек коррекции возврата расхода"): how it was decided (tag 1173) and the basis of the correction
// (tag 1174: the date of the settlement it corrects, tag 1178, and the number of the tax
// authority's order, tag 1179).

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::receipt {

struct Correction {
    int type = 0;        // tag 1173: kSelfCorrection or kOrderedCorrection
    QDate date;          // tag 1178: the day of the settlement being corrected
    QString orderNumber; // tag 1179: the order's number (empty for a correction of one's own)

    friend bool operator==(const Correction &, const Correction &) = default;
};

inline constexpr int kSelfCorrection = 0;    // "0 - Самостоятельно"
inline constexpr int kOrderedCorrection = 1; // "1 - По предписанию"

// The texts of the correction types, by tag 1173's value.
const QStringList &correctionTypeEntries();
// The value of tag 1173 for an entry's text (after trimming) or its number ("1"); nothing else.
std::optional<int> correctionTypeOf(const QString &text);
// A day as written in exchange files and the API: "15.01.2026" or "2026-01-15"; nothing for any
// other text or a day that does not exist.
std::optional<QDate> correctionDateOf(const QString &text);
// The day as the exchange file writes it: "15.01.2026".
QString correctionDateText(const QDate &date);

// What keeps a correction from being sent (empty when it may be): a missing day, an order's
// number missing for a correction by order, a number longer than the register takes.
QStringList correctionProblems(const Correction &c);

// The receipt types of corrections, by the texts of cb_type_check.
bool isCorrectionTypeText(const QString &receiptType);

} // namespace zarvel::receipt
