#pragma once

#include "printing/printresult.h"

#include <QList>
#include <QString>

namespace zarvel::sales {

// What the register's answer means for a sale: the one table of the vendor driver's error codes
// (what get_error_code() returns) and the decisions the print queue takes from an answer. Pure:
// nothing here talks to the register or the journal, so the rules can be read and tested against
// the driver's sheet on their own.

// What a refusal of the register means for a sale waiting to print.
enum class AnswerClass {
    Refused,       // refused for the content of the document: the sale fails for good
    NotAvailable,  // the register cannot be reached or cannot print now: the sale waits
    StateInTheWay, // the register's state is in the way (a receipt open): make it ready, go on
};

// Who the sale waits for on a NotAvailable answer: the register, or the marking system behind it.
enum class WaitsFor { Register, MarkingSystem };

// One row of the table: the code, the vendor's name for it, what it means for the sale, and who a
// sale it stops waits for.
struct AnswerRule {
    int code;
    const char *name;
    AnswerClass answerClass;
    WaitsFor waitsFor = WaitsFor::Register;
};

// The codes that do not mean "refused for the content". Every code not in the table, the vendor's
// unknown codes included, counts as refused: a sale is never retried on a guess.
// INCORRECT_DATA (5) comes from the link layer as well as from bad data: the queue takes it as
// "not available" the first time and as a refusal when it repeats on the same sale.
const QList<AnswerRule> &answerRules();
AnswerClass classOfCode(int code);
// Whom a sale stopped with `code` waits for (the register for a code not in the table).
WaitsFor waitsForOfCode(int code);
constexpr int kIncorrectData = 5;
constexpr int kShiftExpired = 68; // LIBFPTR_ERROR_SHIFT_EXPIRED
// A document is open that the status request may not tell of (a non-fiscal one): 82, 200, 203.
inline bool documentInTheWay(int code)
{
    return code == 82 || code == 200 || code == 203;
}

// What becomes of a sale after the register answered.
enum class Verdict {
    Printed,         // the register made the document: the sale is done
    PrintAgain,      // settled: the register did not make it; it is printed again now
    Wait,            // not printed, the register cannot be used now: back in line, the queue waits
    MakeReadyAgain,  // the register's state was in the way: made ready, the same sale once more
    CloseShiftFirst, // refused for the shift's age: the Z report first, then the same sale
    Failed,          // refused for its content: failed for good
    Unknown,         // sent, the outcome was lost: settled by reading the document back first
    StillUnknown,    // settling could not tell: nothing is printed until it can
    Held,            // sent to a register or storage replaced since: held for the cashier
};

struct Decision {
    Verdict verdict = Verdict::Wait;
    QString reason; // as the cashier reads it
    WaitsFor waitsFor = WaitsFor::Register; // Wait: the register, or the marking system
};

// What the queue knows of the sale beside the register's answer.
struct SaleHistory {
    bool incorrectDataBefore = false; // this sale had INCORRECT_DATA once already
    bool stateRetried = false;        // the register was made ready for it once already
    bool autoZ = false;               // `[shift] auto_z=` applies to this sale's source
};

// After the sale was printed (PrintFR or the write-off).
Decision afterPrint(const printing::PrintResult &result, const SaleHistory &history);
// After a sale whose outcome was lost was read back (the fiscal receipt's settling).
Decision afterSettle(const printing::PrintResult &result);
// The write-off has no fiscal number: its intent records the register's count of documents just
// before it was begun. Settling it cancels what is open (`cancelCode`, the vendor's code of
// cancelReceipt(): 0 when a document was open and is cancelled; `text` the register's words), then
// compares the count now (`counterNow`, -1 when the register did not tell it) with the count
// before (`counterBefore`, -1 for an intent recorded before counts were kept).
Decision afterWriteOffSettle(int cancelCode, const QString &text, qint64 counterBefore, qint64 counterNow);
// Cash in and cash out have no fiscal number either, and leave no document open: their intent
// records the register's count of documents just before the command (`counterBefore`, -1 when not
// recorded: held for the cashier); the count now (`counterNow`, -1 when the register did not tell
// it) past that one means it was made, the same count that it was not.
Decision afterCashSettle(qint64 counterBefore, qint64 counterNow);

} // namespace zarvel::sales
