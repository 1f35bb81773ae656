#pragma once

#include "core/clock.h"
#include "core/timer.h"

#include <map>
#include <utility>

namespace zarvel {

// Timers on virtual time: nothing fires until a test advances the time. The scheduler's clock
// moves with it, so time stamps written by handlers follow the virtual time.
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(ManualClock &clock) : m_clock(clock) {}

    void start(Timer &timer) override;
    void stop(Timer &timer) override;
    void forget(Timer &timer) override;
    // The time moves on by `ms` (due timers fire), as advance() does.
    void wait(int ms) override { advance(ms); }

    // Moves the time forward by `ms`, firing every due timer in time order (timers started at
    // the same moment fire in the order they were started). Returns how many fired.
    int advance(qint64 ms);
    // Fires the next due timer, moving the time to it. Returns false when no timer is enabled.
    bool fireNext();
    qint64 elapsedMs() const { return m_now; }

private:
    using Key = std::pair<qint64, quint64>; // due time, start sequence
    ManualClock &m_clock;
    qint64 m_now = 0;
    quint64 m_sequence = 0;
    std::map<Key, Timer *> m_due;
    std::map<Timer *, Key> m_keys;
};

} // namespace zarvel
