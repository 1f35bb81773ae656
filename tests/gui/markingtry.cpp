// Tries marked goods in the window as a cashier would, on a register emulator working by FFD 1.2:
// types a good with its marking code into the manual entry fields, adds it and presses
// "Пробить чек ККМ", with the real message boxes. Every message box is photographed and closed;
// the window is photographed at the end. usage: zarvel_markingtry OUTDIR REGISTERDIR CODE
// (the faults file of REGISTERDIR decides what the marking system says).

#include "app/desk.h"
#include "core/clock.h"
#include "core/qtscheduler.h"
#include "gui/mainwindow.h"
#include "gui/qtdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace zarvel;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: zarvel_markingtry OUTDIR REGISTERDIR CODE\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    const QString registerDir = QString::fromLocal8Bit(argv[2]);
    // "<GS>" in the code stands for the group separator a scanner types.
    const QString code = QString::fromLocal8Bit(argv[3]).replace(QStringLiteral("<GS>"), QChar(0x1d));
    QDir().mkpath(outDir);

    QTemporaryDir work;
    const QString ini = work.filePath(QStringLiteral("Zarvel_simple_a.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("[journal]\r\npath=" + work.filePath(QStringLiteral("journal.sqlite")).toUtf8() + "\r\n");
    file.write("[driver]\r\nbackend=emulator\r\nemulator_dir=" + registerDir.toUtf8() + "\r\n");
    file.write("[session_default]\r\nchbx_protokol=1\r\nchbx_show_opt=1\r\ncb_predmet=1\r\ncb_nds=4\r\n"
               "cb_type_raschet=4\r\ncb_type_check=0\r\nse_otdel=1\r\n");
    file.close();

    gui::QtDialogs dialogs;
    QtScheduler scheduler;
    app::Desk desk(dialogs, SystemClock::instance(), scheduler, ini, work.path(), QLatin1Char(','));
    desk.setDefaultJournalPath(work.filePath(QStringLiteral("journal.sqlite")));
    gui::MainWindow window(desk);
    dialogs.setParent(&window);
    desk.MyInit({});
    window.show();

    int shots = 0;
    // Photographs the message box that is open (with the window behind it) and closes it.
    QTimer closer;
    closer.setInterval(200);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        const QString path = QDir(outDir).filePath(QStringLiteral("message-%1.png").arg(++shots));
        box->grab().save(path);
        std::printf("%s\n%s\n", qPrintable(path), qPrintable(box->text()));
        std::fflush(stdout);
        box->accept();
    });
    closer.start();

    auto type = [&](const char *name, const QString &text) {
        auto *edit = window.findChild<QLineEdit *>(QString::fromLatin1(name));
        if (!edit)
            return false;
        edit->setFocus();
        edit->setText(text);
        emit edit->textEdited(text);
        return true;
    };
    QTimer::singleShot(300, [&] {
        if (!type("e_tovar", QStringLiteral("Молоко 3,2% 1 л")) || !type("e_quantity", QStringLiteral("1")) ||
            !type("e_price", QStringLiteral("89,90")) || !type("e_mark", code)) {
            std::fprintf(stderr, "a field was not found\n");
            application.exit(1);
            return;
        }
        window.findChild<QPushButton *>(QStringLiteral("btn_add_to_check"))->click();
        window.findChild<QPushButton *>(QStringLiteral("btn_print_check"))->click();
        QTimer::singleShot(1500, [&] {
            const QString path = QDir(outDir).filePath(QStringLiteral("window.png"));
            window.grab().save(path);
            std::printf("%s\n", qPrintable(path));
            application.exit(0);
        });
    });
    return QApplication::exec();
}
