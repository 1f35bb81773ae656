// The window stays responsive while the register prints: with the print queue on its own thread,
// clicks and typing are handled during the cashier's print.

#include "app/desk.h"
#include "core/qtscheduler.h"
#include "fiscal/registeremulator.h"
#include "gui/mainwindow.h"
#include "support/gatedclock.h"
#include "support/recordingdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace zarvel;

class TestWindowWhilePrinting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void clicksAreHandledWhileAReceiptPrints()
    {
        QTemporaryDir dir;
        test::GatedClock clock;
        QtScheduler scheduler;
        test::RecordingDialogs dialogs;
        const QString registerDir = dir.filePath(QStringLiteral("register"));
        {
            QFile ini(dir.filePath(QStringLiteral("Zarvel_simple_a.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[session_default]\nchbx_protokol=1\ncb_type_check=0\ncb_predmet=1\ncb_nds=4\nchbx_nds=1\n"
                      "[driver]\nemulator_dir=" + registerDir.toUtf8() + "\n");
        }
        fiscal::EmulatorFaults faults;
        faults.printDelayMs = 1500; // passed at the clock's gate, when the test opens it
        QString error;
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(registerDir, faults, &error), qPrintable(error));

        app::Desk desk(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")), dir.path(),
                       QLatin1Char(','), app::Desk::QueueOn::OwnThread);
        desk.setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        gui::MainWindow window(desk);
        desk.MyInit({});
        window.showAtStart();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        auto *name = window.findChild<QLineEdit *>(QStringLiteral("e_tovar"));
        auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
        QVERIFY(name && pages);
        name->setText(QStringLiteral("Батон"));
        emit name->textEdited(name->text());
        window.findChild<QPushButton *>(QStringLiteral("btn_add_to_check"))->click();

        // While the register prints, the cashier changes the page and types a name: the window
        // takes both before the print is let end.
        clock.close();
        int pageDuringPrint = -1;
        QString typedDuringPrint;
        QTimer cashier;
        cashier.setInterval(5);
        QObject::connect(&cashier, &QTimer::timeout, [&] {
            if (!clock.holding() || pageDuringPrint >= 0)
                return;
            const int other = pages->currentIndex() == 0 ? 1 : 0;
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(other).center());
            pageDuringPrint = pages->currentIndex();
            name->setText(QStringLiteral("Кефир"));
            typedDuringPrint = name->text();
            QVERIFY(clock.holding()); // still printing
            clock.open();
        });
        cashier.start();
        const int pageBefore = pages->currentIndex();
        window.findChild<QPushButton *>(QStringLiteral("btn_print_check"))->click();

        QVERIFY(pageDuringPrint >= 0);
        QVERIFY(pageDuringPrint != pageBefore);
        QCOMPARE(typedDuringPrint, QStringLiteral("Кефир"));
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("Чек отправлен для печати в ККМ ")});
        QFile tape(QDir(registerDir).filePath(QStringLiteral("tape.txt")));
        QVERIFY(tape.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(tape.readAll()).contains(QStringLiteral("Батон")));
    }
};

QTEST_MAIN(TestWindowWhilePrinting)
#include "tst_windowwhileprinting.moc"
