#include "core/timer.h"

namespace zarvel {

Timer::Timer(Scheduler &scheduler, QString name, int intervalMs, std::function<void()> onTimeout)
    : m_scheduler(scheduler), m_name(std::move(name)), m_interval(intervalMs), m_onTimeout(std::move(onTimeout))
{
}

Timer::~Timer()
{
    m_scheduler.forget(*this);
}

void Timer::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    if (on)
        m_scheduler.start(*this);
    else
        m_scheduler.stop(*this);
}

void Timer::setInterval(int ms)
{
    if (ms == m_interval)
        return;
    m_interval = ms;
    if (m_enabled)
        m_scheduler.start(*this);
}

void Timer::fire()
{
    if (m_enabled && m_onTimeout)
        m_onTimeout();
}

} // namespace zarvel
