#pragma once

#include "core/clock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

namespace zarvel::test {

// The computer's clock, with a register's print time that the test lets pass: while the gate is
// closed, hold() (the emulator printing a document) waits until the test opens it. No time is
// slept: the test decides when the print ends. Safe on any thread.
class GatedClock final : public Clock {
public:
    GatedClock() { m_started.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_started.elapsed(); }
    void hold(qint64) const override
    {
        QMutexLocker locked(&m_lock);
        ++m_holding;
        while (m_closed)
            m_opened.wait(&m_lock);
        --m_holding;
    }
    void close()
    {
        const QMutexLocker locked(&m_lock);
        m_closed = true;
    }
    void open()
    {
        const QMutexLocker locked(&m_lock);
        m_closed = false;
        m_opened.wakeAll();
    }
    // A print waits at the gate now.
    bool holding() const
    {
        const QMutexLocker locked(&m_lock);
        return m_holding > 0;
    }

private:
    QElapsedTimer m_started;
    mutable QMutex m_lock;
    mutable QWaitCondition m_opened;
    mutable int m_holding = 0;
    bool m_closed = false;
};

} // namespace zarvel::test
