#pragma once

#include "fiscal/driversettings.h"
#include "fiscal/fiscaldriver.h"

#include <functional>
#include <memory>

namespace zarvel {
class Dialogs;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::fiscal {

// The session with the register: every command that talks to it starts one (`driverinitial`),
// most end it (`disconnect_kkm`). It holds the one driver object of the program.
class DriverSession {
public:
    struct Dependencies {
        DriverFactory factory;
        // The "[driver]" settings, read at every session start.
        std::function<DriverSettings()> settings;
        Protocols &protocols;
        Dialogs &dialogs;
        // "Отладка ККМ": a message box with the status after the status request.
        std::function<bool()> chbx_otladka;
        // The automatic print timer, disabled when the register cannot be reached; may be null.
        Timer *timerPrintcheck = nullptr;
    };

    explicit DriverSession(Dependencies deps);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // Creates the driver object, applies the passwords, opens the connection and requests the
    // status. True when the connection is open. Never throws: what went wrong goes to the protocols
    // (and, when no driver object could be had at all, to a message box).
    bool driverinitial();
    // Writes the driver's answer to the operations protocol when `code` is not 0.
    void AnswerDriver(int code);
    // Closes the connection and releases the driver object; nothing when there is none. A failing
    // close() is logged and thrown on (DriverError); the object then stays.
    void disconnect_kkm();

    // The current driver object (null before the first session start, after the session end, and
    // after a session start that failed half-way and released it), for the printing code and the
    // service commands: no call ever reaches a released object.
    FiscalDriver *driver() const { return m_released ? nullptr : m_driver.get(); }
    // Why the last session start failed half-way (a failure inside the driver component after the
    // object was created; the object was released), as the cashier is to read it; empty when the
    // last start did not fail so, or when the session start has told the cashier itself.
    const QString &startFailure() const { return m_startFailure; }

private:
    void dropOldDriver();
    // Closes and releases the driver object (only releases one that was freed after a failure). A
    // failing close() is logged as `failureLine` + the reason and thrown on; the object then stays.
    void closeDriver(const QString &failureLine);

    Dependencies m_deps;
    std::unique_ptr<FiscalDriver> m_driver;
    bool m_released = false; // free() was sent to m_driver after a failure
    QString m_startFailure;
};

} // namespace zarvel::fiscal
