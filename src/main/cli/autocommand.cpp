// auto --exchange DIR --archive DIR | --rmk DBDIR [--register DIR] [--until-idle]: automatic mode
// without a window: the same application model, real timers and the folder watcher.
#include "main/cli/cli.h"
#include "main/cli/headlessdesk.h"

#include "app/settingsstore.h"
#include "exchange/exchangecycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <csignal>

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

// For the tests of the promise "every sale once": ZARVEL_KILL_AT=STEP[:N] stops the program dead
// (SIGKILL, as a power cut would) at the Nth time (1 by default) a sale reaches STEP:
// SaleRecorded, FileMoved (the exchange cycle), IntentRecorded, Printed, OutcomeRecorded (the
// print queue).
struct KillHook {
    QString step;
    int remaining = 0;
    void reached(const QString &name)
    {
        if (remaining <= 0 || name != step)
            return;
        if (--remaining == 0) {
            std::fflush(nullptr);
            std::raise(SIGKILL);
        }
    }
};

KillHook killHookFromEnvironment()
{
    KillHook hook;
    const QString setting = qEnvironmentVariable("ZARVEL_KILL_AT");
    if (setting.isEmpty())
        return hook;
    hook.step = setting.section(QLatin1Char(':'), 0, 0);
    bool ok = false;
    const int n = setting.section(QLatin1Char(':'), 1, 1).toInt(&ok);
    hook.remaining = ok && n > 0 ? n : 1;
    return hook;
}

int usage(const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(kUsage));
    return 2;
}

} // namespace

int autoCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool untilIdle = args.removeAll(QStringLiteral("--until-idle")) > 0;
    bool missing = false;
    const std::optional<QString> exchangeDir = takeOption(args, QStringLiteral("--exchange"), &missing);
    const std::optional<QString> archiveDir = takeOption(args, QStringLiteral("--archive"), &missing);
    const std::optional<QString> registerDir = takeOption(args, QStringLiteral("--register"), &missing);
    const std::optional<QString> rmkDir = takeOption(args, QStringLiteral("--rmk"), &missing);
    const std::optional<QString> restartFrom = takeOption(args, QStringLiteral("--restart-from"), &missing);
    if (missing || !args.isEmpty())
        return usage();
    std::optional<qint64> restartNumber;
    if (restartFrom) {
        bool ok = false;
        restartNumber = restartFrom->toLongLong(&ok);
        if (!rmkDir || !ok || *restartNumber < 1)
            return usage(QStringLiteral("--restart-from takes a receipt number and goes with --rmk"));
    }
    if (rmkDir) {
        if (exchangeDir || archiveDir)
            return usage(QStringLiteral("--rmk goes without --exchange and --archive"));
        if (!QFileInfo(QDir(*rmkDir).filePath(QStringLiteral("TranzT.DB"))).isFile())
            return usage(QStringLiteral("no TranzT.DB in ") + *rmkDir);
    } else {
        if (!exchangeDir || !archiveDir)
            return usage();
        if (!QDir(*exchangeDir).exists())
            return usage(QStringLiteral("no exchange folder ") + *exchangeDir);
    }

    HeadlessDesk h;
    app::Desk &d = *h.desk;
    // Every line of the operations protocol and every message as it comes.
    QObject::connect(&d.protocols(), &Protocols::operationsLineAdded,
                     [](const QString &line) { out(line + QLatin1Char('\n')); });
    h.dialogs.onMessage = [](const QString &text) {
        err(QStringLiteral("message: ") + text + QLatin1Char('\n'));
    };

    d.guarded([&] { app::settings::load(d); });
    d.setChbx_protokol(true);
    KillHook kill = killHookFromEnvironment();
    if (kill.remaining > 0) {
        d.cycle().onStep = [&kill](exchange::CycleStep s) { kill.reached(exchange::cycleStepName(s)); };
        d.queue().onStep = [&kill](sales::QueueStep s, const sales::Sale &) {
            kill.reached(sales::queueStepName(s));
        };
    }
    if (rmkDir) {
        d.setChbx_rmk_atol(false); // the folder below becomes the database folder
        d.setE_dir_in(*rmkDir);
        d.setChbx_rmk_atol(true);
    } else {
        d.setChbx_rmk_atol(false);
        d.setE_dir_in(*exchangeDir);
        d.setE_dir_archive(*archiveDir);
    }
    if (registerDir)
        d.driverSettings.emulatorDir = *registerDir;
    d.applyTimerIntervals();
    d.guarded([&] { d.cycle().settleAtStart(); });
    if (rmkDir)
        d.guarded([&] { d.cycle().rmkStart(); });
    if (restartNumber) {
        if (!d.cycle().rmkRestart()) {
            err(QStringLiteral("the receipt numbers of %1 did not start again: nothing to restart\n").arg(*rmkDir));
            d.FormClose();
            return 1;
        }
        bool restarted = false;
        d.guarded([&] { restarted = d.cycle().rmkRestartFrom(*restartNumber); });
        if (!restarted) {
            d.FormClose();
            return 1;
        }
    }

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
    QObject::connect(&d, &app::Desk::changed, [&] { check(); });
    d.guarded([&] { d.setChbx_auto(true); });
    if (!d.chbx_auto())
        return 1;
    // A folder with nothing to do ends at once; otherwise the first poll comes at its interval,
    // or sooner when the watcher sees a file.
    QTimer::singleShot(0, [&] { d.guarded([&] { d.Timer_loaddataTimer(); }); });
    QCoreApplication::exec();
    d.guarded([&] { d.setChbx_auto(false); });
    d.FormClose();
    return status;
}

} // namespace zarvel::cli
