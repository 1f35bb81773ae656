#pragma once

#include "fiscal/driversettings.h"

#include <QMutex>
#include <QString>

namespace zarvel::app {

// What the print queue and the register's session read of the desk's settings and check boxes,
// as one value: the queue's own thread reads a copy (QueueOptionsMirror) that the window's thread
// refreshes, never the desk's fields themselves.
struct QueueOptions {
    bool otladka = false; // "Отладка ККМ"
    bool email = false;   // electronic receipt
    QString mail;         // the buyer's address
    int retryMaxS = 60;
    int checkLimitS = 60;
    int markingCheckTimeoutS = 60;
    bool markingAllowOffline = false;
    bool autoZ = false;
    fiscal::DriverSettings driver;
    QString journalPath;
};

// A QueueOptions shared between two threads.
class QueueOptionsMirror {
public:
    QueueOptions get() const
    {
        const QMutexLocker locked(&m_lock);
        return m_options;
    }
    void set(QueueOptions options)
    {
        const QMutexLocker locked(&m_lock);
        m_options = std::move(options);
    }

private:
    mutable QMutex m_lock;
    QueueOptions m_options;
};

} // namespace zarvel::app
