#include "main/cli/killhook.h"

#include "app/desk.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace zarvel::cli {

void KillHook::reached(const QString &name)
{
    if (remaining <= 0 || name != step)
        return;
    if (--remaining == 0) {
        std::fflush(nullptr);
#ifdef SIGKILL
        std::raise(SIGKILL);
#else
        std::_Exit(137); // no SIGKILL here: gone at once all the same, nothing cleaned up
#endif
    }
}

void KillHook::install(app::Desk &d)
{
    if (remaining <= 0)
        return;
    d.cycle().onStep = [this](exchange::CycleStep s) { reached(exchange::cycleStepName(s)); };
    d.queue().setOnStep([this](sales::QueueStep s, const sales::Sale &) { reached(sales::queueStepName(s)); });
}

KillHook killHookFromEnvironment()
{
    KillHook hook;
    const QString setting = qEnvironmentVariable("ZARVEL_KILL_AT");
    if (setting.isEmpty())
        return hook;
    hook.step = setting.section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    const int n = setting.section(QLatin1Char(':'), 1, 1).toInt(&ok);
    hook.remaining = ok && n > 0 ? n : 1;
    return hook;
}

} // namespace zarvel::cli
