#include "printing/writeoff.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "printing/nonfiscaldocument.h"
#include "printing/printingcontext.h"
#include "printing/printlog.h"
#include "printing/unattendedretry.h"
#include "printing/utf8cut.h"

namespace zarvel::printing {

using fiscal::Libfptr;

namespace {

class WriteOffPrint {
public:
    WriteOffPrint(PrintingContext &ctx, const NonfiscalDocument &document)
        : m_ctx(ctx), m_document(document), m_log(ctx), m_automatic(m_log.automatic())
    {
    }

    PrintResult print()
    {
        fiscal::FiscalDriver *driver = m_ctx.session.driver();
        if (!driver) {
            PrintResult r = stop(QStringLiteral("нет связи с ККМ."), false);
            r.unavailable = true;
            return r;
        }
        PrintIntent intent;
        intent.writeOff = true;
        // The write-off has no fiscal number: whether it was made is told by the register's count
        // of documents, read now, before it is begun.
        intent.documentCounter = queryDocumentCounter(*driver);
        if (intent.documentCounter < 0) {
            PrintResult r = stop(QStringLiteral("ККМ не сообщила счетчик документов."), false);
            r.unavailable = true;
            return r;
        }
        if (m_ctx.beforeOpen && !m_ctx.beforeOpen(intent))
            return stop(QStringLiteral("документ не записан в журнал перед печатью."), false);
        bool begun = false;
        try {
            if (std::optional<PrintResult> stopped = send(*driver, &begun))
                return *stopped;
        } catch (const zarvel::Error &e) {
            PrintResult r =
                stop(QStringLiteral("сбой драйвера ККМ (") + e.message() + QStringLiteral(")."), begun);
            r.unavailable = !begun;
            return r;
        }
        m_ctx.dialogs.processEvents();
        PrintResult r;
        r.status = PrintStatus::Printed;
        return r;
    }

private:
    // The document sent and its closing checked; nothing when the register closed it.
    std::optional<PrintResult> send(fiscal::FiscalDriver &driver, bool *begun)
    {
        if (const int opened = driver.beginNonfiscalDocument(); opened != 0)
            return stop(QStringLiteral("ККМ не открыла документ (") + driver.errorDescription() +
                            QStringLiteral(")."),
                        false, -opened);
        *begun = true;
        for (int i = 1; i < m_document.RowCount(); ++i) {
            driver.setParam(Libfptr::LIBFPTR_PARAM_TEXT, cutUtf8(m_document.cell(i).trimmed()));
            driver.printText();
        }
        const int ended = driver.endNonfiscalDocument();
        const QString endWhy = driver.errorDescription();
        if (driver.checkDocumentClosed() < 0)
            return stop(QStringLiteral("ККМ не ответила на проверку документа (") +
                            driver.errorDescription() + QStringLiteral(")."),
                        true);
        if (!driver.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
            return stop(QStringLiteral("ККМ не закрыла документ (") + (ended != 0 ? endWhy : QString()) +
                            QStringLiteral(")."),
                        true, ended < 0 ? -ended : 0);
        if (!driver.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED))
            continuePaperCopy(driver, m_ctx, [this] { return m_automatic; });
        return std::nullopt;
    }

    // The write-off did not print: Unknown once the document was begun, else NotPrinted.
    PrintResult stop(const QString &why, bool begun, int code = 0)
    {
        const QString text = QStringLiteral("Списание не напечатано: ") + why;
        m_log.report(text, !m_automatic);
        PrintResult r = begun ? unknownResult(text, 0) : notPrintedResult(text, 0, code);
        r.errorCode = code;
        return r;
    }

    PrintingContext &m_ctx;
    const NonfiscalDocument &m_document;
    PrintLog m_log;
    const bool m_automatic; // read once, when the print starts
};

} // namespace

PrintResult printWriteOffDocument(PrintingContext &ctx, const NonfiscalDocument &document)
{
    return WriteOffPrint(ctx, document).print();
}

} // namespace zarvel::printing
