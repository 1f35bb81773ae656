#pragma once

#include <QDateTime>

namespace zarvel {

// The program's clocks: the local wall clock, for what is written down (time stamps, days,
// names), and a monotonic one, for every wait and every "how long since": a wall clock set back or
// forward never stretches or cuts a wait. Tests use ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds on a clock that only moves forward, from a start of its own.
    virtual qint64 monotonicMs() const = 0;
    // The calling thread is held `ms` milliseconds, as by a device that takes its time (a
    // register printing a document): the system clock sleeps; a manual clock moves on by that
    // much at once, as if the thread had been held, so that a test sees the time pass without
    // waiting (its timers due meanwhile fire late, as they would).
    virtual void hold(qint64 ms) const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override;
    void hold(qint64 ms) const override;
    static SystemClock &instance();
};

// Time that moves only when told: advanceMs moves both clocks (time passing); set changes the wall
// clock alone (somebody sets the computer's clock).
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2021, 3, 15), QTime(14, 5, 9, 123)))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    void hold(qint64 ms) const override
    {
        m_now = m_now.addMSecs(ms);
        m_monotonicMs += ms;
        m_heldMs += ms;
    }
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonicMs += ms;
    }
    // The time the thread was held (hold) in all.
    qint64 heldMs() const { return m_heldMs; }

private:
    // Moved by hold() too: the time a held thread lets pass.
    mutable QDateTime m_now;
    mutable qint64 m_monotonicMs = 0;
    mutable qint64 m_heldMs = 0;
};

} // namespace zarvel
