#pragma once

#include "sales/queue.h"

#include <QObject>
#include <optional>

namespace zarvel::health {

// What the queue read of the register last, kept for the health checks, the metrics and the
// window's warnings: a scrape or a render never asks the register. The desk refreshes it on a
// timer between the queue's passes (PrintQueue::readRegister); the reading carries its time.
class RegisterWatch : public QObject {
    Q_OBJECT
public:
    explicit RegisterWatch(sales::Queue &queue, QObject *parent = nullptr);

    // Reads the register through the queue now. False while a pass runs: the last reading stays.
    bool refresh();
    // Keeps `info` as the last reading (refresh's own step; tests give readings this way).
    void take(const sales::RegisterInfo &info);
    // The last reading; nothing before the first.
    const std::optional<sales::RegisterInfo> &last() const { return m_last; }

signals:
    void changed();

private:
    sales::Queue &m_queue;
    std::optional<sales::RegisterInfo> m_last;
};

} // namespace zarvel::health
