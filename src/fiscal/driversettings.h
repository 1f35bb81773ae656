#pragma once

#include <QString>

namespace zarvel::fiscal {

// The "[driver]" section of the settings file: which register backend the program talks to, how
// it reaches the register and the register's passwords. The passwords are never written to a
// protocol or shown.
struct DriverSettings {
    // "emulator": the built-in register emulator; "atol": a real register through the vendor's
    // C library (see LibfptrDriver).
    QString backend = QStringLiteral("emulator");
    // The emulator's state folder (journal, paper tape, faults file). Empty means the default,
    // a folder "register" in the user's application data folder.
    QString emulatorDir;
    // The register's factory values for its access and administrator passwords.
    int accessPassword = 0;
    int userPassword = 30;

    // The vendor's library ("atol"): a file or the folder holding it; empty means the usual places.
    QString library;
    // The register model; 500 lets the library find it out.
    int model = 500;
    // How the register is connected: "usb", "com" or "tcpip".
    QString port = QStringLiteral("usb");
    // COM: the device ("COM3", "/dev/ttyACM0", or the port number) and its baud rate.
    QString comFile;
    int baudRate = 115200;
    // TCP/IP: the register's address and port.
    QString ipAddress;
    int ipPort = 5555;
};

} // namespace zarvel::fiscal
