#include "health/registerwatch.h"

namespace zarvel::health {

RegisterWatch::RegisterWatch(sales::Queue &queue, QObject *parent) : QObject(parent), m_queue(queue) {}

bool RegisterWatch::refresh()
{
    const std::optional<sales::RegisterInfo> info = m_queue.readRegister();
    if (!info)
        return false;
    take(*info);
    return true;
}

void RegisterWatch::take(const sales::RegisterInfo &info)
{
    m_last = info;
    emit changed();
}

} // namespace zarvel::health
