#include "app/desk.h"
#include "app/singlecopy.h"
#include "core/clock.h"
#include "core/qtscheduler.h"
#include "gui/mainwindow.h"
#include "gui/qtdialogs.h"

#include <QApplication>
#include <QDir>

using namespace zarvel;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zarvel_simple"));
    QApplication::setOrganizationName(QStringLiteral("Zarvel"));

    // One copy per user: a second start asks the running copy to show its window and ends
    // without a word.
    app::SingleCopy single(app::SingleCopy::keyFromEnvironment());
    if (!single.claim()) {
        single.askPrimaryToShow();
        return 0;
    }

    gui::QtDialogs dialogs;
    QtScheduler scheduler;
    app::Desk desk(dialogs, SystemClock::instance(), scheduler,
                   QDir::current().filePath(app::Desk::defaultSettingsFileName()),
                   QApplication::applicationDirPath());
    gui::MainWindow window(desk);
    dialogs.setParent(&window);
    QObject::connect(&single, &app::SingleCopy::showRequested, &window, &gui::MainWindow::showFromOutside);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    desk.MyInit(arguments);
    window.showAtStart();
    return QApplication::exec();
}
