// The console's control events (Ctrl+C, Ctrl+Break, close, logoff, shutdown) to the event loop.
// Windows calls the handler on a thread of its own and ends the process when it returns from a
// close, logoff or shutdown event, so the handler waits (a few seconds at most) for the orderly
// stop to be over.
#include "core/stopsignals.h"

#ifdef Q_OS_WIN

#include <QMetaObject>
#include <windows.h>

namespace zarvel {

namespace {

StopSignals *g_instance = nullptr;
HANDLE g_stopped = nullptr;
LONG g_calls = 0;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (InterlockedIncrement(&g_calls) > 1 && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        return FALSE; // a second Ctrl+C: the system's own handling ends the program at once
    const QString what = event == CTRL_C_EVENT       ? QStringLiteral("Ctrl+C")
                         : event == CTRL_BREAK_EVENT ? QStringLiteral("Ctrl+Break")
                                                     : QStringLiteral("закрытие консоли");
    QMetaObject::invokeMethod(g_instance, [what] { emit g_instance->requested(what); }, Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_stopped, 4500);
    return TRUE;
}

} // namespace

struct StopSignals::Platform {};

StopSignals::StopSignals(QObject *parent) : QObject(parent)
{
    g_instance = this;
    g_stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    if (g_stopped)
        SetEvent(g_stopped); // the handler may return: the program has stopped in order
    g_instance = nullptr;
}

} // namespace zarvel

#endif
