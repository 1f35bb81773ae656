// Renders every page of the main window offscreen into PNG files (scripts/screenshots.sh).
// The window shows a small receipt typed in by hand and printed on a register emulator, the
// protocol lines that wrote, the non-fiscal document built from it, receipts of a cashier
// workstation database picked up in automatic mode, the cashier report over that database, and
// every page switched on.

#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "gui/mainwindow.h"
#include "rmkfixture.h"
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
    // A cashier workstation database, its folder in the settings: receipts 1 to 3 made before the
    // first start, 4 to 6 after it.
    using namespace rmkfixture;
    const QString db = work.filePath(QStringLiteral("rmk"));
    QDir().mkpath(db);
    if (!writeWares(db, {{1, QStringLiteral("Хлеб ржаной")},
                         {2, QStringLiteral("Молоко 3,2% 1 л")},
                         {3, QStringLiteral("Сыр российский 0,3 кг")},
                         {4, QStringLiteral("Яблоки, кг")}}))
        return 1;
    const QDate today(2026, 12, 15);
    const auto receiptOf = [&](qint64 n) {
        QList<Tranz> r{opening(n, 1), ware(n, 1 + n % 4, 40.0 + 15 * n, 1 + n % 3), closing(n, 1)};
        if (n == 5)
            r.insert(2, ware(n, 4, 89.9, 1.25));
        for (Tranz &t : r) {
            t.date = today.addDays(n - 6);
            t.timeMs = QTime(9, 0).msecsSinceStartOfDay() + int(n) * 1800000;
        }
        return r;
    };
    QList<Tranz> records;
    for (qint64 n = 1; n <= 3; ++n)
        records << receiptOf(n);
    if (!writeTranz(db, records))
        return 1;

    const QString ini = work.filePath(QStringLiteral("Zarvel_simple_a.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const QString journal = work.filePath(QStringLiteral("journal.sqlite"));
    file.write("[journal]\r\npath=" + journal.toUtf8() + "\r\n");
    file.write("[system]\r\ne_dir_in=" + QDir::toNativeSeparators(db).toUtf8() +
               "\r\ndelimitter=,\r\nse_timer=3000\r\nse_timer_delay=3000\r\nse_timer_delay1=3000\r\n"
               "e_dir_archive=C:\\obmen\\archive\r\n"
               "[session_default]\r\nchbx_nds=1\r\nchbx_protokol=1\r\nchbx_show_opt=1\r\nchbx_rmk_atol=1\r\n"
               "cb_predmet=1\r\ncb_nds=4\r\ncb_type_raschet=4\r\ncb_type_check=0\r\nse_otdel=1\r\n"
               "e_fio_cash=Иванова А. П.\r\ne_inn_cash=770123456789\r\n");
    file.close();

    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(10, 30, 0, 250)));
    VirtualScheduler scheduler(clock);
    test::RecordingDialogs dialogs;
    app::Desk desk(dialogs, clock, scheduler, ini, work.path(), QLatin1Char(','));
    desk.setDefaultJournalPath(work.filePath(QStringLiteral("journal.sqlite")));
    gui::MainWindow window(desk);

    // Before the shop's settings: three sales dropped into an exchange folder and printed in
    // automatic mode, so that the page "Отпечатано" lists them from the journal of sales.
    {
        const QString obmen = work.filePath(QStringLiteral("obmen"));
        QDir().mkpath(obmen);
        QDir().mkpath(work.filePath(QStringLiteral("archive")));
        desk.settings.journalPath = journal;
        desk.settings.driver.emulatorDir = work.filePath(QStringLiteral("register"));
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
    desk.settings.driver.emulatorDir = work.filePath(QStringLiteral("register"));

    // The pickup (started by MyInit) prints the receipts made after the start in automatic mode.
    {
        for (qint64 n = 4; n <= 6; ++n)
            records << receiptOf(n);
        QTemporaryDir grown;
        if (!writeTranz(grown.path(), records) ||
            !QFile::remove(QDir(db).filePath(QStringLiteral("TranzT.DB"))) ||
            !QFile::copy(grown.filePath(QStringLiteral("TranzT.DB")),
                         QDir(db).filePath(QStringLiteral("TranzT.DB"))))
            return 1;
        desk.setChbx_auto(true);
        scheduler.advance(3 * 12000 + 1000);
        desk.setChbx_auto(false);
        // The debug page shows the records of receipt 5 and a ware looked up.
        desk.setE_posnum(QStringLiteral("5"));
        desk.guarded([&] { desk.btn_filtreClick(); });
        desk.setE_warecode(QStringLiteral("4"));
        desk.guarded([&] { desk.btn_filtre2Click(); });
        // The cashier report of the week.
        desk.setDateEdit2(today.addDays(-6));
        desk.setDateEdit3(today);
        desk.guarded([&] { desk.btn_calc_cashClick(); });
        desk.waitForCashReport();
        QApplication::processEvents();
        desk.receipt().btn_clear_checkClick();
    }

    receipt::ReceiptForm &form = desk.receipt();
    form.setE_numberoper(QStringLiteral("1043"));
    const struct {
        const char *name, *quantity, *price;
    } goods[] = {{"клипса", "1", "1"}, {"Кабель USB-C 1 м", "2", "349,90"}, {"Батарейка AA", "4", "27,5"}};
    for (const auto &g : goods) {
        form.setE_tovar(QString::fromUtf8(g.name));
        form.setE_quantity(QString::fromUtf8(g.quantity));
        form.setE_price(QString::fromUtf8(g.price));
        form.setListIndex(receipt::ListId::cb_nds, 4); // "6 - Не облагается"
        form.btn_add_to_checkClick();
        clock.advanceMs(1520);
    }
    // Print it on a register emulator of its own, so the protocol pages show a real session, and
    // build the non-fiscal document from it.
    desk.settings.driver.emulatorDir = work.filePath(QStringLiteral("register"));
    desk.guarded([&] { desk.btn_print_checkClick(); });
    desk.guarded([&] { desk.btn_make_nonfiscdocClick(); });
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
