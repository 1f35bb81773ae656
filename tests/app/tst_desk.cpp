#include "core/error.h"
#include "deskfixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zarvel;
using StartMode = app::Desk::StartMode;

class TestDesk : public QObject {
    Q_OBJECT
private slots:
    void designState()
    {
        test::DeskFixture f;
        const app::Desk &d = f.restart();
        QVERIFY(d.chbx_show_opt() && d.GroupBox2Visible() && d.GroupBox9Enabled());
        QVERIFY(d.receipt().chbx_nds());
        QVERIFY(!d.chbx_protokol() && !d.TabSheet2Visible() && !d.TabSheet3Visible() &&
                !d.TabSheet4Visible() && !d.TabSheet5Visible() && !d.e_logVisible() && !d.e_mailVisible());
        QCOMPARE(d.Edit1(), QStringLiteral("Заголовок не фиск.документа"));
        QCOMPARE(d.ProgramFolder(), f.programFolder() + QLatin1Char('/'));
        for (const Timer *t :
             {&d.Timer_loaddata, &d.Timer_movefile, &d.Timer_printcheck, &d.Timer_delay, &d.Timer_to_try})
            QVERIFY2(!t->enabled(), qPrintable(t->name()));
        QCOMPARE(d.Timer_loaddata.interval(), 5000);
        QCOMPARE(d.Timer_delay.interval(), 3000);
        QCOMPARE(d.Timer_to_try.interval(), 1000);
    }

