#pragma once

#include "fiscal/fiscaldriver.h"

#include <QString>
#include <functional>
#include <memory>

namespace zarvel {
class Clock;
}

namespace zarvel::test {

// The register backend of a test run. By default the tests talk to the register emulator
// directly; with ZARVEL_TEST_BACKEND=atol they talk to it through the vendor library's stand-in
// (ZARVEL_TEST_LIBFPTR, the built stand-in library) and the C-library backend, so the same test
// checks both. ctest runs the printing, report and session tests both ways.
bool onLibraryBackend();
QString standinLibrary();

// A driver on the emulator kept in `dir`, running on `clock`, through the backend of this run.
std::unique_ptr<fiscal::FiscalDriver> makeTestDriver(const QString &dir, const Clock &clock);
// The same as the session's factory: the settings' emulator folder (or `dir` when they name none)
// through the backend of this run; other settings pass unchanged.
fiscal::DriverFactory testDriverFactory(std::function<QString()> dir, const Clock &clock);
// The version the driver of this run reports.
QString testDriverVersion();
// Whether the driver's connection to the register is open.
bool isConnected(fiscal::FiscalDriver *driver);
// Points the stand-in library at `dir` and `clock` (nothing on the emulator backend).
void configureStandin(const QString &dir, const Clock *clock);

} // namespace zarvel::test
