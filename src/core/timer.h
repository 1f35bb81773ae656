#pragma once

#include <QString>
#include <functional>

namespace zarvel {

class Scheduler;

// A window timer: a name, an interval in milliseconds, an enabled flag and one handler. While
// enabled it fires every interval. Enabling a disabled timer, or changing the interval of an
// enabled one, starts the interval count anew; enabling an enabled timer changes nothing.
// Timers are created disabled.
class Timer {
public:
    Timer(Scheduler &scheduler, QString name, int intervalMs, std::function<void()> onTimeout = {});
    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    const QString &name() const { return m_name; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int interval() const { return m_interval; }
    void setInterval(int ms);
    void setHandler(std::function<void()> onTimeout) { m_onTimeout = std::move(onTimeout); }

    // Called by the scheduler when the interval has run out.
    void fire();

private:
    Scheduler &m_scheduler;
    QString m_name;
    int m_interval;
    bool m_enabled = false;
    std::function<void()> m_onTimeout;
};

// Where timers tick: QtScheduler on the event loop, VirtualScheduler on virtual time in tests.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // The timer was enabled or its interval changed: count its interval from now.
    virtual void start(Timer &timer) = 0;
    virtual void stop(Timer &timer) = 0;
    virtual void forget(Timer &timer) = 0;
    // Lets `ms` milliseconds pass before returning, while the timers keep ticking (the event loop
    // runs; on virtual time the time moves on). For the pauses of code that waits for the
    // register with nobody at the screen.
    virtual void wait(int ms) = 0;
};

} // namespace zarvel
