#pragma once

#include <QString>

namespace zarvel::fiscal {

// The "[driver]" section of the settings file: which register backend the program talks to and
// the register's passwords. The passwords are never written to a protocol or shown.
struct DriverSettings {
    // "emulator" is the only backend for now: the built-in register emulator.
    QString backend = QStringLiteral("emulator");
    // The emulator's state folder (journal, paper tape, faults file). Empty means the default,
    // a folder "register" in the user's application data folder.
    QString emulatorDir;
    // The register's factory values for its access and administrator passwords.
    int accessPassword = 0;
    int userPassword = 30;
};

} // namespace zarvel::fiscal
