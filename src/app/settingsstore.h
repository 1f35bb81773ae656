#pragma once

#include "app/settings.h"
#include "fiscal/driversettings.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace zarvel::app {

class IniFile;

// The settings file "Zarvel_simple_a.ini": the values of the window's controls, each under the
// control's own name, in the sections "system" and "session_default", and the register link's
// section "driver". Read once at start; written on command, each command writing only its own keys
// and leaving every other line of the file as it is.
namespace settings {

inline const QString kSystem = QStringLiteral("system");
inline const QString kSession = QStringLiteral("session_default");
inline const QString kDriver = QStringLiteral("driver");
inline const QString kJournal = QStringLiteral("journal");

// The limits of the spin edits. A stored value outside them is brought inside at load (and the
// cashier told), so the value shown is the value used.
struct SpinLimits {
    int min;
    int max;
};
inline constexpr SpinLimits kSeTimerLimits{1000, 10000};
inline constexpr SpinLimits kSeTimerDelayLimits{100, 10000};
inline constexpr SpinLimits kSeOtdelLimits{0, 999};

// Reads the settings file at `path` by the load rules: each control's value, the program's own
// sections (the emulator's folder and the journal where the file names none), and the messages for the cashier (a value that should be a whole number and is not,
// a spin edit's value outside its limits, lines read as Windows-1251, an unreadable file, which
// is then read as empty). Nothing is thrown.
Settings read(const QString &path, const QString &defaultEmulatorDir, const QString &defaultJournalPath);

// "Записать настройки": writes the values of every control except the cashier report's two texts;
// every other line of the file stays as it is. `beforeWrite` runs once the new values are set and
// just before the file is written. Raises zarvel::Error (and writes nothing) when a text holds a
// line break or the file cannot be read or written.
void saveOptions(const QString &path, const SavedOptions &options, const std::function<void()> &beforeWrite = {});

// "Записать в настройки" of the cashier report: its two texts only.
void saveCashReport(const QString &path, const QString &title, const QString &file);

// The "[driver]" section, with its defaults for missing or blank keys. Problems (an unknown backend,
// a password that is not a whole number) are appended to `problems`; passwords are never quoted.
fiscal::DriverSettings readDriver(const IniFile &ini, const QString &defaultEmulatorDir,
                                  QStringList *problems);

} // namespace settings
} // namespace zarvel::app
