#include "printing/unattendedretry.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printingcontext.h"

namespace zarvel::printing {

namespace {

// Without a pause to wait with, after this many tries the outcome is left to be settled.
constexpr int kUnattendedAttempts = 3;
// The first pause between unattended tries, and the longest.
constexpr qint64 kFirstPauseMs = 1000;
constexpr qint64 kLongestPauseMs = 60000;

} // namespace

UnattendedRetry::UnattendedRetry(const PrintingContext &ctx)
    : m_ctx(ctx), m_backoff(kFirstPauseMs, kLongestPauseMs, ctx.checkLimitMs ? ctx.checkLimitMs() : 0)
{
}

bool UnattendedRetry::again()
{
    if (!m_ctx.pause)
        return ++m_attempts < kUnattendedAttempts;
    if (m_backoff.usedUp())
        return false;
    m_ctx.pause(int(m_backoff.next()));
    return true;
}

void continuePaperCopy(fiscal::FiscalDriver &driver, const PrintingContext &ctx,
                       const std::function<bool()> &automatic)
{
    UnattendedRetry retry(ctx);
    while (driver.continuePrint() < 0) {
        const QString text = QStringLiteral("Не удалось напечатать документ (Ошибка \"") +
                             driver.errorDescription() +
                             QStringLiteral("\"). Устраните неполадку и повторите.");
        if (!automatic()) {
            ctx.dialogs.showMessage(text);
            continue;
        }
        if (!retry.again()) {
            ctx.protocols.session(text);
            break;
        }
    }
}

} // namespace zarvel::printing
