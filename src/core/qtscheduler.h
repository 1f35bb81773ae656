#pragma once

#include "core/timer.h"

#include <QHash>
#include <QObject>

class QTimer;

namespace zarvel {

// Timers on the Qt event loop, one QTimer each.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    using QObject::QObject;
    void start(Timer &timer) override;
    void stop(Timer &timer) override;
    void forget(Timer &timer) override;
    void wait(int ms) override;

private:
    QHash<Timer *, QTimer *> m_timers;
};

} // namespace zarvel
