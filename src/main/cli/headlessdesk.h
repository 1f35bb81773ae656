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

// Dialogs of the headless tool: message boxes are collected (and passed on to `onMessage` as they
// come); everything that asks is cancelled.
class CliDialogs final : public Dialogs {
public:
    QStringList messages;
    std::function<void(const QString &)> onMessage;

    void showMessage(const QString &text) override { shown(text); }
    void showError(const QString &text) override { shown(text); }
    std::optional<QString> inputQuery(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString saveFileName(const QString &, const QStringList &, const QString &, const QString &) override
    {
        return QString();
    }
    QString chooseFolder(const QString &) override { return QString(); }
    bool openDocument(const QString &) override { return false; }
    QString clipboardText() override { return QString(); }
    void processEvents() override {}

private:
    void shown(const QString &text)
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }
};

// The application model of the window without the window: the settings file of the working folder
// ("Zarvel_simple_a.ini"), the system clock, timers on the event loop.
struct HeadlessDesk {
    CliDialogs dialogs;
    QtScheduler scheduler;
    std::unique_ptr<app::Desk> desk;

    // `separator`: the system's decimal separator (the locale's when not given).
    explicit HeadlessDesk(std::optional<QChar> separator = std::nullopt);

    // Operations protocol lines without their time stamps, whether or not the protocol is shown.
    QStringList log;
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
