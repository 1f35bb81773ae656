#include "core/clock.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "core/virtualscheduler.h"
#include "fiscal/driverfactory.h"
#include "fiscal/driversession.h"
#include "registerhelpers.h"
#include "support/recordingdialogs.h"
#include "support/testdriver.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

namespace {

// Operations protocol lines without their time stamps.
QStringList operations(const Protocols &p)
{
    QStringList lines;
    for (const QString &l : p.mmo2())
        lines.append(l.left(l.size() - 24));
    return lines;
}

const QString kNotLoaded = QStringLiteral("ККМ не загружена, возможно она заблокирована тест-драйвером.");

} // namespace

class TestDriverSession : public QObject {
    Q_OBJECT

    struct Fixture {
        QTemporaryDir tmp;
        ManualClock clock;
        VirtualScheduler scheduler{clock};
        Timer timerPrintcheck{scheduler, QStringLiteral("Timer_printcheck"), 1000};
        Protocols protocols{clock};
        zarvel::test::RecordingDialogs dialogs;
        DriverSettings settings;
        bool otladka = false;
        DriverSession session;

        explicit Fixture(DriverFactory factory = {})
            : session({factory ? factory : zarvel::test::testDriverFactory([this] { return dir(); }, clock),
                       [this] { return settings; }, protocols,
                       dialogs, [this] { return otladka; }, &timerPrintcheck})
        {
            settings.emulatorDir = tmp.path();
            protocols.setChbx_protokol(true);
        }
        QString dir() const { return tmp.path(); }
    };

private slots:
    void successfulStart()
    {
        Fixture f;
        f.otladka = true;
        QVERIFY(f.session.driverinitial());
        QCOMPARE(
            f.protocols.mmo1(),
            QStringList({QStringLiteral("Драйвер.Создаем объект"), QStringLiteral("Драйвер.Создали объект"),
                         QStringLiteral("Драйвер.Проверили версию-") + zarvel::test::testDriverVersion(),
                         QStringLiteral("Драйвер.открываем доступ к ККМ"),
                         QStringLiteral("Драйвер.Открыли доступ к ККМ")}));
        QVERIFY(f.protocols.mmo2().isEmpty());
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Получили статус Ошибок нет")});
        QVERIFY(zarvel::test::isConnected(f.session.driver()));
    }

    void nothingWrittenWithProtocolOff()
    {
        Fixture f;
        f.protocols.setChbx_protokol(false);
        QVERIFY(f.session.driverinitial());
        f.session.disconnect_kkm();
        QVERIFY(f.protocols.mmo1().isEmpty());
        QVERIFY(f.protocols.mmo2().isEmpty());
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void registerSwitchedOff()
    {
        Fixture f;
        setFaults(f.dir(), "offline\n");
        f.timerPrintcheck.setEnabled(true);
        QVERIFY(!f.session.driverinitial());
        QCOMPARE(f.protocols.mmo1().constLast(), QStringLiteral("Драйвер.Не подключились"));
        QCOMPARE(f.protocols.mmo1().size(), 5);
        QCOMPARE(operations(f.protocols),
                 QStringList{QStringLiteral("Ответ драйвера ККМ DTO10  - Нет связи")});
        QVERIFY(!f.timerPrintcheck.enabled()); // a pending automatic print is cancelled
        QVERIFY(f.session.driver());           // the object stays until the next start or the end
        QVERIFY(f.dialogs.shown.isEmpty());
    }

    void statusErrorsAreLoggedAndTheSessionGoesOn()
    {
        RecordingDriver::Script script;
        script.results.insert(QStringLiteral("setParam"), -9);
        script.results.insert(QStringLiteral("queryData"), -3);
        Fixture f(recordingFactory(script));
        QVERIFY(f.session.driverinitial());
        const QStringList tail = f.protocols.mmo1().mid(5);
        QCOMPARE(tail, QStringList({QStringLiteral("Error - -9"), QStringLiteral("Error - -3")}));
        QCOMPARE(script.calls,
                 QStringList({"setSingleSetting", "setSingleSetting", "applySingleSettings", "version",
                              "open", "setParam LIBFPTR_PARAM_DATA_TYPE=LIBFPTR_DT_STATUS", "queryData"}));
    }

    void componentCannotBeCreated_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QByteArray>("faults");
        QTest::newRow("not installed") << QStringLiteral("emulator") << QByteArray("fail-at create\n");
        QTest::newRow("unknown backend") << QStringLiteral("atol-usb") << QByteArray();
    }
    void componentCannotBeCreated()
    {
        QFETCH(QString, backend);
        QFETCH(QByteArray, faults);
        Fixture f;
        f.settings.backend = backend;
        setFaults(f.dir(), faults);
        QVERIFY(!f.session.driverinitial()); // no exception reaches the caller
        QCOMPARE(f.protocols.mmo1(), QStringList{QStringLiteral("Драйвер.Создаем объект")});
        const QStringList ops = operations(f.protocols);
        QCOMPARE(ops.size(), 2);
        QCOMPARE(ops.at(0), kNotLoaded);
        QVERIFY(ops.at(1).startsWith(QStringLiteral("Драйвер ККМ не создан: ")));
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(f.dialogs.messages().at(0).startsWith(QStringLiteral("Не удалось загрузить драйвер ККМ: ")));
        QVERIFY(!f.session.driver());
        f.session.disconnect_kkm(); // safe without an object
    }

