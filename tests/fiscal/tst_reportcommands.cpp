#include "core/clock.h"
#include "core/protocols.h"
#include "fiscal/driverfactory.h"
#include "fiscal/driversession.h"
#include "fiscal/reportcommands.h"
#include "registerhelpers.h"
#include "support/recordingdialogs.h"
#include "support/testdriver.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

class TestReportCommands : public QObject {
    Q_OBJECT

    struct Fixture {
        QTemporaryDir tmp;
        ManualClock clock;
        Protocols protocols{clock};
        zarvel::test::RecordingDialogs dialogs;
        DriverSettings settings;
        DriverSession session;
        ReportCommands commands{session, dialogs};

        explicit Fixture(DriverFactory factory = {})
            : session({factory ? factory : zarvel::test::testDriverFactory([this] { return dir(); }, clock),
                       [this] { return settings; }, protocols,
                       dialogs, [] { return false; }, nullptr})
        {
            settings.emulatorDir = tmp.path();
            protocols.setChbx_protokol(true);
        }
        QString dir() const { return tmp.path(); }
        void press(const QString &button)
        {
            const QHash<QString, void (ReportCommands::*)()> handlers = {
                {"btn5", &ReportCommands::printXReport},
                {"btn4", &ReportCommands::printZReport},
                {"Button3", &ReportCommands::reprintLastDocument},
                {"Button4", &ReportCommands::printDepartmentsReport},
                {"btn7", &ReportCommands::printCashiersReport},
                {"Button5", &ReportCommands::printUnsentDocumentsReport},
                {"btn6", &ReportCommands::continuePrinting},
            };
            (commands.*handlers.value(button))();
        }
        // One sale, so that the shift is open and there is a last document.
        void sale()
        {
            RegisterEmulator reg(dir(), clock);
            QCOMPARE(reg.open(), 0);
            QCOMPARE(sell(reg), 0);
        }
    };

private slots:
    void reports_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("reportType");
        QTest::addColumn<bool>("sessionStaysOpen");
        QTest::newRow("X") << "btn5"
                           << "LIBFPTR_RT_X" << true;
        QTest::newRow("Z") << "btn4"
                           << "LIBFPTR_RT_CLOSE_SHIFT" << true;
        QTest::newRow("last document") << "Button3"
                                       << "LIBFPTR_RT_LAST_DOCUMENT" << false;
        QTest::newRow("departments") << "Button4"
                                     << "LIBFPTR_RT_DEPARTMENTS" << false;
        QTest::newRow("cashiers") << "btn7"
                                  << "LIBFPTR_RT_OPERATORS" << false;
        QTest::newRow("not sent") << "Button5"
                                  << "LIBFPTR_RT_UNSENT_DOCUMENTS" << false;
    }
    void reports()
    {
        QFETCH(QString, button);
        QFETCH(QString, reportType);
        QFETCH(bool, sessionStaysOpen);
        Fixture f;
        f.sale();
        f.press(button);
        const QJsonArray docs = journal(f.dir());
        QCOMPARE(docs.size(), 3); // the shift opening, the sale, the report
        QCOMPARE(docs.at(2).toObject().value("report_type").toString(), reportType);
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(bool(f.session.driver()), sessionStaysOpen);
    }

    void callsOfTheXReport()
    {
        RecordingDriver::Script script;
        Fixture f(recordingFactory(script));
        f.commands.printXReport();
        QCOMPARE(script.calls.mid(7),
                 QStringList({"operatorLogin", "setParam LIBFPTR_PARAM_REPORT_TYPE=LIBFPTR_RT_X", "report"}));
        script.calls.clear();
        f.commands.printZReport(); // no operatorLogin before the Z report
        QCOMPARE(script.calls.first(),
                 QStringLiteral("close")); // the X report's session, closed by the new start
        QCOMPARE(script.calls.mid(8),
                 QStringList({"setParam LIBFPTR_PARAM_REPORT_TYPE=LIBFPTR_RT_CLOSE_SHIFT", "report"}));
    }

    void xReportTwice()
    {
        Fixture f;
        f.commands.printXReport();
        f.commands.printXReport(); // the second object can only connect if the first let go
        const QJsonArray docs = journal(f.dir());
        QCOMPARE(docs.size(), 2);
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void rejectedReportIsSilent()
    {
        Fixture f;
        f.commands.printZReport(); // the shift is closed
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(journal(f.dir()).isEmpty());
    }

    void registerSwitchedOff()
    {
        RecordingDriver::Script script;
        script.results.insert(QStringLiteral("open"), -1);
        Fixture f(recordingFactory(script));
        f.commands.printDepartmentsReport();
        QVERIFY(f.dialogs.shown.isEmpty());
        QVERIFY(f.protocols.mmo1().contains(QStringLiteral("Драйвер.Не подключились")));
        // The report is still requested, and the session ended.
        QVERIFY(script.calls.contains(
            QStringLiteral("setParam LIBFPTR_PARAM_REPORT_TYPE=LIBFPTR_RT_DEPARTMENTS")));
        QCOMPARE(script.calls.constLast(), QStringLiteral("close"));

        Fixture g;
        setFaults(g.dir(), "offline\n");
        g.commands.printCashiersReport();
        QVERIFY(g.dialogs.shown.isEmpty());
    }

    void guardedFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("failing");
        QTest::newRow("X report") << "btn5"
                                  << "report";
        // (A failing setParam fails the session start already: sessionStartFailedHalfWay.)
        QTest::newRow("Z report") << "btn4"
                                  << "report";
        QTest::newRow("last document") << "Button3"
                                       << "report";
        QTest::newRow("departments: report") << "Button4"
                                             << "report";
        QTest::newRow("departments: session end") << "Button4"
                                                  << "close";
        QTest::newRow("cashiers") << "btn7"
                                  << "report";
        QTest::newRow("not sent") << "Button5"
                                  << "report";
    }
    void guardedFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, failing);
        RecordingDriver::Script script;
        script.failing.insert(failing);
        Fixture f(recordingFactory(script));
        f.press(button);
        QCOMPARE(f.dialogs.messages(), QStringList{ReportCommands::kDeviceMessage});
        QVERIFY(f.session.driver()); // the session is not ended
        if (failing != QLatin1String("close"))
            QCOMPARE(script.calls.count(QStringLiteral("close")), 0);
    }

    void unguardedFailures_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("failing");
        QTest::newRow("operator login before the X report") << "btn5"
                                                            << "operatorLogin";
        QTest::newRow("session end after the last document") << "Button3"
                                                             << "close";
        QTest::newRow("continue printing") << "btn6"
                                           << "continuePrint";
    }
    void unguardedFailures()
    {
        QFETCH(QString, button);
        QFETCH(QString, failing);
        RecordingDriver::Script script;
        Fixture f(recordingFactory(script));
        f.session.driverinitial();
        script.failing.insert(failing);
        QVERIFY_THROWS_EXCEPTION(DriverError, f.press(button));
    }

    void componentCannotBeCreated_data()
    {
        QTest::addColumn<QString>("button");
        for (const char *b : {"btn5", "btn4", "Button3", "Button4", "btn7", "Button5"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }
    void componentCannotBeCreated()
    {
        QFETCH(QString, button);
        RecordingDriver::Script script;
        script.failing.insert(QStringLiteral("create"));
        Fixture f(recordingFactory(script));
        f.press(button); // no exception
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("Не удалось загрузить драйвер ККМ: Компонент не установлен")});
    }

    // A session start that fails inside the driver after the object was made (here at the status
    // request): the cashier reads why, and nothing reaches the released object (the emulator would
    // throw "Объект драйвера ККМ уже освобожден").
    void sessionStartFailedHalfWay_data()
    {
        QTest::addColumn<QString>("button");
        for (const char *b : {"btn5", "btn4", "Button3", "Button4", "btn7", "Button5"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }
    void sessionStartFailedHalfWay()
    {
        QFETCH(QString, button);
        Fixture f;
        f.sale();
        const QJsonArray before = journal(f.dir());
        setFaults(f.dir(), "fail-at queryData\n");
        f.press(button); // no exception
        QCOMPARE(f.dialogs.messages().size(), 1);
        const QString message = f.dialogs.messages().constFirst();
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось подключиться к ККМ: ")) &&
                     message.contains(QStringLiteral("queryData")),
                 qPrintable(message));
        QVERIFY(!f.session.driver());
        QCOMPARE(journal(f.dir()), before);

        f.dialogs.clear();
        f.commands.continuePrinting();
        QCOMPARE(f.dialogs.messages(), QStringList{ReportCommands::kNoConnectionMessage});

        // Once the register answers again, the button works.
        setFaults(f.dir(), "");
        f.dialogs.clear();
        f.press(button);
        QVERIFY(f.dialogs.messages().isEmpty());
        QCOMPARE(journal(f.dir()).size(), before.size() + 1);
    }

    void continuePrinting()
    {
        Fixture f;
        f.commands.continuePrinting();
        QCOMPARE(f.dialogs.messages(), QStringList{ReportCommands::kNoConnectionMessage});
        f.dialogs.clear();

        {
            // A receipt whose paper ran out while it was closed: made, not printed.
            RegisterEmulator reg(f.dir(), f.clock);
            QCOMPARE(reg.open(), 0);
            QCOMPARE(openSell(reg), 0);
            QCOMPARE(addPosition(reg, QStringLiteral("клипса"), "1", "10"), 0);
            QCOMPARE(pay(reg, "10"), 0);
            setFaults(f.dir(), "paper-out\n");
            QCOMPARE(reg.closeReceipt(), 0);
            reg.close();
        }
        f.commands.printXReport(); // no paper: the X report is refused, the session stays open
        QCOMPARE(journal(f.dir()).size(), 2);
        QCOMPARE(journal(f.dir()).at(1).toObject().value("printed").toBool(), false);
        f.commands.continuePrinting(); // uses the object the X report left open
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("Не удалось напечатать документ (Ошибка \"Нет бумаги\"). "
                                            "Устраните неполадку и повторите.")});
        f.dialogs.clear();
        setFaults(f.dir(), "");
        f.commands.continuePrinting();
        QVERIFY(f.dialogs.shown.isEmpty());
        QCOMPARE(journal(f.dir()).at(1).toObject().value("printed").toBool(), true);
        QVERIFY(readFile(QDir(f.dir()).filePath(RegisterEmulator::kTapeFile)).contains("клипса"));
    }
};

QTEST_GUILESS_MAIN(TestReportCommands)
#include "tst_reportcommands.moc"
