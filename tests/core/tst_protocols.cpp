#include "core/clock.h"
#include "core/protocols.h"

#include <QtTest>

using namespace zarvel;

class TestProtocols : public QObject {
    Q_OBJECT
private slots:
    void writelogPattern_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("text") << QStringLiteral("Подключаем ККМ") << QStringLiteral("Подключаем ККМ 2021.03.15 14:05:09_123");
        QTest::newRow("empty") << QString() << QStringLiteral(" 2021.03.15 14:05:09_123");
    }
    void writelogPattern()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        ManualClock clock;
        Protocols p(clock);
        p.setChbx_protokol(true);
        p.writelog(message);
        QCOMPARE(p.mmo2(), QStringList{line});
        QCOMPARE(p.e_log(), line);
    }

    void afternoonAndMilliseconds()
    {
        ManualClock clock(QDateTime(QDate(2024, 12, 1), QTime(23, 0, 1, 7)));
        Protocols p(clock);
        p.setChbx_protokol(true);
        p.writelog(QStringLiteral("x"));
        QCOMPARE(p.e_log(), QStringLiteral("x 2024.12.01 23:00:01_007"));
    }

    void nothingWhileUnticked()
    {
        ManualClock clock;
        Protocols p(clock);
        p.writelog(QStringLiteral("a"));
        p.session(QStringLiteral("b"));
        QVERIFY(p.mmo1().isEmpty());
        QVERIFY(p.mmo2().isEmpty());
        QVERIFY(p.e_log().isEmpty());
        p.setChbx_protokol(true);
        p.session(QStringLiteral("c"));
        p.writelog(QStringLiteral("d"));
        p.setChbx_protokol(false);
        p.writelog(QStringLiteral("e"));
        QCOMPARE(p.mmo1(), QStringList{QStringLiteral("c")});
        QCOMPARE(p.mmo2().size(), 1);
        QVERIFY(p.e_log().startsWith(QStringLiteral("d ")));
    }
};

QTEST_GUILESS_MAIN(TestProtocols)
#include "tst_protocols.moc"
