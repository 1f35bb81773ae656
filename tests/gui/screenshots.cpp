// Renders every page of the main window offscreen into PNG files (scripts/screenshots.sh).
// The window shows a small receipt typed in by hand and printed on a register emulator, the
// protocol lines that wrote, the non-fiscal document built from it, and every page switched on.

#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "gui/mainwindow.h"
#include "support/recordingdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

using namespace zarvel;

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zarvel_screenshots OUTDIR\n");
        return 2;
    }
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    QTemporaryDir work;
    const QString ini = work.filePath(QStringLiteral("Zarvel_simple_a.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const QString journal = work.filePath(QStringLiteral("journal.sqlite"));
    file.write("[journal]\r\npath=" + journal.toUtf8() + "\r\n");
    file.write("[system]\r\ndelimitter=,\r\nse_timer=3000\r\nse_timer_delay=3000\r\nse_timer_delay1=3000\r\n"
               "e_dir_in=C:\\obmen\r\ne_dir_archive=C:\\obmen\\archive\r\n"
               "[session_default]\r\nchbx_nds=1\r\nchbx_protokol=1\r\nchbx_show_opt=1\r\nchbx_rmk_atol=1\r\n"
               "cb_predmet=1\r\ncb_nds=4\r\ncb_type_raschet=4\r\ncb_type_check=0\r\nse_otdel=1\r\n"
               "e_fio_cash=Иванова А. П.\r\ne_inn_cash=770123456789\r\n");
    file.close();

    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 30, 0, 250)));
    VirtualScheduler scheduler(clock);
    test::RecordingDialogs dialogs;
    app::Desk desk(dialogs, clock, scheduler, ini, work.path(), QLatin1Char(','));
    gui::MainWindow window(desk);

    // Before the shop's settings: three sales dropped into an exchange folder and printed in
    // automatic mode, so that the page "Отпечатано" lists them from the journal of sales.
    {
        const QString obmen = work.filePath(QStringLiteral("obmen"));
        QDir().mkpath(obmen);
        QDir().mkpath(work.filePath(QStringLiteral("archive")));
        desk.journalPath = journal;
        desk.driverSettings.emulatorDir = work.filePath(QStringLiteral("register"));
        desk.setE_dir_in(obmen);
        desk.setE_dir_archive(work.filePath(QStringLiteral("archive")));
        const char *sold[] = {"Хлеб ржаной", "Молоко 3,2% 1 л", "Сыр российский 0,3 кг"};
        for (int i = 0; i < 3; ++i) {
            QFile sale(QDir(obmen).filePath(QStringLiteral("obmen_%1_%2.csv").arg(i + 1).arg(1040 + i)));
            if (!sale.open(QIODevice::WriteOnly))
                return 1;
            sale.write("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\n");
            sale.write(QByteArray(sold[i]) + ";1;" + QByteArray::number(45 + 30 * i) +
                       ";1 - Товар;6 - Не облагается;;\n");
        }
        desk.applyTimerIntervals();
        desk.setChbx_auto(true);
        scheduler.advance(3 * 12000 + 1000);
        desk.setChbx_auto(false);
        desk.setChbx_movefile(false);
    }
    desk.MyInit({});

    receipt::ReceiptForm &form = desk.receipt();
    const struct {
        const char *name, *quantity, *price;
    } goods[] = {{"клипса", "1", "1"}, {"Кабель USB-C 1 м", "2", "349,90"}, {"Батарейка AA", "4", "27,5"}};
    for (const auto &g : goods) {
        form.setE_tovar(QString::fromUtf8(g.name));
        form.setE_quantity(QString::fromUtf8(g.quantity));
        form.setE_price(QString::fromUtf8(g.price));
        // The cable carries VAT 20 %, the others none.
        form.setListIndex(receipt::ListId::cb_nds, g.quantity[0] == '2' ? 5 : 4);
        form.btn_add_to_checkClick();
        clock.advanceMs(1520);
    }
    // Print it on a register emulator of its own, so the protocol pages show a real session, and
    // build the non-fiscal document from it.
    desk.driverSettings.emulatorDir = work.filePath(QStringLiteral("register"));
    desk.guarded([&] { desk.btn_print_checkClick(); });
    desk.guarded([&] { desk.btn_make_nonfiscdocClick(); });
    desk.lst_posnum << QStringLiteral("41") << QStringLiteral("42");
    emit desk.changed();

    window.show();
    auto *pages = window.findChild<QTabWidget *>(QStringLiteral("PageControl1"));
    const char *names[] = {"operations", "protocols", "printed", "rmk-debug", "cashier-report"};
    int written = 0;
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        const QString path = QDir(outDir).filePath(
            QStringLiteral("page-%1-%2.png").arg(i + 1).arg(QString::fromLatin1(names[i])));
        if (window.grab().save(path))
            ++written;
        std::printf("%s\n", qPrintable(path));
    }
    return written == pages->count() ? 0 : 1;
}
