#pragma once

#include <QString>

namespace zarvel::app {
class Desk;
}

namespace zarvel::cli {

// For the tests of the promise "every sale once": ZARVEL_KILL_AT=STEP[:N] stops the program dead
// (SIGKILL, as a power cut would) at the Nth time (1 by default) a sale reaches STEP:
// SaleRecorded, FileMoved (the exchange cycle), IntentRecorded, Printed, OutcomeRecorded (the
// print queue).
struct KillHook {
    QString step;
    int remaining = 0;
    void reached(const QString &name);
    // Watches the desk's cycle and queue (nothing when no step is set). The hook must outlive the
    // desk's use.
    void install(app::Desk &desk);
};

KillHook killHookFromEnvironment();

} // namespace zarvel::cli
