#include "app/desk.h"
#include "app/singlecopy.h"
#include "core/clock.h"
#include "core/qtscheduler.h"
#include "core/stopsignals.h"
#include "gui/mainwindow.h"
#include "gui/qtdialogs.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstring>

using namespace zarvel;

int main(int argc, char **argv)
{
    // The version, without a window (and without a display).
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zarvel_simple %s\n", ZARVEL_VERSION);
        return 0;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel_simple"));
    QApplication::setOrganizationName(QStringLiteral("Zarvel"));

    gui::QtDialogs dialogs;
    // One copy per user: a second start asks the running copy to show its window and ends
    // without a word. A lock that cannot be checked is told to the cashier, and the program starts.
    app::SingleCopy single(app::SingleCopy::keyFromEnvironment());
    switch (single.claim()) {
    case app::SingleCopy::Claim::First:
        break;
    case app::SingleCopy::Claim::OtherCopyRuns:
        single.askPrimaryToShow();
        return 0;
    case app::SingleCopy::Claim::Failed:
        dialogs.showError(single.errorText());
        break;
    }

    QtScheduler scheduler;
    app::Desk desk(dialogs, SystemClock::instance(), scheduler,
                   QDir::current().filePath(app::Desk::defaultSettingsFileName()),
                   QApplication::applicationDirPath(), receipt::ReceiptForm::localeDecimalSeparator(),
                   app::Desk::QueueOn::OwnThread); // a receipt in print never holds the window
    gui::MainWindow window(desk);
    dialogs.setParent(&window);
    QObject::connect(&single, &app::SingleCopy::showRequested, &window, &gui::MainWindow::showFromOutside);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    desk.MyInit(arguments);
    window.showAtStart();
    // The local API of [api] enabled=1: a reason it cannot serve is shown once.
    if (QString why; !desk.startApi(&why))
        dialogs.showError(why);
    // The register's state for the warnings and the health checks, read between the queue's passes.
    desk.startHealthWatch();
    // The Web Requests listener of [webrequests] enabled=1, alike.
    if (QString why; !desk.startWebRequests(&why))
        dialogs.showError(why);
    // SIGTERM, Ctrl+C of the console, a shutdown: the print in progress ends, then the program.
    StopSignals stop;
    QObject::connect(&stop, &StopSignals::requested, &window, [&desk](const QString &what) {
        desk.stopInOrder(what);
        QApplication::quit();
    });
    const int status = QApplication::exec();
    desk.closeInOrder();
    return status;
}
