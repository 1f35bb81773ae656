#include "core/clock.h"
#include "core/outsidetext.h"
#include "core/protocolfile.h"
#include "core/protocols.h"

#include <QTemporaryDir>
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

    // A protocol keeps its last lines only; the count of lines written goes on.
    void keepsItsLastLines()
    {
        ManualClock clock;
        Protocols p(clock);
        p.setChbx_protokol(true);
        p.setMaxLines(100);
        for (int i = 0; i < 1000; ++i) {
            p.writelog(QStringLiteral("line %1").arg(i));
            p.session(QStringLiteral("session %1").arg(i));
        }
        QCOMPARE(p.mmo2().size(), 100);
        QCOMPARE(p.mmo1().size(), 100);
        QCOMPARE(p.mmo2Written(), 1000);
        QCOMPARE(p.mmo1Written(), 1000);
        QVERIFY(p.mmo2().constFirst().startsWith(QStringLiteral("line 900 ")));
        QCOMPARE(p.mmo1().constLast(), QStringLiteral("session 999"));
        QVERIFY(p.e_log().startsWith(QStringLiteral("line 999 ")));
        p.setMaxLines(10); // fewer at once
        QCOMPARE(p.mmo2().size(), 10);
        QVERIFY(p.mmo2().constFirst().startsWith(QStringLiteral("line 990 ")));
    }

    // The protocol's file moves on to a new one at its size, keeping the older ones it is told to.
    void fileRotates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("protocol.txt"));
        ProtocolFile file;
        QString why;
        QVERIFY2(file.open(path, 4096, 2, &why), qPrintable(why));
        const QString line = QString(58, QLatin1Char('x')); // 60 bytes with CR LF
        for (int i = 0; i < 300; ++i)
            file.write(line.left(50) + QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')));
        for (const QString &name : QStringList{path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
            QVERIFY2(QFile::exists(name), qPrintable(name));
            QVERIFY(QFileInfo(name).size() <= 4096);
        }
        // The older files were full when they moved on; the oldest beyond `keep` is gone.
        QVERIFY(QFileInfo(path + QStringLiteral(".1")).size() > 4096 - 60);
        QVERIFY(QFileInfo(path + QStringLiteral(".2")).size() > 4096 - 60);
        QVERIFY(!QFile::exists(path + QStringLiteral(".3")));
        QFile last(path);
        QVERIFY(last.open(QIODevice::ReadOnly));
        QVERIFY(last.readAll().endsWith(QByteArray("00000299\r\n")));
    }

    // A line longer than a protocol keeps is cut, marked with "…".
    void cutsAHugeLine()
    {
        ManualClock clock;
        Protocols p(clock);
        p.writelogAlways(QString(100'000, QLatin1Char('a')));
        QCOMPARE(p.mmo2().constFirst().size(), Protocols::kMaxLineChars);
        QVERIFY(p.mmo2().constFirst().endsWith(QChar(0x2026)));
    }

    // A value from outside never ends a protocol line nor forges another.
    void outsideValuesEscaped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("/v1/receipts") << 200 << QStringLiteral("/v1/receipts");
        QTest::newRow("line feed") << QStringLiteral("/x\nAPI POST") << 200 << QStringLiteral("/x\\nAPI POST");
        QTest::newRow("carriage return and tab") << QStringLiteral("a\rb\tc") << 200 << QStringLiteral("a\\rb\\tc");
        QTest::newRow("control byte") << QString(QChar(0x07)) << 200 << QStringLiteral("\\x07");
        QTest::newRow("line separator") << QString(QChar(0x2028)) << 200 << QStringLiteral("\\u2028");
        QTest::newRow("right-to-left override") << QString(QChar(0x202e)) << 200 << QStringLiteral("\\u202e");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << 200 << QStringLiteral("a\\\\b");
        QTest::newRow("Cyrillic kept") << QStringLiteral("ключ") << 200 << QStringLiteral("ключ");
        QTest::newRow("cut") << QStringLiteral("abcdef") << 3 << QStringLiteral("abc…");
        QTest::newRow("empty") << QString() << 3 << QString();
    }
    void outsideValuesEscaped()
    {
        QFETCH(QString, value);
        QFETCH(int, max);
        QFETCH(QString, written);
        QCOMPARE(outsideText(value, max), written);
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
