#include "core/qtscheduler.h"

#include <QEventLoop>
#include <QTimer>

namespace zarvel {

void QtScheduler::start(Timer &timer)
{
    QTimer *&qt = m_timers[&timer];
    if (!qt) {
        qt = new QTimer(this);
        // The configured intervals, not up to 5 % later (the default coarse timers): the
        // automatic cycle's delays add up per sale.
        qt->setTimerType(Qt::PreciseTimer);
        Timer *t = &timer;
        connect(qt, &QTimer::timeout, this, [t] { t->fire(); });
    }
    qt->start(timer.interval());
}

void QtScheduler::stop(Timer &timer)
{
    if (QTimer *qt = m_timers.value(&timer))
        qt->stop();
}

void QtScheduler::forget(Timer &timer)
{
    if (QTimer *qt = m_timers.take(&timer))
        delete qt;
}

void QtScheduler::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(qMax(0, ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace zarvel
