#pragma once

#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/qtscheduler.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel::cli {

// The application model of the window without the window: the settings file of the working folder
// ("Zarvel_simple_a.ini"), the system clock, timers on the event loop.
struct HeadlessDesk {
    HeadlessDialogs dialogs; // messages collected, everything that asks cancelled
    QtScheduler scheduler;
    std::unique_ptr<app::Desk> desk;

    // `separator`: the system's decimal separator (the locale's when not given); `queueOn`: where
    // the print queue talks to the register (its own thread for a command that serves requests).
    explicit HeadlessDesk(std::optional<QChar> separator = std::nullopt,
                          app::Desk::QueueOn queueOn = app::Desk::QueueOn::DeskThread);

    // Operations protocol lines without their time stamps, whether or not the protocol is shown
    // (while `keepLog`: a command that runs until it is stopped keeps none).
    QStringList log;
    bool keepLog = true;

    // Every line of the operations protocol on standard output (written out at once, line by
    // line, so that a stop loses none) and every message on standard error ("message: ..."), as
    // they come.
    void echoToConsole();
};

// The options shared by load and print: --encoding utf-8|cp1251, --decimal-separator C, --sno,
// --mark. Removes them from `args`. Nothing and a message for a bad value.
struct LoadOptions {
    std::optional<int> rg1;
    std::optional<QChar> separator;
    bool sno = false;
    bool mark = false;
};
std::optional<LoadOptions> takeLoadOptions(QStringList &args, QString *error);

// The value of `--name VALUE` in `args` (removed with its name); nothing when absent. Sets `missing`
// when the name is there without a value.
std::optional<QString> takeOption(QStringList &args, const QString &name, bool *missing);

} // namespace zarvel::cli
