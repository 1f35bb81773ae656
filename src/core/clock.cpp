#include "core/clock.h"

#include <QElapsedTimer>
#include <QThread>

namespace zarvel {

qint64 SystemClock::monotonicMs() const
{
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

void SystemClock::hold(qint64 ms) const
{
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace zarvel
