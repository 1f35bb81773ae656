#include "exchange/filesettling.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

namespace zarvel::exchange {

bool heldByWriter(const QString &)
{
    // POSIX has no mandatory sharing modes: the settle time alone tells a file being written.
    return false;
}

} // namespace zarvel::exchange

#endif
