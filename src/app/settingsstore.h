#pragma once

#include "fiscal/driversettings.h"

#include <QString>
#include <QStringList>

namespace zarvel::app {

class Desk;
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

// Reads every setting into the desk in the documented order. A check box set here runs its handlers
// when its state changes; lists, the radio group, spin edits and texts are set without handlers.
// A value that should be a whole number and is not gets one message naming the key and the value;
// that control keeps its design value and loading goes on. An unreadable file is reported and read
// as empty.
void load(Desk &desk);

// "Записать настройки": writes every setting except the cashier report's two texts. Raises
// zarvel::Error (and writes nothing) when a text holds a line break or the file cannot be read or
// written.
void saveOptions(Desk &desk);

// "Записать в настройки" of the cashier report: its two texts only.
void saveCashReport(Desk &desk);

// The "[driver]" section, with its defaults for missing or blank keys. Problems (an unknown backend,
// a password that is not a whole number) are appended to `problems`; passwords are never quoted.
fiscal::DriverSettings readDriver(const IniFile &ini, const QString &defaultEmulatorDir,
                                  QStringList *problems);

} // namespace settings
} // namespace zarvel::app
