// The register emulator's cash in and cash out: "ВНЕСЕНИЕ" and "ВЫПЛАТА", documents of the register
// that are no fiscal documents.

#include "fiscal/registeremulator.h"

#include "core/clock.h"
#include "fiscal/papertape.h"

namespace zarvel::fiscal {

int RegisterEmulator::cashIncome()
{
    return cashDocument(DocumentKind::CashIncome, "cashIncome");
}

int RegisterEmulator::cashOutcome()
{
    return cashDocument(DocumentKind::CashOutcome, "cashOutcome");
}

int RegisterEmulator::cashDocument(DocumentKind kind, const char *operation)
{
    Command command(*this, operation);
    if (int r = needConnection())
        return r;
    if (int r = needNoDocument())
        return r;
    if (int r = needPrinter())
        return r;
    std::optional<Amount> sum;
    if (int r = readSum(Libfptr::LIBFPTR_PARAM_SUM, &sum))
        return r;
    if (sum->units() == 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_SUM, QStringLiteral("сумма должна быть больше нуля"));
    if (sum->units() % (Amount::kScale / 100) != 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_SUM, QStringLiteral("сумма точнее копейки"));
    if (shiftExpired())
        return refuseExpired();

    EmulatorState next = m_state;
    QList<EmulatedDocument> made;
    const QDateTime now = m_clock.now();
    if (!next.shiftOpen) {
        // The shift's opening report is printed first, as a document of its own.
        QString opening;
        int openingSequence = 0;
        openShiftIn(next, now, made, &opening, &openingSequence);
        next.pendingTape.append(opening);
        next.pendingNumbers.append(openingSequence);
    }
    EmulatedDocument doc;
    doc.kind = kind;
    doc.closed = true;
    doc.time = now;
    doc.shift = next.shiftNumber;
    doc.total = *sum;
    doc.sequence = ++next.lastSequence;
    const QString printed = tape::cashDocument(next, doc);
    made.append(doc);
    return commit(std::move(next), std::move(made), printed, doc.sequence);
}

} // namespace zarvel::fiscal