    void failureAfterCreation_data()
    {
        QTest::addColumn<QStringList>("failing");
        // The reason is kept for the command that started the session, unless the session start
        // had to tell the cashier itself.
        QTest::addColumn<bool>("reasonKept");
        QTest::addColumn<int>("messages");
        QTest::newRow("version fails") << QStringList{"version"} << true << 0;
        QTest::newRow("open fails") << QStringList{"open"} << true << 0;
        QTest::newRow("query fails") << QStringList{"queryData"} << true << 0;
        QTest::newRow("release fails too") << QStringList{"open", "free"} << false << 1;
    }
    void failureAfterCreation()
    {
        QFETCH(QStringList, failing);
        QFETCH(bool, reasonKept);
        QFETCH(int, messages);
        RecordingDriver::Script script;
        script.failing = QSet<QString>(failing.cbegin(), failing.cend());
        Fixture f(recordingFactory(script));
        QVERIFY(!f.session.driverinitial());
        QVERIFY(script.calls.contains(QStringLiteral("free")));
        QVERIFY(operations(f.protocols).contains(kNotLoaded));
        QVERIFY(!f.session.driver()); // no call can reach the released object
        QCOMPARE(f.session.startFailure().isEmpty(), !reasonKept);
        if (reasonKept)
            QVERIFY2(f.session.startFailure().contains(failing.constFirst()), qPrintable(f.session.startFailure()));
        QCOMPARE(f.dialogs.messages().size(), messages);
        // The next start does not call close() on the released object; it starts afresh.
        script.failing.clear();
        script.calls.clear();
        QVERIFY(f.session.driverinitial());
        QVERIFY(f.session.startFailure().isEmpty());
        QVERIFY(!script.calls.contains(QStringLiteral("close")));
        QCOMPARE(script.alive, 1);
    }

    void newStartClosesTheOpenSession()
    {
        Fixture f;
        QVERIFY(f.session.driverinitial());
        // With the first connection left open the register would refuse the second.
        QVERIFY(f.session.driverinitial());
        QVERIFY(zarvel::test::isConnected(f.session.driver()));

        RecordingDriver::Script script;
        Fixture g(recordingFactory(script));
        QVERIFY(g.session.driverinitial());
        QVERIFY(g.session.driverinitial());
        QCOMPARE(script.calls.count(QStringLiteral("close")), 1);
        QCOMPARE(script.alive, 1);
    }

    void disconnectTwice()
    {
        Fixture f;
        QVERIFY(f.session.driverinitial());
        f.session.disconnect_kkm();
        QVERIFY(!f.session.driver());
        f.session.disconnect_kkm();
        ManualClock clock;
        RegisterEmulator other(f.dir(), clock);
        QCOMPARE(other.open(), 0); // the register was let go
    }

    void failingCloseIsLoggedAndPassedOn()
    {
        RecordingDriver::Script script;
        Fixture f(recordingFactory(script));
        QVERIFY(f.session.driverinitial());
        script.failing.insert(QStringLiteral("close"));
        QVERIFY_THROWS_EXCEPTION(DriverError, f.session.disconnect_kkm());
        QVERIFY(f.session.driver());
        QVERIFY(operations(f.protocols)
                    .constLast()
                    .startsWith(QStringLiteral("Драйвер ККМ: соединение не закрылось")));
    }

    void passwordsFromSettingsAndNeverLogged()
    {
        Fixture f;
        {
            ManualClock clock;
            RegisterEmulator reg(f.dir(), clock);
            QCOMPARE(reg.open(), 0);
            QCOMPARE(reg.setPasswords(7, 4321), 0);
        }
        QVERIFY(!f.session.driverinitial());
        QCOMPARE(operations(f.protocols),
                 QStringList{QStringLiteral("Ответ драйвера ККМ DTO10  - Неверный пароль")});
        // Read at every session start.
        f.settings.accessPassword = 7;
        f.settings.userPassword = 4321;
        QVERIFY(f.session.driverinitial());
        const QString everything =
            f.protocols.mmo1().join(QLatin1Char('\n')) + f.protocols.mmo2().join(QLatin1Char('\n'));
        QVERIFY(!everything.contains(QStringLiteral("4321")));
    }
};

QTEST_GUILESS_MAIN(TestDriverSession)
#include "tst_driversession.moc"
