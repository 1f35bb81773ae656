// The register emulator's reports (the X report, the shift closing, the copy of the last document
// and the others) and its non-fiscal documents.

#include "fiscal/registeremulator.h"

#include "core/clock.h"
#include "fiscal/papertape.h"

namespace zarvel::fiscal {

namespace {

constexpr int kMaxLines = 10000;
constexpr qsizetype kMaxTextBytes = 128;

} // namespace

int RegisterEmulator::report()
{
    Command command(*this, "report");
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr::LIBFPTR_RT_X,
                                  Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS, true, &type))
        return r;
    if (int r = needNoDocument())
        return r;
    if (int r = needPrinter())
        return r;
    m_clock.hold(m_faults.printDelayMs); // the register prints (print-delay)
    EmulatorState next = m_state;
    EmulatedDocument doc;
    doc.kind = DocumentKind::Report;
    doc.reportType = *type;
    doc.closed = true;
    doc.time = m_clock.now();
    doc.shift = next.shiftOpen ? next.shiftNumber : 0;
    if (*type == Libfptr::LIBFPTR_RT_CLOSE_SHIFT)
        return closeShift(std::move(next), std::move(doc));
    if (*type == Libfptr::LIBFPTR_RT_LAST_DOCUMENT && !next.lastFiscalDocument())
        return refuse(NoDocument, QStringLiteral("Нет документа для повтора"));
    // Other reports are not fiscal documents: they take no fiscal document number.
    doc.sequence = ++next.lastSequence;
    const QString printed = tape::report(next, doc);
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

// The shift opened on its own (a receipt or cash movement opens a closed one by itself).
int RegisterEmulator::openShift()
{
    Command command(*this, "openShift");
    if (int r = needConnection())
        return r;
    if (int r = needNoDocument())
        return r;
    if (int r = needPrinter())
        return r;
    if (m_state.shiftOpen)
        return refuse(ShiftOpen, QStringLiteral("Смена открыта - операция невозможна"));
    m_clock.hold(m_faults.printDelayMs); // the register prints (print-delay)
    EmulatorState next = m_state;
    QList<EmulatedDocument> made;
    QString printed;
    int sequence = 0;
    openShiftIn(next, m_clock.now(), made, &printed, &sequence);
    return commit(std::move(next), made, printed, sequence);
}

int RegisterEmulator::closeShift(EmulatorState next, EmulatedDocument doc)
{
    if (!next.shiftOpen)
        return refuse(ShiftClosed, QStringLiteral("Смена закрыта - операция невозможна"));
    doc.sequence = ++next.lastSequence;
    signFiscal(next, doc);
    const QString printed = tape::report(next, doc);
    next.shiftOpen = false;
    // Closing the shift sends what the fiscal data operator has not yet received.
    next.unsentCount = 0;
    next.firstUnsentNumber = 0;
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

int RegisterEmulator::beginNonfiscalDocument()
{
    Command command(*this, "beginNonfiscalDocument");
    if (int r = needConnection())
        return r;
    if (int r = needNoDocument())
        return r;
    if (int r = needPrinter())
        return r;
    EmulatorState next = m_state;
    EmulatedDocument doc;
    doc.kind = DocumentKind::Nonfiscal;
    doc.time = m_clock.now();
    doc.shift = next.shiftOpen ? next.shiftNumber : 0;
    next.openDocument = doc;
    return commit(std::move(next));
}

int RegisterEmulator::printText()
{
    Command command(*this, "printText");
    if (int r = needNonfiscal())
        return r;
    std::optional<QString> text;
    if (int r = m_params.text(Libfptr::LIBFPTR_PARAM_TEXT, false, &text))
        return r;
    if (text && text->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Строка длиннее 128 байт"));
    if (m_state.openDocument->lines.size() >= kMaxLines)
        return refuse(TooLong, QStringLiteral("Слишком много строк в документе"));
    EmulatorState next = m_state;
    next.openDocument->lines.append(text.value_or(QString()));
    return commit(std::move(next));
}

int RegisterEmulator::endNonfiscalDocument()
{
    Command command(*this, "endNonfiscalDocument");
    if (int r = needNonfiscal())
        return r;
    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.closed = true;
    const QString printed = tape::nonfiscal(next, doc);
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

} // namespace zarvel::fiscal
