#include "core/qtscheduler.h"

#include <QTimer>

namespace zarvel {

void QtScheduler::start(Timer &timer)
{
    QTimer *&qt = m_timers[&timer];
    if (!qt) {
        qt = new QTimer(this);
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

} // namespace zarvel