    // The command line after the settings: "start" (exactly) switches automatic mode on; "1" or
    // "2" with a non-empty third argument starts in the tray or minimised.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<StartMode>("mode");
        QTest::newRow("none") << QStringList{} << false << StartMode::Normal;
        QTest::newRow("start") << QStringList{QStringLiteral("start")} << true << StartMode::Normal;
        QTest::newRow("Start") << QStringList{QStringLiteral("Start")} << false << StartMode::Normal;
        QTest::newRow("start 1") << QStringList{QStringLiteral("start"), QStringLiteral("1")} << true
                                 << StartMode::Normal;
        QTest::newRow("start 1 x") << QStringList{QStringLiteral("start"), QStringLiteral("1"),
                                                  QStringLiteral("x")}
                                   << true << StartMode::Tray;
        QTest::newRow("start 1 empty") << QStringList{QStringLiteral("start"), QStringLiteral("1"), QString()}
                                       << true << StartMode::Normal;
        QTest::newRow("any 2 word") << QStringList{QStringLiteral("go"), QStringLiteral("2"),
                                                   QStringLiteral("w")}
                                    << false << StartMode::Minimized;
        QTest::newRow("any 3 word") << QStringList{QStringLiteral("go"), QStringLiteral("3"),
                                                   QStringLiteral("w")}
                                    << false << StartMode::Normal;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, automatic);
        QFETCH(StartMode, mode);
        test::DeskFixture f;
        app::Desk &d = f.start(arguments);
        QCOMPARE(d.chbx_auto(), automatic);
        QCOMPARE(d.Timer_loaddata.enabled(), automatic);
        QCOMPARE(d.startMode(), mode);
        QCOMPARE(d.Timer_to_try.enabled(), mode == StartMode::Tray);
        QVERIFY(!d.WriteOffReceipt);
        QCOMPARE(d.DateEdit2(), QDate(2021, 3, 15));
        QCOMPARE(d.DateEdit3(), QDate(2021, 3, 15));
    }

    // "1": one second after start the window goes to the tray, once.
    void trayTimerFiresOnceAfterOneSecond()
    {
        test::DeskFixture f;
        app::Desk &d = f.start({QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("y")});
        QSignalSpy toTray(&d, &app::Desk::Btn_to_tryRequested);
        f.scheduler.advance(999);
        QCOMPARE(toTray.count(), 0);
        f.scheduler.advance(1);
        QCOMPARE(toTray.count(), 1);
        QVERIFY(!d.Timer_to_try.enabled());
        f.scheduler.advance(10000);
        QCOMPARE(toTray.count(), 1);
    }

    void guardShowsErrorsAndRendersOnce()
    {
        test::DeskFixture f;
        app::Desk &d = f.restart();
        QSignalSpy changed(&d, &app::Desk::changed);
        d.guarded([&] {
            d.guarded([] { throw ConvertError(QStringLiteral("\"x\" is not a valid integer value")); });
            d.writelog(QStringLiteral("после ошибки"));
        });
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("error: \"x\" is not a valid integer value")});
        QCOMPARE(changed.count(), 1);
    }

    // Pages follow the boxes: protocol pages with "Вести протокол ", the debug page also needs the
    // settings block and RMK mode, the report page RMK mode.
    void pageVisibility()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setChbx_protokol(true);
        QVERIFY(d.TabSheet2Visible() && d.TabSheet3Visible() && d.TabSheet4Visible() && d.e_logVisible());
        d.setChbx_show_opt(true);
        d.setChbx_show_opt(false);
        QVERIFY(!d.TabSheet4Visible());
        QVERIFY(d.TabSheet2Visible());
        d.setChbx_rmk_atol(true);
        QVERIFY(d.TabSheet5Visible() && d.e_tovarRmkMenu());
        d.setChbx_protokol(false);
        d.setChbx_protokol(true);
        QVERIFY(d.TabSheet4Visible());
        d.setChbx_rmk_atol(false);
        QVERIFY(!d.TabSheet4Visible() && !d.TabSheet5Visible());
        QCOMPARE(d.e_dir_inHint(),
                 QStringLiteral("Папка с файлом. Имя файла - obmen_123.csv, где 123 = номер продажи "));
        d.setChbx_protokol(false);
        QVERIFY(!d.TabSheet2Visible() && !d.TabSheet3Visible() && !d.e_logVisible());
    }

    void protocolLinesSurviveHiding()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.writelog(QStringLiteral("не пишется"));
        QVERIFY(d.protocols().mmo2().isEmpty());
        d.setChbx_protokol(true);
        d.writelog(QStringLiteral("Подключаем ККМ"));
        d.sessionLog(QStringLiteral("сессия"));
        d.setChbx_protokol(false);
        d.writelog(QStringLiteral("тоже не пишется"));
        d.setChbx_protokol(true);
        QCOMPARE(d.protocols().mmo2(), QStringList{QStringLiteral("Подключаем ККМ 2021.03.15 14:05:09_123")});
        QCOMPARE(d.protocols().mmo1(), QStringList{QStringLiteral("сессия")});
    }

    // Saving a protocol: the save dialog's texts, UTF-8 without a byte-order mark, CR LF after
    // every line, an empty file for an empty protocol, nothing on cancel.
    void savingProtocols_data()
    {
        QTest::addColumn<bool>("session");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("session") << true << QStringList{QStringLiteral("Ответ: 0"), QStringLiteral("ККМ")}
                                 << QByteArray("Ответ: 0\r\nККМ\r\n");
        QTest::newRow("operations") << false << QStringList{QStringLiteral("Печатаем")}
                                    << QByteArray("Печатаем 2021.03.15 14:05:09_123\r\n");
        QTest::newRow("empty") << false << QStringList{} << QByteArray();
    }
    void savingProtocols()
    {
        QFETCH(bool, session);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, bytes);
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setChbx_protokol(true);
        for (const QString &l : lines)
            session ? d.sessionLog(l) : d.writelog(l);
        const QString path = f.dir.filePath(QStringLiteral("protocol.txt"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer\r\n");
        old.close();

        f.dialogs.saveAnswers.enqueue(path);
        session ? d.BitBtn3Click() : d.BitBtn5Click();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.constFirst().text,
                 QStringLiteral("Сохранить протокол как|Текстовые файлы|*.txt;Все|*|.txt|"));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), bytes);

        // Cancelled: nothing happens.
        f.dialogs.clear();
        session ? d.BitBtn3Click() : d.BitBtn5Click();
        QCOMPARE(f.dialogs.messages(), QStringList{});
    }

    void protocolWriteFailureIsShownAndLinesStay()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setChbx_protokol(true);
        d.writelog(QStringLiteral("строка"));
        f.dialogs.saveAnswers.enqueue(f.dir.filePath(QStringLiteral("missing/folder/p.txt")));
        d.guarded([&] { d.BitBtn5Click(); });
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(
            f.dialogs.messages().constFirst().startsWith(QStringLiteral("error: Не удалось записать файл")));
        QCOMPARE(d.protocols().mmo2().size(), 1);
    }

    void folderButtonsAndManual()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setE_dir_in(QStringLiteral("old"));
        d.BitBtn1Click(); // cancelled
        QCOMPARE(d.e_dir_in(), QStringLiteral("old"));
        f.dialogs.folderAnswers.enqueue(QStringLiteral("/srv/obmen"));
        d.BitBtn1Click();
        QCOMPARE(d.e_dir_in(), QDir::toNativeSeparators(QStringLiteral("/srv/obmen")));
        f.dialogs.folderAnswers.enqueue(QStringLiteral("/srv/archive"));
        d.BitBtn2Click();
        QCOMPARE(d.e_dir_archive(), QDir::toNativeSeparators(QStringLiteral("/srv/archive")));
        // Stored only when the settings are written.
        QVERIFY(!QFile::exists(f.iniPath()));

        f.dialogs.clear();
        f.dialogs.openDocumentResult = false; // no program for PDF: nothing is reported
        d.SpeedButton1Click();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown.constFirst().kind, QStringLiteral("open"));
        QCOMPARE(f.dialogs.shown.constFirst().text, d.ProgramFolder() + QStringLiteral("manual.pdf"));
    }

    // Automatic mode: the poll timer runs exactly while the box is ticked; ticking it outside RMK
    // mode ticks "Перемещать" too.
    void automaticModeSwitch()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setChbx_auto(true);
        QVERIFY(d.Timer_loaddata.enabled());
        QVERIFY(d.chbx_movefile());
        d.setChbx_auto(false);
        QVERIFY(!d.Timer_loaddata.enabled());
        d.setChbx_movefile(false);
        d.setChbx_rmk_atol(true);
        d.setChbx_auto(true);
        QVERIFY(!d.chbx_movefile());
    }

    // The semi-automatic layout hides the settings block and disables the parameters; leaving it
    // shows the block again only while "Настройки" is ticked.
    void semiAutomaticLayout()
    {
        test::DeskFixture f;
        app::Desk &d = f.restart();
        d.setChbx_pauto(true);
        QVERIFY(!d.GroupBox2Visible() && !d.GroupBox9Enabled());
        d.setChbx_pauto(false);
        QVERIFY(d.GroupBox2Visible() && d.GroupBox9Enabled());
        d.setChbx_show_opt(false);
        d.setChbx_movefile(true); // also runs the layout switch
        QVERIFY(!d.GroupBox2Visible());
    }

    void emailFieldFollowsItsBox()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        d.setChbx_email(true);
        QVERIFY(d.e_mailVisible());
        d.setChbx_email(false);
        QVERIFY(!d.e_mailVisible());
        d.setE_mailVisible(true);
        d.btn_saveoptionsClick();
        QVERIFY(!d.e_mailVisible());
    }
};

QTEST_GUILESS_MAIN(TestDesk)
#include "tst_desk.moc"
