#include "core/virtualscheduler.h"

namespace zarvel {

void VirtualScheduler::start(Timer &timer)
{
    stop(timer);
    const Key key{m_now + qMax(1, timer.interval()), m_sequence++};
    m_due[key] = &timer;
    m_keys[&timer] = key;
}

void VirtualScheduler::stop(Timer &timer)
{
    auto it = m_keys.find(&timer);
    if (it == m_keys.end())
        return;
    m_due.erase(it->second);
    m_keys.erase(it);
}

void VirtualScheduler::forget(Timer &timer)
{
    stop(timer);
}

bool VirtualScheduler::fireNext()
{
    if (m_due.empty())
        return false;
    auto it = m_due.begin();
    Timer *timer = it->second;
    m_clock.advanceMs(it->first.first - m_now);
    m_now = it->first.first;
    // Re-arm before firing: the handler may stop it or change the interval.
    start(*timer);
    timer->fire();
    return true;
}

int VirtualScheduler::advance(qint64 ms)
{
    const qint64 end = m_now + ms;
    int fired = 0;
    while (!m_due.empty() && m_due.begin()->first.first <= end) {
        fireNext();
        ++fired;
    }
    m_clock.advanceMs(end - m_now);
    m_now = end;
    return fired;
}

} // namespace zarvel
