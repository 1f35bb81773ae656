#include "printing/printlog.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printingcontext.h"

namespace zarvel::printing {

QString quoted(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

void PrintLog::line(const QString &text) const
{
    m_ctx.protocols.session(text);
}

void PrintLog::message(const QString &text) const
{
    m_ctx.dialogs.showMessage(text);
}

void PrintLog::debug(const QString &text) const
{
    if (otladka())
        message(text + m_driver->errorDescription());
}

void PrintLog::report(const QString &text, bool show) const
{
    line(text);
    m_ctx.protocols.writelogAlways(text);
    if (show)
        message(text);
}

bool PrintLog::automatic() const
{
    return m_ctx.chbx_auto && m_ctx.chbx_auto();
}

bool PrintLog::otladka() const
{
    return m_ctx.chbx_otladka && m_ctx.chbx_otladka();
}

} // namespace zarvel::printing
