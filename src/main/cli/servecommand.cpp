// serve [--register DIR] [--port N] [--webrequests-port N]: the local HTTP API and the Web Requests
// listener without a window, on the working folder's settings ([api], [webrequests]), until the
// program is stopped.
#include "main/cli/cli.h"
#include "main/cli/headlessdesk.h"

#include "app/settingsstore.h"
#include "core/stopsignals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace zarvel::cli {

namespace {

const char kUsage[] =
    "usage: zarvel-cli serve [--register DIR] [--port N] [--webrequests-port N]\n"
    "Serves the local HTTP API of the working folder's settings ([api] enabled=1 and token=)\n"
    "and the Web Requests listener ([webrequests] enabled=1, user= and password_sha256=)\n"
    "and prints its sales on the register, as the window does, until it is stopped\n"
    "(SIGTERM or Ctrl+C: no new request is taken, the receipt being printed is finished, the\n"
    "protocol written out and the journal closed; every accepted sale is in the journal and the\n"
    "rest are printed at the next start. A second Ctrl+C ends it at once.)\n"
    "--register DIR: the register emulator's folder; --port N: instead of [api] port=;\n"
    "--webrequests-port N: instead of [webrequests] port=.\n";

int usage(const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(kUsage));
    return 2;
}

} // namespace

int serveCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    bool missing = false;
    const std::optional<QString> registerDir = takeOption(args, QStringLiteral("--register"), &missing);
    const std::optional<QString> port = takeOption(args, QStringLiteral("--port"), &missing);
    const std::optional<QString> webPort = takeOption(args, QStringLiteral("--webrequests-port"), &missing);
    if (missing || !args.isEmpty())
        return usage();
    // The register's time never holds a request: the queue prints on its own thread.
    HeadlessDesk h(std::nullopt, app::Desk::QueueOn::OwnThread);
    h.keepLog = false; // runs until stopped: the lines go to standard output only
    app::Desk &d = *h.desk;
    h.echoToConsole();
    d.guarded([&] { d.loadSettings(); });
    d.queue().setNobodyAtScreen(true);
    if (registerDir)
        d.settings.driver.emulatorDir = *registerDir;
    if (port) {
        bool ok = false;
        const int n = port->toInt(&ok);
        if (!ok || n < 1 || n > 65535)
            return usage(QStringLiteral("--port takes a port number from 1 to 65535"));
        d.settings.api.port = n;
    }
    if (webPort) {
        bool ok = false;
        const int n = webPort->toInt(&ok);
        if (!ok || n < 1 || n > 65535)
            return usage(QStringLiteral("--webrequests-port takes a port number from 1 to 65535"));
        d.settings.webrequests.port = n;
    }
    if (!d.settings.api.enabled && !d.settings.webrequests.enabled)
        return usage(QStringLiteral("nothing to serve: set [api] enabled=1 and token=, or [webrequests] enabled=1, user= "
                                    "and password_sha256=, in ") +
                     d.settingsPath());
    QString why;
    if (!d.startApi(&why) || !d.startWebRequests(&why)) {
        err(why + QLatin1Char('\n'));
        return 1;
    }
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::requested, [&](const QString &what) {
        d.stopInOrder(what);
        QCoreApplication::quit(); // the loop ends once the pass in progress has returned
    });
    // Sales left waiting by an earlier run are printed first; then the register's state is read
    // for GET /v1/health and GET /metrics (and again every [health] read_every_s= seconds).
    QTimer::singleShot(0, [&] {
        d.guarded([&] { d.queue().request(); });
        d.guarded([&] { d.startHealthWatch(); });
    });
    const int status = QCoreApplication::exec();
    d.closeInOrder();
    std::fflush(stdout);
    return status;
}

} // namespace zarvel::cli
