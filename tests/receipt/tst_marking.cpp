#include "core/clock.h"
#include "core/protocols.h"
#include "receipt/markcell.h"
#include "receipt/marking.h"
#include "support/recordingdialogs.h"

#include <QtTest>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

const QChar GS = QChar(29);

// C1: "01", 04601234567893, "21", AbC5xYz, "91", EE07, "92", testtail. C2: the same with GS before
// "91" and before "92".
QString c1()
{
    return QStringLiteral("01") + QStringLiteral("04601234567893") + QStringLiteral("21") +
           QStringLiteral("AbC5xYz") + QStringLiteral("91") + QStringLiteral("EE07") + QStringLiteral("92") +
           QStringLiteral("testtail");
}
QString c2()
{
    return QStringLiteral("01") + QStringLiteral("04601234567893") + QStringLiteral("21") +
           QStringLiteral("AbC5xYz") + GS + QStringLiteral("91") + QStringLiteral("EE07") + GS +
           QStringLiteral("92") + QStringLiteral("testtail");
}
// C3: a code with the short check code AI 93 instead of AI 91 and 92 (milk, water): GTIN, serial
// AbC5xYz, GS, "93", dGVz.
QString c3()
{
    return QStringLiteral("01") + QStringLiteral("04601234567893") + QStringLiteral("21") +
           QStringLiteral("AbC5xYz") + GS + QStringLiteral("93") + QStringLiteral("dGVz");
}
const char *kC1List = "68,77,4,47,78,243,178,213,65,98,67,53,120,89,122";

} // namespace

