// auto --exchange DIR --archive DIR | --rmk DBDIR [--register DIR] [--until-idle]: automatic mode
// without a window: the same application model, real timers and the folder watcher.
#include "main/cli/cli.h"
#include "main/cli/headlessdesk.h"
#include "main/cli/killhook.h"

#include "app/settingsstore.h"
#include "exchange/exchangecycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace zarvel::cli {

namespace {

const char kUsage[] =
    "usage: zarvel-cli auto --exchange DIR --archive DIR [--register DIR] [--until-idle]\n"
    "       zarvel-cli auto --rmk DBDIR [--restart-from N] [--register DIR] [--until-idle]\n"
    "Prints every sale dropped into the exchange folder (or every receipt the cashier workstation\n"
    "closes in the database folder DBDIR), as the window's automatic mode does.\n"
    "--until-idle ends when there is nothing new to print and nothing is pending (a receipt still\n"
    "open at the workstation counts as nothing new).\n"
    "--restart-from N: the receipt numbers of DBDIR started again (a new database): print its\n"
    "receipts from number N on.\n";

int usage(const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(kUsage));
    return 2;
}

struct AutoOptions {
    bool untilIdle = false;
    std::optional<QString> exchangeDir;
    std::optional<QString> archiveDir;
    std::optional<QString> registerDir;
    std::optional<QString> rmkDir;
    std::optional<qint64> restartNumber;
};

// The command's options; nothing (and the usage told) when they do not fit together.
std::optional<AutoOptions> parseOptions(QStringList args)
{
    AutoOptions o;
    o.untilIdle = args.removeAll(QStringLiteral("--until-idle")) > 0;
    bool missing = false;
    o.exchangeDir = takeOption(args, QStringLiteral("--exchange"), &missing);
    o.archiveDir = takeOption(args, QStringLiteral("--archive"), &missing);
    o.registerDir = takeOption(args, QStringLiteral("--register"), &missing);
    o.rmkDir = takeOption(args, QStringLiteral("--rmk"), &missing);
    const std::optional<QString> restartFrom = takeOption(args, QStringLiteral("--restart-from"), &missing);
    const auto refused = [](const QString &why = QString()) -> std::optional<AutoOptions> {
        usage(why);
        return std::nullopt;
    };
    if (missing || !args.isEmpty())
        return refused();
    if (restartFrom) {
        bool ok = false;
        o.restartNumber = restartFrom->toLongLong(&ok);
        if (!o.rmkDir || !ok || *o.restartNumber < 1)
            return refused(QStringLiteral("--restart-from takes a receipt number and goes with --rmk"));
    }
    if (o.rmkDir) {
        if (o.exchangeDir || o.archiveDir)
            return refused(QStringLiteral("--rmk goes without --exchange and --archive"));
        if (!QFileInfo(QDir(*o.rmkDir).filePath(QStringLiteral("TranzT.DB"))).isFile())
            return refused(QStringLiteral("no TranzT.DB in ") + *o.rmkDir);
    } else {
        if (!o.exchangeDir || !o.archiveDir)
            return refused();
        if (!QDir(*o.exchangeDir).exists())
            return refused(QStringLiteral("no exchange folder ") + *o.exchangeDir);
    }
    return o;
}

// The folders of the command, the kill hook of the tests, the sales left pending settled.
void prepare(app::Desk &d, const AutoOptions &o, KillHook &kill)
{
    d.guarded([&] { d.loadSettings(); });
    d.setChbx_protokol(true);
    kill.install(d);
    d.setChbx_rmk_atol(false); // with --rmk, the folder below becomes the database folder
    if (o.rmkDir) {
        d.setE_dir_in(*o.rmkDir);
        d.setChbx_rmk_atol(true);
    } else {
        d.setE_dir_in(*o.exchangeDir);
        d.setE_dir_archive(*o.archiveDir);
    }
    if (o.registerDir)
        d.settings.driver.emulatorDir = *o.registerDir;
    d.applyTimerIntervals();
    d.guarded([&] { d.cycle().settleAtStart(); });
    if (o.rmkDir)
        d.guarded([&] { d.cycle().rmk().start(); });
}

// "Начать с чека N" before the cycle; false (told) when the numbers did not start again or the
// pickup could not go on from there.
bool restartPickup(app::Desk &d, const AutoOptions &o)
{
    if (!d.cycle().rmk().restart()) {
        err(QStringLiteral("the receipt numbers of %1 did not start again: nothing to restart\n").arg(*o.rmkDir));
        return false;
    }
    bool restarted = false;
    d.guarded([&] { restarted = d.cycle().rmk().restartFrom(*o.restartNumber); });
    return restarted;
}

// Automatic mode until it stops (or, with `untilIdle`, until nothing is left to do).
int runCycle(app::Desk &d, bool untilIdle)
{
    int status = 0;
    bool done = false;
    const auto finish = [&](int code) {
        if (done)
            return;
        done = true;
        status = code;
        // Queued: the first check may come before the event loop runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    };
    const auto check = [&] {
        if (done)
            return;
        if (!d.chbx_auto()) {
            finish(1); // switched off: the journal cannot be used
            return;
        }
        const bool running = d.Timer_loaddata.enabled() || d.Timer_movefile.enabled() ||
                             d.Timer_printcheck.enabled() || d.Timer_delay.enabled();
        if (!running) {
            // Halted (a file that cannot be read): nothing more happens until automatic mode is
            // switched on again.
            err(QStringLiteral("automatic mode halted\n"));
            finish(1);
            return;
        }
        if (untilIdle && d.cycle().idle())
            finish(0);
    };
    const QMetaObject::Connection checking = QObject::connect(&d, &app::Desk::changed, [&] { check(); });
    d.guarded([&] { d.setChbx_auto(true); });
    if (!d.chbx_auto())
        return 1;
    // A folder with nothing to do ends at once; otherwise the first poll comes at its interval,
    // or sooner when the watcher sees a file.
    QTimer::singleShot(0, [&] { d.guarded([&] { d.Timer_loaddataTimer(); }); });
    QCoreApplication::exec();
    QObject::disconnect(checking);
    return status;
}

} // namespace

int autoCommand(const QStringList &arguments)
{
    const std::optional<AutoOptions> options = parseOptions(arguments);
    if (!options)
        return 2;
    HeadlessDesk h;
    app::Desk &d = *h.desk;
    h.echoToConsole();
    KillHook kill = killHookFromEnvironment();
    prepare(d, *options, kill);
    if (options->restartNumber && !restartPickup(d, *options)) {
        d.FormClose();
        return 1;
    }
    const int status = runCycle(d, options->untilIdle);
    d.guarded([&] { d.setChbx_auto(false); });
    d.FormClose();
    return status;
}

} // namespace zarvel::cli
