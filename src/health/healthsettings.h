#pragma once

namespace zarvel::health {

// `[health]` of the settings file: when the checks warn.
struct HealthSettings {
    int ofdWarnDays = 3;       // `ofd_warn_days=`: a document not sent to the operator for this many days
    int storageWarnDays = 30;  // `storage_warn_days=`: the fiscal storage has fewer days left
    int shiftWarnHours = 23;   // `shift_warn_hours=`: the shift has been open longer
    int queueWarnMinutes = 10; // `queue_warn_minutes=`: a sale has waited for the register longer
    int readEveryS = 60;       // `read_every_s=`: how often the register's state is read between passes
};

} // namespace zarvel::health
