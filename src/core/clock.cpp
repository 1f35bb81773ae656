#include "core/clock.h"

namespace zarvel {

SystemClock &SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace zarvel
