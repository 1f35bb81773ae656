#pragma once

#include <QList>
#include <QString>

namespace zarvel::sales {

// What a refusal of the register means for a sale waiting to print.
enum class Outcome {
    Refused,       // refused for the content of the document: the sale fails for good
    NotAvailable,  // the register cannot be reached or cannot print now: the sale waits
    StateInTheWay, // the register's state is in the way (a receipt open): make it ready, go on
};

// One row of the table: the vendor driver's error code (what get_error_code() returns), its
// name, and what it means for the sale.
struct OutcomeRule {
    int code;
    const char *name;
    Outcome outcome;
};

// The one table of the codes that do not mean "refused for the content". Every code not in it,
// the vendor's unknown codes included, counts as refused: a sale is never retried on a guess.
// INCORRECT_DATA (5) comes from the link layer as well as from bad data: the queue takes it as
// "not available" the first time and as a refusal when it repeats on the same sale.
const QList<OutcomeRule> &outcomeRules();
Outcome outcomeOfCode(int code);
constexpr int kIncorrectData = 5;

} // namespace zarvel::sales
