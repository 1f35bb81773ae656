#pragma once

#include "core/backoff.h"

#include <functional>

namespace zarvel::fiscal {
class FiscalDriver;
}

namespace zarvel::printing {

struct PrintingContext;

// Unattended tries of a check of the register (nobody at the screen closes a box): a pause that
// doubles from one second up to a minute, for at most `PrintingContext::checkLimitMs` in all.
// Without `PrintingContext::pause` to wait with, three tries without a pause.
class UnattendedRetry {
public:
    explicit UnattendedRetry(const PrintingContext &ctx);
    // False when the tries are to stop; otherwise it has paused and the check may run again.
    bool again();

private:
    const PrintingContext &m_ctx;
    Backoff m_backoff;
    int m_attempts = 0;
};

// The document is made but its paper copy is not: continuePrint until it prints. The cashier at
// the screen sees each failure in a box and the loop waits for her; with nobody there (`automatic`
// read before each try) the print is tried again as UnattendedRetry says and then left to be
// continued before the next document, with a line in the session protocol.
void continuePaperCopy(fiscal::FiscalDriver &driver, const PrintingContext &ctx,
                       const std::function<bool()> &automatic);

} // namespace zarvel::printing
