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
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override;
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
    void set(const QDateTime &t) { m_now = t; }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonicMs += ms;
    }

private:
    QDateTime m_now;
    qint64 m_monotonicMs = 0;
};

} // namespace zarvel
