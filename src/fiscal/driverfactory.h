#pragma once

#include "fiscal/fiscaldriver.h"

namespace zarvel {
class Clock;
}

namespace zarvel::fiscal {

// The emulator's state folder when the settings name none: "register" in the user's application
// data folder.
QString defaultEmulatorDir();

// Creates the driver object the "[driver]" settings choose: "emulator" (the default) or "atol", a
// real register through the vendor's C library. Throws DriverError when it cannot be created (an
// unknown backend, a state folder that cannot be made, a library that cannot be loaded).
std::unique_ptr<FiscalDriver> createDriver(const DriverSettings &settings, const Clock &clock);

// createDriver as a factory for the driver session.
DriverFactory driverFactory(const Clock &clock);

} // namespace zarvel::fiscal