class TestMarking : public QObject {
    Q_OBJECT
private slots:
    void markMake_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("fails");
        QTest::newRow("C1") << c1() << QString::fromLatin1(kC1List) << false;
        QTest::newRow("C2: GS is part of the serial")
            << c2() << QString::fromLatin1(kC1List) + QStringLiteral(",29") << false;
        QTest::newRow("empty") << QString() << QStringLiteral(" ") << false;
        // The serial of an AI 93 code ends at "93", as at "91" otherwise: the code stays whole.
        QTest::newRow("C3: AI 93 keeps its serial")
            << c3() << QString::fromLatin1(kC1List) + QStringLiteral(",29") << false;
        QTest::newRow("AI 93 without GS")
            << QString(c3()).remove(GS) << QString::fromLatin1(kC1List) << false;
        QTest::newRow("AI 91 first wins over a 93 in the serial")
            << QStringLiteral("010460123456789321Ab9391x")
            << QStringLiteral("68,77,4,47,78,243,178,213,65,98,57,51") << false;
        QTest::newRow("0121: empty GTIN") << QStringLiteral("0121") << markFailureText() << true;
        QTest::newRow("no 01 no 21") << QStringLiteral("hello") << markFailureText() << true;
        QTest::newRow("letters between 01 and 21")
            << QStringLiteral("01ABC21x91") << markFailureText() << true;
        QTest::newRow("no 91: serial empty") << QStringLiteral("010460123456789321AbC")
                                             << QStringLiteral("68,77,4,47,78,243,178,213") << false;
        QTest::newRow("serial of 20 keeps 13")
            << QStringLiteral("010460123456789321ABCDEFGHIJKLMNOPQRST91xx")
            << QStringLiteral("68,77,4,47,78,243,178,213,65,66,67,68,69,70,71,72,"
                              "73,74,75,76,77")
            << false;
        // A GTIN that contains "21" is cut there: GTIN 046012342, serial from inside the GTIN.
        QTest::newRow("GTIN containing 21")
            << QStringLiteral("010460123421234521SER91x")
            << QStringLiteral("68,77,0,0,0,70,53,146,50,51,52,53,50,49,83,69,82") << false;
        QTest::newRow("small GTIN padded to 12 hex digits")
            << QStringLiteral("01121AB91") << QStringLiteral("68,77,0,0,0,0,0,1,65,66") << false;
    }
    void markMake()
    {
        QFETCH(QString, code);
        QFETCH(QString, result);
        QFETCH(bool, fails);
        ManualClock clock;
        Protocols protocols(clock);
        protocols.setChbx_protokol(true);
        test::RecordingDialogs dialogs;
        QCOMPARE(MarkMake(code, dialogs, protocols), result);
        if (fails) {
            QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("Ошибка разбора штрих-кода")});
            QVERIFY(protocols.mmo1().isEmpty());
        } else {
            QVERIFY(dialogs.messages().isEmpty());
            if (!code.isEmpty()) {
                const int count = int(result.split(QLatin1Char(',')).size());
                QCOMPARE(protocols.mmo1(),
                         (QStringList{QStringLiteral("Сформирован массив длиной") + QString::number(count),
                                      QStringLiteral("Массив") + result}));
            }
        }
    }

    void markMakeProtocolOff()
    {
        ManualClock clock;
        Protocols protocols(clock);
        test::RecordingDialogs dialogs;
        QCOMPARE(MarkMake(c1(), dialogs, protocols), QString::fromLatin1(kC1List));
        QVERIFY(protocols.mmo1().isEmpty());
    }

    void makeShkod_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::newRow("C1") << c1() << c1().left(25) + GS;
        QTest::newRow("C2") << c2() << c2().left(25) + GS + GS;
        QTest::newRow("C3: AI 93") << c3() << c3().left(25) + GS + GS;
        QTest::newRow("C1 is 32 characters with a 13-character serial")
            << QStringLiteral("010460123456789321ABCDEFGHIJKLMNOP91x")
            << QStringLiteral("010460123456789321ABCDEFGHIJKLM") + GS;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("no 21: first character and serial from the second")
            << QStringLiteral("XYZ91abc") << QStringLiteral("X") + QStringLiteral("YZ") + GS;
        QTest::newRow("no 91: empty serial")
            << QStringLiteral("0104601234567893215555") << QStringLiteral("010460123456789321") + GS;
    }
    void makeShkod()
    {
        QFETCH(QString, code);
        QFETCH(QString, result);
        const QString made = MakeShkod(code);
        QCOMPARE(made, result);
        if (!code.isEmpty() && code.size() > 25 && code.startsWith(QLatin1String("01046012345678932")))
            QVERIFY(made.size() <= 32);
    }

    void byteToString()
    {
        QCOMPARE(ByteToString(QByteArray::fromRawData("\x00\x01\x09", 3)), QStringLiteral("019"));
        QCOMPARE(ByteToString(QByteArray("\x44\x4d")), QStringLiteral("t}"));
        QCOMPARE(ByteToString(QByteArray()), QString());
        QCOMPARE(ByteToString(QByteArray(1, char(255))), QString(QChar(char16_t(303))));
    }

    void tag1162FromCell_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("2,1,4,6") << "2,1,4,6" << QByteArray("\x02\x01\x04\x06") << true;
        QTest::newRow("trimmed") << " 68,77 " << QByteArray("DM") << true;
        QTest::newRow("C1 list") << kC1List
                                 << QByteArray("DM\x04\x2f\x4e\xf3\xb2\xd5"
                                               "AbC5xYz")
                                 << true;
        QTest::newRow("raw code") << "0104601234567893" << QByteArray() << false;
        QTest::newRow("letters") << "68,x" << QByteArray() << false;
        QTest::newRow("empty part") << "68,,77" << QByteArray() << false;
        QTest::newRow("above 255") << "256" << QByteArray() << false;
        QTest::newRow("negative") << "-1" << QByteArray() << false;
        QTest::newRow("33 values") << QString(QStringLiteral("1,").repeated(32) + QStringLiteral("1"))
                                   << QByteArray() << false;
        QTest::newRow("32 values") << QString(QStringLiteral("1,").repeated(31) + QStringLiteral("1"))
                                   << QByteArray(32, '\x01') << true;
        QTest::newRow("failure text") << markFailureText() << QByteArray() << false;
    }
    void tag1162FromCell()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ok);
        const auto got = receipt::tag1162FromCell(cell);
        QCOMPARE(got.has_value(), ok);
        if (ok)
            QCOMPARE(*got, bytes);
    }

    void markCellIsTheAddCommandsCell()
    {
        QCOMPARE(markCell(c1(), true).cell, QString::fromLatin1(kC1List));
        QCOMPARE(markCell(QStringLiteral("  ") + c1() + QStringLiteral("\t"), true).cell,
                 QString::fromLatin1(kC1List));
        QCOMPARE(markCell(c2(), false).cell, c2().left(25) + GS + GS);
        const MarkCell failed = markCell(QStringLiteral("0121"), true);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.cell, markFailureText());
        QCOMPARE(failed.messages, QStringList{markParseErrorMessage()});
        QVERIFY(markCell(QStringLiteral("0121"), false).ok);
    }
};

QTEST_GUILESS_MAIN(TestMarking)
#include "tst_marking.moc"
