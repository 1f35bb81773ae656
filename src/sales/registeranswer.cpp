#include "sales/registeranswer.h"

namespace zarvel::sales {

using printing::PrintResult;
using printing::PrintStatus;

const QList<AnswerRule> &answerRules()
{
    static const QList<AnswerRule> rules = {
        // The register is not reachable now.
        {1, "LIBFPTR_ERROR_CONNECTION_DISABLED", AnswerClass::NotAvailable},
        {2, "LIBFPTR_ERROR_NO_CONNECTION", AnswerClass::NotAvailable},
        {3, "LIBFPTR_ERROR_PORT_BUSY", AnswerClass::NotAvailable},
        {4, "LIBFPTR_ERROR_PORT_NOT_AVAILABLE", AnswerClass::NotAvailable},
        {kIncorrectData, "LIBFPTR_ERROR_INCORRECT_DATA", AnswerClass::NotAvailable},
        {241, "LIBFPTR_ERROR_CONNECTION_LOST", AnswerClass::NotAvailable},
        // The register cannot print now.
        {44, "LIBFPTR_ERROR_NO_PAPER", AnswerClass::NotAvailable},
        {45, "LIBFPTR_ERROR_COVER_OPENED", AnswerClass::NotAvailable},
        {46, "LIBFPTR_ERROR_PRINTER_FAULT", AnswerClass::NotAvailable},
        {47, "LIBFPTR_ERROR_MECHANICAL_FAULT", AnswerClass::NotAvailable},
        {kShiftExpired, "LIBFPTR_ERROR_SHIFT_EXPIRED", AnswerClass::NotAvailable},
        {502, "LIBFPTR_ERROR_INTERRUPTED_BY_PREVIOUS_ERRORS", AnswerClass::NotAvailable},
        // The fiscal storage did not answer, or the closing was interrupted: nothing of the
        // receipt's content is wrong; it is settled and printed again when the register can.
        {115, "LIBFPTR_ERROR_FN_EXCHANGE", AnswerClass::NotAvailable},
        {135, "LIBFPTR_ERROR_FN_NO_TRANSPORT_CONNECTION", AnswerClass::NotAvailable},
        {177, "LIBFPTR_ERROR_CLOSE_RECEIPT_INTERRUPTED", AnswerClass::NotAvailable},
        // The marking system cannot answer now (a marked good's check under FFD 1.2).
        {402, "LIBFPTR_ERROR_MARKING_SERVER_CONNECTION", AnswerClass::NotAvailable, WaitsFor::MarkingSystem},
        {407, "LIBFPTR_ERROR_MARKING_BLOCKED", AnswerClass::NotAvailable, WaitsFor::MarkingSystem},
        {411, "LIBFPTR_ERROR_MARKING_EXCHANGE", AnswerClass::NotAvailable, WaitsFor::MarkingSystem},
        {421, "LIBFPTR_ERROR_MARKING_CHECK_TIMEOUT", AnswerClass::NotAvailable, WaitsFor::MarkingSystem},
        // The register is busy with a marking check (one left by a stopped run is reset before the
        // next receipt's checks), or one was broken off: tried again later.
        {401, "LIBFPTR_ERROR_MARKING_CHECK_RUNNING", AnswerClass::NotAvailable},
        {403, "LIBFPTR_ERROR_MARKING_CHECK_INTERRUPTED", AnswerClass::NotAvailable},
        {423, "LIBFPTR_ERROR_MARKING_CHECK_IN_PROGRESS", AnswerClass::NotAvailable},
        // The marking check's state is not what the command needs: made ready, tried once more.
        {410, "LIBFPTR_ERROR_MARKING_INVALID_STATE", AnswerClass::StateInTheWay},
        // Every other marking code refuses the sale's content: 148 tag 1162 at FFD 1.2, 228 code
        // and 1162, 244 code type, 404 status, 405 GS1, 406 marked goods not allowed, 408 table
        // full, 409 code, 412 unit, 413 FFD version, 414, 416, 420 not checked by the storage,
        // 422 not in the table.
        // The register's state is in the way.
        {81, "LIBFPTR_ERROR_DENIED_IN_CLOSED_RECEIPT", AnswerClass::StateInTheWay},
        {82, "LIBFPTR_ERROR_DENIED_IN_OPENED_RECEIPT", AnswerClass::StateInTheWay},
        // A document (a non-fiscal one too) is open, or none is: it is closed or cancelled first.
        {200, "LIBFPTR_ERROR_DENIED_IN_OPENED_DOC", AnswerClass::StateInTheWay},
        {201, "LIBFPTR_ERROR_DENIED_IN_CLOSED_DOC", AnswerClass::StateInTheWay},
        {203, "LIBFPTR_ERROR_NEED_CANCEL_DOCUMENT", AnswerClass::StateInTheWay},
    };
    return rules;
}

AnswerClass classOfCode(int code)
{
    for (const AnswerRule &rule : answerRules()) {
        if (rule.code == code)
            return rule.answerClass;
    }
    return AnswerClass::Refused;
}

WaitsFor waitsForOfCode(int code)
{
    for (const AnswerRule &rule : answerRules()) {
        if (rule.code == code)
            return rule.waitsFor;
    }
    return WaitsFor::Register;
}

Decision afterPrint(const PrintResult &result, const SaleHistory &history)
{
    switch (result.status) {
    case PrintStatus::Printed:
        return {Verdict::Printed, QString()};
    case PrintStatus::Unknown:
    case PrintStatus::Waiting:
        return {Verdict::Unknown, result.reason};
    case PrintStatus::NotPrinted:
        break;
    }
    const QString reason = result.reason.isEmpty() ? QStringLiteral("ККМ не напечатала чек") : result.reason;
    AnswerClass answer = AnswerClass::Refused;
    if (result.unavailable) {
        answer = AnswerClass::NotAvailable;
    } else if (result.errorCode != 0) {
        answer = classOfCode(result.errorCode);
        if (result.errorCode == kIncorrectData && history.incorrectDataBefore)
            answer = AnswerClass::Refused;
    }
    if (answer == AnswerClass::StateInTheWay && history.stateRetried)
        answer = AnswerClass::NotAvailable;
    if (result.errorCode == kShiftExpired && !history.stateRetried && history.autoZ)
        return {Verdict::CloseShiftFirst, reason};
    switch (answer) {
    case AnswerClass::Refused:
        return {Verdict::Failed, reason};
    case AnswerClass::NotAvailable:
        return {Verdict::Wait, reason,
                result.unavailable ? WaitsFor::Register : waitsForOfCode(result.errorCode)};
    case AnswerClass::StateInTheWay:
        break;
    }
    return {Verdict::MakeReadyAgain, reason};
}

Decision afterSettle(const PrintResult &result)
{
    if (result.otherRegister)
        return {Verdict::Held, result.reason};
    switch (result.status) {
    case PrintStatus::Printed:
        return {Verdict::Printed, QString()};
    case PrintStatus::NotPrinted:
        return {Verdict::PrintAgain, result.reason};
    case PrintStatus::Unknown:
    case PrintStatus::Waiting:
        break;
    }
    // The register refused the question for the document itself (a number it never gave out):
    // the document was not made.
    if (result.errorCode != 0 && classOfCode(result.errorCode) == AnswerClass::Refused)
        return {Verdict::PrintAgain, result.reason};
    return {Verdict::StillUnknown, result.reason};
}

Decision afterWriteOffSettle(int cancelCode, const QString &text, qint64 counterBefore, qint64 counterNow)
{
    // One still open is cancelled and printed again.
    if (cancelCode == 0)
        return {Verdict::PrintAgain, QStringLiteral("списание не было закрыто и отменено")};
    if (classOfCode(cancelCode) == AnswerClass::NotAvailable)
        return {Verdict::StillUnknown, text};
    // Nothing is open. An intent recorded before the count was kept: the write-off was closed.
    if (counterBefore < 0)
        return {Verdict::Printed, QString()};
    if (counterNow < 0)
        return {Verdict::StillUnknown, QStringLiteral("ККМ не сообщила счетчик документов")};
    if (counterNow > counterBefore)
        return {Verdict::Printed, QString()};
    return {Verdict::PrintAgain, QStringLiteral("списание не было сделано")};
}

Decision afterCashSettle(qint64 counterBefore, qint64 counterNow)
{
    if (counterBefore < 0)
        return {Verdict::Held, QStringLiteral("счетчик документов ККМ перед проведением не записан")};
    if (counterNow < 0)
        return {Verdict::StillUnknown, QStringLiteral("ККМ не сообщила счетчик документов")};
    if (counterNow > counterBefore)
        return {Verdict::Printed, QString()};
    return {Verdict::PrintAgain, QStringLiteral("не было проведено")};
}

} // namespace zarvel::sales
