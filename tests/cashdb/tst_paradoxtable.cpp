#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxtable.h"
#include "core/error.h"

#include "handmadetable.h"
#include "pxlibfixture.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cstring>

using namespace zarvel;
using namespace zarvel::cashdb;

namespace {

// The shared sample tables may be absent (a clone without them beside it).
#define SKIP_WITHOUT_SAMPLES()                                                                               \
    do {                                                                                                     \
        if (!QFileInfo::exists(QStringLiteral(ZARVEL_SHARED_DIR "/paradox-samples")))                        \
            QSKIP("the shared sample tables are not beside the project");                                    \
    } while (false)

QString sample(const char *relative)
{
    return QStringLiteral(ZARVEL_SHARED_DIR "/paradox-samples/") + QLatin1String(relative);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString errorOf(ParadoxTable &t)
{
    try {
        t.open();
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

// Values of one column over the records the table visits, in the dump's text, joined by '|'.
QString columnValues(ParadoxTable &t, const QString &column)
{
    QStringList values;
    const int i = t.fieldIndex(column);
    for (t.first(); !t.eof(); t.next())
        values << ParadoxTable::displayText(t.value(i), t.fields().at(i).kind);
    return values.join(QLatin1Char('|'));
}

// A TranzT row of the pickup's interest, the rest of the columns left blank.
QVariantList tranzRow(int id, int cheque, double price, const QString &mark = QString())
{
    QVariantList row(41);
    row[0] = id;
    row[7] = cheque;
    row[10] = mark.isEmpty() ? QVariant() : QVariant(mark);
    row[17] = price;
    return row;
}

handmade::Table oneColumn(quint8 type, quint8 width, const QList<QByteArray> &records)
{
    handmade::Table t;
    t.columns = {{type, width, "V"}};
    t.records = records;
    return t;
}

} // namespace

class TestParadoxTable : public QObject {
    Q_OBJECT
private slots:
    // Tables written by real Paradox programs: each opens and walks without a fault; the values
    // checked were confirmed with pxlib or the stored bytes.
    void sampleTables_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("values"); // prefix of the joined values

        QTest::newRow("every type, version 7") << sample("Rparadox/TypSammlung.DB") << "7.0"
                                               << "CP1252" << 5 << "Integer lang"
                                               << "40|-2147483648|";
        QTest::newRow("cp866 text") << sample("Rparadox/of_cp866.db") << "4.0"
                                    << "CP866" << 2197 << "Наименование"
                                    << "АП-Т УЗТ-ПЕРЕНОСНОЙ|ОТСАСЫВАТЕЛЬ ХИР-ИЙ ОХ-10|";
        QTest::newRow("empty table") << sample("Rparadox/empty.db") << "7.0"
                                     << "CP1252" << 0 << "ID"
                                     << "";
        QTest::newRow("negative numbers") << sample("leonhad-paradoxdriver/db/DECIMAL.DB") << "7.0"
                                          << "CP1252" << 9 << "DECIMAL"
                                          << "-200|-20|-1|1|";
        QTest::newRow("code page 936") << sample("leonhad-paradoxdriver/db/GENERAL.DB") << "5.0"
                                       << "CP936" << 3 << "NAME"
                                       << "Mari|Katty|Elizabet";
        QTest::newRow("16 KB blocks") << sample("leonhad-paradoxdriver/db/AREACODES.DB") << "7.0"
                                      << "CP1252" << 370 << "AC"
                                      << "201|202|203|204|";
        QTest::newRow("short last block") << sample("leonhad-paradoxdriver/areas/ZIPCODES.DB") << "4.0"
                                          << "CP437" << 43185 << "Zip"
                                          << "00401|00501|";
        QTest::newRow("paradox 3 with free blocks")
            << sample("leonhad-paradoxdriver/mtdemo/FILMS.DB") << "3.0"
            << "" << 36 << "Film Title"
            << "It Happened One Night|Nine To Five|";
        QTest::newRow("version 3.5 date") << sample("leonhad-paradoxdriver/fields/date35.db") << "3.5"
                                          << "" << 3 << "DATE"
                                          << "2018-01-01|2018-02-01|2018-01-02";
        QTest::newRow("time") << sample("leonhad-paradoxdriver/fields/time.db") << "5.0"
                              << "CP1252" << 3 << "Time"
                              << "01:00:01.000||03:00:03.000";
        QTest::newRow("timestamp") << sample("leonhad-paradoxdriver/fields/timestamp.db") << "5.0"
                                   << "CP850" << 2 << "Timestamp"
                                   << "|2020-02-01 01:00:01.000";
        QTest::newRow("logical") << sample("leonhad-paradoxdriver/fields/logical.db") << "5.0"
                                 << "CP1252" << 4 << "BOOL"
                                 << "true|false|true|true";
        QTest::newRow("long") << sample("leonhad-paradoxdriver/fields/long.db") << "5.0"
                              << "CP850" << 3 << "LONG"
                              << "1|2|-2147483648";
        QTest::newRow("bcd") << sample("leonhad-paradoxdriver/fields/bcd.db") << "5.0"
                             << "CP850" << 3 << "A"
                             << "1.23|-1.23|0";
        QTest::newRow("bcd without decimals") << sample("leonhad-paradoxdriver/fields/bcd.db") << "5.0"
                                              << "CP850" << 3 << "B"
                                              << "1|-1|";
        QTest::newRow("memo in a blob block of its own")
            << sample("leonhad-paradoxdriver/fields/memo.db") << "5.0"
            << "CP850" << 2 << "MEMO"
            << "0123456789001234567890";
        QTest::newRow("memo leader in the record") << sample("leonhad-paradoxdriver/db/CUSTOMER.DB") << "7.0"
                                                   << "CP1252" << 20 << "Comments"
                                                   << "Small comment (less 100 symbols)|";
        QTest::newRow("graphic with bmp prefix") << sample("Rparadox/biolife.db") << "4.0"
                                                 << "CP437" << 28 << "Graphic"
                                                 << "03000000626d70424d";
        QTest::newRow("graphic without blob file")
            << sample("leonhad-paradoxdriver/fields/graphic.db") << "5.0"
            << "CP850" << 3 << "Graphic"
            << "||";
    }
    void sampleTables()
    {
        QFETCH(QString, path);
        QFETCH(QString, level);
        QFETCH(QString, encoding);
        QFETCH(int, records);
        QFETCH(QString, column);
        QFETCH(QString, values);
        SKIP_WITHOUT_SAMPLES();
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.tableLevel(), level);
        QCOMPARE(t.inputEncoding(), encoding);
        QCOMPARE(t.recordCount(), records);
        QVERIFY2(t.fieldIndex(column) >= 0, qPrintable(column));
        qint64 visited = 0;
        for (t.first(); !t.eof(); t.next())
            ++visited;
        QCOMPARE(visited, records);
        const QString actual = columnValues(t, column);
        QVERIFY2(values.isEmpty() ? actual.isEmpty() : actual.startsWith(values),
                 qPrintable(actual.left(200)));
        t.close();
        QVERIFY(!t.isOpen());
        QCOMPARE(t.tableLevel(), QString());
        QCOMPARE(t.inputEncoding(), QString());
    }

    void sampleMemoInBlobBlocks()
    {
        // CUSTOMER.MB keeps memos both in shared blocks (by index) and in blocks of their own.
        SKIP_WITHOUT_SAMPLES();
        ParadoxTable t;
        t.setTableName(sample("leonhad-paradoxdriver/db/CUSTOMER.DB"));
        t.open();
        QVERIFY(t.setRecNo(2));
        QVERIFY(t.asString(QStringLiteral("Comments"))
                    .contains(QLatin1String("The length of the leader may be zero")));
        QVERIFY(t.setRecNo(4));
        QVERIFY(t.asString(QStringLiteral("Comments")).contains(QLatin1String("The PARADOX File Structure")));
    }

    void encryptedTablesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("version 7") << sample("leonhad-paradoxdriver/encrypt/encrypted.db");
        QTest::newRow("version 3.5") << sample("leonhad-paradoxdriver/encrypt/encrypted35.db");
        QTest::newRow("with memo") << sample("leonhad-paradoxdriver/encrypt/encryptedmemo.db");
    }
    void encryptedTablesAreRefused()
    {
        QFETCH(QString, path);
        SKIP_WITHOUT_SAMPLES();
        ParadoxTable t;
        t.setTableName(path);
        QVERIFY(errorOf(t).contains(QLatin1String("is encrypted")));
        QVERIFY(!t.isOpen());
    }

    void openErrors_data()
    {
        QTest::addColumn<QByteArray>("file"); // empty: no file at all
        QTest::addColumn<QString>("error");
        handmade::Table good = oneColumn(4, 4, {handmade::longValue(1)});
        QByteArray bytes = handmade::build(good);
        QByteArray block0 = bytes;
        block0[5] = 0;
        QByteArray block33 = bytes;
        block33[5] = 33;
        QTest::newRow("missing file") << QByteArray() << "Paradox file \"%1\" does not exist.";
        QTest::newRow("block size 0") << block0 << "No valid Paradox file !";
        QTest::newRow("block size 33") << block33 << "No valid Paradox file !";
        QTest::newRow("header shorter than stated") << bytes.left(1000) << "No valid Paradox file !";
        QTest::newRow("three bytes") << bytes.left(3) << "No valid Paradox file !";
        QByteArray noNames = bytes;
        std::memset(noNames.data() + 391, 'x', 2048 - 391); // no zero ends the column name
        QTest::newRow("names run past the header") << noNames << "No valid Paradox file !";
        QByteArray wideColumn = bytes;
        wideColumn[121] = char(200);
        QTest::newRow("column wider than the record") << wideColumn << "No valid Paradox file !";
        QByteArray encrypted = bytes;
        encrypted[92] = 1;
        QTest::newRow("encrypted") << encrypted << "Paradox file \"%1\" is encrypted and cannot be read.";
    }
    void openErrors()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        if (!file.isEmpty())
            QVERIFY(writeFile(path, file));
        ParadoxTable t;
        t.setTableName(path);
        QCOMPARE(errorOf(t), error.contains(QLatin1String("%1")) ? error.arg(path) : error);
        QVERIFY(!t.isOpen());
        QCOMPARE(t.recordCount(), 0);
    }

    void tableNameNotSet()
    {
        ParadoxTable t;
        QCOMPARE(errorOf(t), QStringLiteral("Tablename is not set"));
    }

    // Values the workstation stores, composed byte by byte.
    void storedValues_data()
    {
        QTest::addColumn<quint8>("type");
        QTest::addColumn<quint8>("width");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("text"); // the dump text
        QTest::addColumn<bool>("isNull");
        const QByteArray zero4(4, '\0');
        QTest::newRow("number 12.5") << quint8(6) << quint8(8) << handmade::numberValue(12.5) << "12.5"
                                     << false;
        QTest::newRow("number -1") << quint8(6) << quint8(8) << handmade::numberValue(-1) << "-1" << false;
        QTest::newRow("number -2") << quint8(6) << quint8(8) << handmade::numberValue(-2) << "-2" << false;
        QTest::newRow("number -3") << quint8(6) << quint8(8) << handmade::numberValue(-3) << "-3" << false;
        QTest::newRow("number -0.125")
            << quint8(6) << quint8(8) << handmade::numberValue(-0.125) << "-0.125" << false;
        QTest::newRow("number zero") << quint8(6) << quint8(8) << handmade::numberValue(0) << "0" << false;
        QTest::newRow("number blank") << quint8(6) << quint8(8) << QByteArray(8, '\0') << "0" << false;
        QTest::newRow("currency -5") << quint8(5) << quint8(8) << handmade::numberValue(-5) << "-5" << false;
        QTest::newRow("currency 0.1")
            << quint8(5) << quint8(8) << handmade::numberValue(0.1) << "0.1" << false;
        QTest::newRow("date blank") << quint8(2) << quint8(4) << zero4 << "" << true;
        QTest::newRow("date 1899-12-30")
            << quint8(2) << quint8(4) << handmade::longValue(693594) << "1899-12-30" << false;
        QTest::newRow("date day 1") << quint8(2) << quint8(4) << handmade::longValue(1) << "0001-01-01"
                                    << false;
        QTest::newRow("date out of range") << quint8(2) << quint8(4) << handmade::longValue(-5) << "" << true;
        QTest::newRow("integer blank") << quint8(4) << quint8(4) << zero4 << "-2147483648" << false;
        QTest::newRow("integer -7") << quint8(4) << quint8(4) << handmade::longValue(-7) << "-7" << false;
        QTest::newRow("small integer blank")
            << quint8(3) << quint8(2) << QByteArray(2, '\0') << "-32768" << false;
        QTest::newRow("auto-increment 42")
            << quint8(22) << quint8(4) << handmade::longValue(42) << "42" << false;
        QTest::newRow("logical 0x00") << quint8(9) << quint8(1) << QByteArray(1, '\x00') << "false" << false;
        QTest::newRow("logical 0x80") << quint8(9) << quint8(1) << QByteArray(1, '\x80') << "false" << false;
        QTest::newRow("logical 0x81") << quint8(9) << quint8(1) << QByteArray(1, '\x81') << "true" << false;
        QTest::newRow("time 13:45:10.250")
            << quint8(20) << quint8(4) << handmade::longValue(49510250) << "13:45:10.250" << false;
        QTest::newRow("time past midnight")
            << quint8(20) << quint8(4) << handmade::longValue(86400000) << "" << true;
        QTest::newRow("date-time") << quint8(21) << quint8(8)
                                   << handmade::numberValue(693594.0 * 86400000 + 3723004)
                                   << "1899-12-30 01:02:03.004" << false;
        QTest::newRow("date-time blank") << quint8(21) << quint8(8) << QByteArray(8, '\0') << "" << true;
        QTest::newRow("text filling the width")
            << quint8(1) << quint8(5) << QByteArray("abcde") << "abcde" << false;
        QTest::newRow("text ending at zero")
            << quint8(1) << quint8(5) << QByteArray("ab\0de", 5) << "ab" << false;
        QTest::newRow("text empty") << quint8(1) << quint8(5) << QByteArray(5, '\0') << "" << true;
        QTest::newRow("bytes keep everything")
            << quint8(24) << quint8(4) << QByteArray("a\0bc", 4) << "61006263" << false;
        QTest::newRow("undeclared type takes its bytes")
            << quint8(7) << quint8(3) << QByteArray("xyz") << "<none>" << false;
    }
    void storedValues()
    {
        QFETCH(quint8, type);
        QFETCH(quint8, width);
        QFETCH(QByteArray, stored);
        QFETCH(QString, text);
        QFETCH(bool, isNull);
        // The column under test sits between two integers, so a wrong width or offset shows.
        handmade::Table h;
        h.codePage = 1251;
        h.columns = {{4, 4, "Before"}, {type, width, "V"}, {4, 4, "After"}};
        h.records = {handmade::longValue(11) + handmade::text(stored, width) + handmade::longValue(22)};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QVERIFY(writeFile(path, handmade::build(h)));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.asInteger(QStringLiteral("After")), 22);
        QCOMPARE(t.asInteger(QStringLiteral("Before")), 11);
        if (text == QLatin1String("<none>")) {
            QCOMPARE(t.fields().size(), 2);
            return;
        }
        QCOMPARE(t.asString(QStringLiteral("V")), text);
        QCOMPARE(t.isNull(QStringLiteral("V")), isNull);
    }

    void bcdTakesSeventeenBytes()
    {
        // The width byte of a BCD column holds its decimals; the column still takes 17 bytes.
        QByteArray bcd(17, '\0');
        bcd[0] = char(0x80 | 2);
        bcd[15] = 0x12;
        bcd[16] = 0x34; // 12.34
        handmade::Table h;
        h.columns = {{23, 2, "Amount"}, {4, 4, "After"}};
        h.records = {bcd + handmade::longValue(77)};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QVERIFY(writeFile(path, handmade::build(h)));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.asInteger(QStringLiteral("After")), 77);
        QCOMPARE(t.asString(QStringLiteral("Amount")), QStringLiteral("12.34"));
    }

    void codePagesAndVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("text");
        QTest::newRow("version 3 uses Windows-1251")
            << 3 << 0 << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << "3.0"
            << ""
            << "Привет";
        QTest::newRow("version 4 uses Windows-1251")
            << 4 << 0 << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << "3.5"
            << ""
            << "Привет";
        QTest::newRow("version 5 cp866") << 5 << 866 << QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2") << "4.0"
                                         << "CP866"
                                         << "Привет";
        QTest::newRow("version 10 cp1251") << 10 << 1251 << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << "5.0"
                                           << "CP1251"
                                           << "Привет";
        QTest::newRow("version 11 names after 79 bytes") << 11 << 866 << QByteArray("abc") << "5.0"
                                                         << "CP866"
                                                         << "abc";
        QTest::newRow("version 12 names after 261 bytes") << 12 << 866 << QByteArray("abc") << "7.0"
                                                          << "CP866"
                                                          << "abc";
        QTest::newRow("unknown code page passes bytes") << 12 << 1 << QByteArray("\xd0\x96x") << "7.0"
                                                        << "CP1"
                                                        << "Жx";
    }
    void codePagesAndVersions()
    {
        QFETCH(int, version);
        QFETCH(int, codePage);
        QFETCH(QByteArray, stored);
        QFETCH(QString, level);
        QFETCH(QString, encoding);
        QFETCH(QString, text);
        handmade::Table h;
        h.fileVersion = version;
        h.codePage = codePage;
        h.columns = {{1, 10, "Name"}, {4, 4, "N"}};
        h.records = {handmade::text(stored, 10) + handmade::longValue(3)};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QVERIFY(writeFile(path, handmade::build(h)));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.tableLevel(), level);
        QCOMPARE(t.inputEncoding(), encoding);
        QCOMPARE(t.fields().at(1).name, QStringLiteral("N"));
        QCOMPARE(t.asString(QStringLiteral("Name")), text);
        QCOMPARE(t.asInteger(QStringLiteral("N")), 3);
    }

    void targetEncodingIsStoredUpperCase()
    {
        ParadoxTable t;
        QCOMPARE(t.targetEncoding(), QStringLiteral("UTF8"));
        t.setTargetEncoding(QStringLiteral("utf-8"));
        QCOMPARE(t.targetEncoding(), QStringLiteral("UTF8"));
        t.setTargetEncoding(QStringLiteral("cp1251"));
        QCOMPARE(t.targetEncoding(), QStringLiteral("CP1251"));
        t.setTargetEncoding(QString());
        QCOMPARE(t.targetEncoding(), QStringLiteral("UTF8"));
    }

    // Memo of width 11: one byte fits in the record, three bytes go to the blob file.
    void blobs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("B.DB"));
        // A blob column of width 11: one leader byte, then the 10-byte blob descriptor.
        auto blob = [](const QByteArray &leader, quint32 address, qint32 length) {
            QByteArray d(11, '\0');
            std::memcpy(d.data(), leader.constData(), size_t(qMin<qsizetype>(leader.size(), 1)));
            qToLittleEndian<quint32>(address, d.data() + 1);
            qToLittleEndian<qint32>(length, d.data() + 5);
            return d;
        };
        const QByteArray none(11, '\0');
        handmade::Table h;
        h.codePage = 866;
        h.columns = {{12, 11, "Memo"}, {16, 11, "Picture"}, {13, 11, "Data"}};
        h.records = {
            blob("\x8f", 0, 1) + none + none,
            blob({}, 0x1000 | 0xFF, 3) + blob({}, 0x2000 | 0xFF, 11) + none,
            blob({}, 0x3000 | 2, 4) + none + blob({}, 0x3000 | 0, 2),
            blob({}, 0x9000 | 0xFF, 3) + none + blob({}, 0x3F00 | 200, 2),
        };
        QVERIFY(writeFile(path, handmade::build(h)));
        // The blob file: a block of its own at 0x1000 (data from offset 9), a picture at 0x2000,
        // and a block of small blobs at 0x3000 whose 5-byte entries give the data offset in
        // 16-byte units.
        QByteArray mb(0x4000, '\0');
        std::memcpy(mb.data() + 0x1000 + 9, "\x8f\xe0\xa8", 3);
        std::memcpy(mb.data() + 0x2000 + 9, "12345678BM!", 11);
        mb[0x3000 + 12 + 0 * 5] = char(0x20);
        mb[0x3000 + 12 + 2 * 5] = char(0x30);
        std::memcpy(mb.data() + 0x3000 + 0x200, "\x01\x02", 2);
        std::memcpy(mb.data() + 0x3000 + 0x300, "\xa2\xa5\xe2!", 4);
        ParadoxTable t;
        t.setTableName(path);
        QVERIFY(writeFile(dir.filePath(QStringLiteral("B.MB")), mb));
        t.open();
        QCOMPARE(t.asString(QStringLiteral("Memo")), QStringLiteral("П"));
        QVERIFY(t.isNull(QStringLiteral("Data")));
        t.next();
        QCOMPARE(t.asString(QStringLiteral("Memo")), QStringLiteral("При"));
        QCOMPARE(t.blobData(1), QByteArray("\x03\x00\x00\x00"
                                           "bmpBM!",
                                           10));
        t.next();
        QCOMPARE(t.asString(QStringLiteral("Memo")), QStringLiteral("вет!"));
        QCOMPARE(t.blobData(2), QByteArray("\x01\x02"));
        // Pointers outside the blob file read as empty.
        t.next();
        QVERIFY(t.isNull(QStringLiteral("Memo")));
        QVERIFY(t.blobData(2).isEmpty());
        t.close();

        // Without a blob file only the part in the record is there.
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("B.MB"))));
        t.open();
        QCOMPARE(t.asString(QStringLiteral("Memo")), QStringLiteral("П"));
        t.next();
        QVERIFY(t.isNull(QStringLiteral("Memo")));
        QVERIFY(t.blobData(1).isEmpty());
    }

    // What pxlib writes, ParadoxTable reads, record by record, as pxlib reads it back.
    void pxlibCrossCheck_data()
    {
        QTest::addColumn<bool>("tranz");
        QTest::addColumn<int>("codePage");
        QTest::addColumn<int>("blockKb");
        QTest::newRow("TranzT cp866 1 KB") << true << 866 << 1;
        QTest::newRow("TranzT cp1251 2 KB") << true << 1251 << 2;
        QTest::newRow("TranzT cp866 4 KB") << true << 866 << 4;
        QTest::newRow("TranzT cp1251 32 KB") << true << 1251 << 32;
        QTest::newRow("SprT cp1251 1 KB") << false << 1251 << 1;
        QTest::newRow("SprT cp866 8 KB") << false << 866 << 8;
        QTest::newRow("SprT cp866 16 KB") << false << 866 << 16;
    }
    void pxlibCrossCheck()
    {
        QFETCH(bool, tranz);
        QFETCH(int, codePage);
        QFETCH(int, blockKb);
        const QList<pxfixture::Column> columns =
            tranz ? pxfixture::tranzTColumns() : pxfixture::sprTColumns();
        QCOMPARE(columns.size(), tranz ? 41 : 32);
        const QStringList words = {QStringLiteral("Молоко 3,2%"), QStringLiteral("Хлеб \"Бородинский\""),
                                   QStringLiteral("ёжик\tтаб\\"), QStringLiteral("Sugar"), QString()};
        const double numbers[] = {0.0, -3.0, 12.5, -0.01, 1234567.891, -1.0, 2.0 / 3.0, 1e-9};
        QList<QVariantList> rows;
        for (int r = 0; r < 300; ++r) {
            QVariantList row;
            for (int c = 0; c < columns.size(); ++c) {
                const int k = r * 7 + c * 3;
                QVariant v;
                switch (columns[c].type) {
                case 1:
                    v = words[k % words.size()];
                    break;
                case 2:
                    v = k % 5 == 0 ? QVariant() : QVariant(QDate(2020, 1, 1).addDays(k % 900));
                    break;
                case 3:
                    v = (k % 11) - 5;
                    break;
                case 4:
                case 22:
                    v = k % 13 == 0 ? QVariant() : QVariant(r * 10 + (k % 7) - 3);
                    break;
                case 5:
                case 6:
                    v = numbers[k % 8];
                    break;
                case 9:
                    v = k % 3 == 0 ? QVariant() : QVariant(k % 2 == 0);
                    break;
                case 20:
                    v = int((qint64(k) * 1234567) % 86400000);
                    break;
                default:
                    break;
                }
                row << v;
            }
            rows << row;
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(tranz ? QStringLiteral("TranzT.DB") : QStringLiteral("SprT.DB"));
        pxfixture::Options options;
        options.blockKb = blockKb;
        options.codePage = codePage;
        QVERIFY(pxfixture::writeTable(path, columns, rows, options));
        pxfixture::Table px;
        QVERIFY(pxfixture::readTable(path, &px));
        QCOMPARE(px.rows.size(), rows.size());
        QCOMPARE(px.codePage, codePage);

        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.recordCount(), rows.size());
        QCOMPARE(t.inputEncoding(), QStringLiteral("CP%1").arg(codePage));
        QCOMPARE(t.fields().size(), columns.size());
        QStringDecoder decoder(QStringLiteral("CP%1").arg(codePage).toLatin1().constData());
        int r = 0;
        for (t.first(); !t.eof(); t.next(), ++r) {
            QVERIFY(r < px.rows.size());
            QCOMPARE(t.recNo(), r + 1);
            for (int c = 0; c < columns.size(); ++c) {
                const PxField &f = t.fields().at(c);
                QCOMPARE(f.name, columns[c].name);
                const QVariant expected = px.rows[r][c];
                const QVariant ours = t.value(c);
                const QByteArray where =
                    QStringLiteral("record %1 column %2").arg(r + 1).arg(f.name).toUtf8();
                switch (columns[c].type) {
                case 1: {
                    // pxlib hands over the stored bytes up to the zero.
                    const QByteArray raw = expected.toByteArray();
                    const QString text =
                        decoder.decode(raw.left(raw.indexOf('\0') < 0 ? raw.size() : raw.indexOf('\0')));
                    QVERIFY2(text.isEmpty() ? ours.isNull() : ours.toString() == text, where.constData());
                    QCOMPARE(ours.toString(), rows[r][c].toString().left(columns[c].width));
                    break;
                }
                case 2:
                    // pxlib gives a blank date as a number no calendar has.
                    QVERIFY2(ours.toDate() == expected.toDate() &&
                                 ours.isNull() == !expected.toDate().isValid(),
                             where.constData());
                    QCOMPARE(ours.toDate(), rows[r][c].toDate());
                    break;
                case 3:
                    QVERIFY2(ours.toInt() == (expected.isNull() ? -32768 : expected.toInt()),
                             where.constData());
                    break;
                case 4:
                case 22:
                    QVERIFY2(ours.toLongLong() == (expected.isNull() ? INT_MIN : expected.toLongLong()),
                             where.constData());
                    break;
                case 5:
                case 6: {
                    const double want = expected.isNull() ? 0.0 : expected.toDouble();
                    QVERIFY2(ours.toDouble() == want, where.constData());
                    QCOMPARE(ours.toDouble(), rows[r][c].toDouble());
                    break;
                }
                case 9:
                    QVERIFY2(ours.toBool() == (!expected.isNull() && expected.toLongLong() != 0),
                             where.constData());
                    QVERIFY2(ours.toBool() == rows[r][c].toBool(), where.constData());
                    break;
                case 20:
                    QVERIFY2(ours.toTime().msecsSinceStartOfDay() == expected.toLongLong(),
                             where.constData());
                    break;
                default:
                    QVERIFY2(ours.isNull() || ours.toByteArray().isEmpty(), where.constData());
                    break;
                }
            }
        }
        QCOMPARE(r, rows.size());
    }

    void navigation()
    {
        // 1 KB blocks hold four TranzT records: 10 records make three blocks.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QList<QVariantList> rows;
        for (int i = 1; i <= 10; ++i)
            rows << tranzRow(i, (i + 1) / 2, i * 1.5);
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(), rows, {1, 866}));
        ParadoxTable t;
        QCOMPARE(t.recNo(), -1);
        t.setTableName(path);
        t.open();
        QVERIFY(t.bof());
        QVERIFY(!t.eof());
        QCOMPARE(t.recNo(), 1);
        t.prior();
        QVERIFY(t.bof());
        QCOMPARE(t.recNo(), 1);
        for (int i = 2; i <= 10; ++i) {
            t.next();
            QCOMPARE(t.recNo(), i);
            QCOMPARE(t.asInteger(QStringLiteral("ID")), i);
            QVERIFY(!t.eof());
        }
        t.next();
        QVERIFY(t.eof());
        QCOMPARE(t.recNo(), 10); // stays on the last record
        t.first();
        t.next();
        t.next();
        t.last();
        QVERIFY(t.eof());
        QCOMPARE(t.recNo(), 10);
        QCOMPARE(t.asFloat(QStringLiteral("Price")), 15.0);
        for (int i = 9; i >= 1; --i) {
            t.prior();
            QCOMPARE(t.recNo(), i);
            QCOMPARE(t.asInteger(QStringLiteral("ID")), i);
        }
        t.prior();
        QVERIFY(t.bof());
        QVERIFY(t.setRecNo(7));
        QCOMPARE(t.asInteger(QStringLiteral("ID")), 7);
        QVERIFY(t.setRecNo(2));
        QCOMPARE(t.asInteger(QStringLiteral("ID")), 2);
        QVERIFY(!t.setRecNo(11));
        QVERIFY(!t.setRecNo(0));
        QCOMPARE(t.recNo(), 2);

        // Setting the table name closes the table.
        t.setTableName(path);
        QVERIFY(!t.isOpen());
        QCOMPARE(t.recordCount(), 0);
        QVERIFY(t.value(0).isNull());
    }

    void recordsAddedWhileOpen()
    {
        // The workstation appends a block while the table is open: the walk follows the chain into it.
        handmade::Table h;
        h.columns = {{4, 4, "V"}, {1, 250, "Pad"}};
        for (int i = 1; i <= 8; ++i)
            h.records << handmade::longValue(i) + QByteArray(250, 'p');
        const QByteArray grown = handmade::build(h); // 4 records in each of 2 blocks
        QByteArray first = grown.left(2048 + 1024);
        first[2048] = 0; // no next block yet
        first[2048 + 1] = 0;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QVERIFY(writeFile(path, first));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        t.next();
        t.next();
        QVERIFY(writeFile(path, grown));
        int seen = 3; // on record 3
        for (t.next(); !t.eof(); t.next())
            ++seen;
        QCOMPARE(seen, 8);
        QCOMPARE(t.asInteger(QStringLiteral("V")), 8);
    }

    void oneBlockLast()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(),
                                      {tranzRow(1, 1, 1), tranzRow(2, 2, 2), tranzRow(3, 3, 3)}, {32, 866}));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        t.next();
        t.last();
        QCOMPARE(t.asInteger(QStringLiteral("ID")), 3);
        t.first();
        t.last();
        QCOMPARE(t.recNo(), 3);
    }

    void emptyTable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("E.DB"));
        QVERIFY(writeFile(path, handmade::build(oneColumn(4, 4, {}))));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QCOMPARE(t.recordCount(), 0);
        QVERIFY(t.eof());
        QVERIFY(t.bof());
        QCOMPARE(t.recNo(), -1);
        QVERIFY(t.value(0).isNull());
        QCOMPARE(t.asInteger(QStringLiteral("V")), 0);
        t.next();
        t.prior();
        t.last();
        QVERIFY(t.eof());
        QVERIFY(t.value(0).isNull());
    }

    void filter_data()
    {
        QTest::addColumn<bool>("tranz");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("no spaces") << true << "ChequeNumber=5" << QList<int>{9, 10};
        QTest::newRow("spaces") << true << "ChequeNumber = 5" << QList<int>{9, 10};
        QTest::newRow("space before") << true << "ChequeNumber =5" << QList<int>{9, 10};
        QTest::newRow("lower-case name") << true << "chequenumber=1" << QList<int>{1, 2};
        QTest::newRow("no match") << true << "ChequeNumber=99" << QList<int>{};
        QTest::newRow("and") << true << "ChequeNumber>=4 and Price<15" << QList<int>{7, 8, 9};
        QTest::newRow("or, not, brackets") << true << "not (ChequeNumber<5) or ID=1" << QList<int>{1, 9, 10};
        QTest::newRow("text prefix") << true << "WareMark='Мол*'" << QList<int>{3};
        QTest::newRow("empty filter") << true << "" << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        QTest::newRow("Code in SprT") << false << "Code=12" << QList<int>{2};
    }
    void filter()
    {
        QFETCH(bool, tranz);
        QFETCH(QString, filter);
        QFETCH(QList<int>, ids);
        QTemporaryDir dir;
        QString path;
        if (tranz) {
            path = dir.filePath(QStringLiteral("TranzT.DB"));
            QList<QVariantList> rows;
            for (int i = 1; i <= 10; ++i)
                rows << tranzRow(i, (i + 1) / 2, i * 1.5, i == 3 ? QStringLiteral("Молоко") : QString());
            QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(), rows, {1, 1251}));
        } else {
            path = dir.filePath(QStringLiteral("SprT.DB"));
            QList<QVariantList> rows;
            for (int i = 1; i <= 3; ++i) {
                QVariantList row(32);
                row[0] = i;
                row[1] = 10 + i;
                rows << row;
            }
            QVERIFY(pxfixture::writeTable(path, pxfixture::sprTColumns(), rows, {2, 866}));
        }
        ParadoxTable t;
        t.setTableName(path);
        t.setFilter(filter);
        t.setFiltered(true);
        t.open();
        QList<int> seen;
        for (t.first(); !t.eof(); t.next())
            seen << int(t.asInteger(QStringLiteral("ID")));
        QCOMPARE(seen, ids);
        QCOMPARE(t.recordCount(), tranz ? 10 : 3); // the whole table's, whatever the filter
        if (ids.isEmpty()) {
            QCOMPARE(t.asString(QStringLiteral("ID")), QString());
            QVERIFY(t.isNull(QStringLiteral("ChequeNumber")));
            QCOMPARE(t.recNo(), -1);
        } else {
            t.last();
            QCOMPARE(t.asInteger(QStringLiteral("ID")), ids.last());
        }
        // Switching the filter off shows every record again.
        t.setFiltered(false);
        int all = 0;
        for (t.first(); !t.eof(); t.next())
            ++all;
        QCOMPARE(all, tranz ? 10 : 3);
    }

    void filterThatDoesNotParse()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(),
                                      {tranzRow(1, 5, 1), tranzRow(2, 6, 1)}, {2, 866}));
        ParadoxTable t;
        t.setTableName(path);
        // Unfiltered: the filter is dropped and the table opens.
        t.setFilter(QStringLiteral("ChequeNumber=5x"));
        t.open();
        QCOMPARE(t.filter(), QString());
        t.close();
        // Filtered: the opening fails.
        t.setFilter(QStringLiteral("ChequeNumber="));
        t.setFiltered(true);
        QCOMPARE(errorOf(t), QStringLiteral("Operation cannot be performed on an inactive dataset"));
        QVERIFY(!t.isOpen());
        QCOMPARE(t.filter(), QString());
        // On an open table the parser's error reaches the caller and the filter in force stays.
        t.setFilter(QStringLiteral("ChequeNumber=6"));
        t.open();
        for (const QString &bad : {QStringLiteral("NoSuchColumn=1"), QStringLiteral("ChequeNumber='6'"),
                                   QStringLiteral("ChequeNumber=6 or 1=1"), QStringLiteral("ChequeNumber=6;"),
                                   QStringLiteral("((((ChequeNumber=6")}) {
            QVERIFY_THROWS_EXCEPTION(Error, t.setFilter(bad));
            QCOMPARE(t.filter(), QStringLiteral("ChequeNumber=6"));
        }
        QCOMPARE(t.asInteger(QStringLiteral("ID")), 2);
        t.setFilterEquals(QStringLiteral("ChequeNumber"), 5);
        QCOMPARE(t.asInteger(QStringLiteral("ID")), 1);
        t.next();
        QVERIFY(t.eof());
    }

    void fieldByUnknownName()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("E.DB"));
        QVERIFY(writeFile(path, handmade::build(oneColumn(1, 4, {"12ab"}))));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QVERIFY_THROWS_EXCEPTION(Error, t.value(QStringLiteral("Nope")));
        QVERIFY_THROWS_EXCEPTION(ConvertError, t.asInteger(QStringLiteral("V")));
        QCOMPARE(t.fieldByName(QStringLiteral("v")).name, QStringLiteral("V"));
    }

    // Damaged and half-written files end the walk; they never crash or hang.
    void damagedChains_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("visited");
        handmade::Table h;
        h.columns = {{4, 4, "V"}, {1, 200, "Pad"}};
        for (int i = 1; i <= 20; ++i)
            h.records << handmade::longValue(i) + QByteArray(200, 'x');
        const QByteArray good = handmade::build(h); // 4 records in each of 5 blocks
        const int blockStart = 2048;
        QTest::newRow("sound") << good << 20;
        QByteArray loop = good;
        loop[blockStart + 4 * 1024] = 1; // the last block points back to the first
        QTest::newRow("chain loops") << loop << 20;
        QByteArray selfLoop = good;
        selfLoop[blockStart] = 1;
        QTest::newRow("block points to itself") << selfLoop << 4;
        QByteArray beyond = good;
        beyond[blockStart] = char(0xF0);
        QTest::newRow("next block beyond the file") << beyond << 4;
        QTest::newRow("truncated in a block") << good.left(blockStart + 1024 + 6 + 2 * 204 + 100) << 6;
        QTest::newRow("truncated in a block header") << good.left(blockStart + 1024 + 3) << 4;
        QByteArray hugeCount = good;
        hugeCount[blockStart + 4] = char(0xFF);
        hugeCount[blockStart + 5] = char(0x7F);
        QTest::newRow("add-data size too large") << hugeCount << 20;
        QByteArray firstBeyond = good;
        firstBeyond[14] = char(0x99);
        QTest::newRow("first block beyond the file") << firstBeyond << 0;
        QByteArray negative = good;
        negative[blockStart + 4] = char(0xFE);
        negative[blockStart + 5] = char(0xFF);
        QTest::newRow("negative add-data size") << negative << 16;
    }
    void damagedChains()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, visited);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("D.DB"));
        QVERIFY(writeFile(path, file));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        int n = 0;
        for (t.first(); !t.eof() && n < 1000; t.next())
            ++n;
        QCOMPARE(n, visited);
        t.last();
        int back = 0;
        for (; !t.bof() && back < 1000; t.prior())
            ++back;
        QCOMPARE(back, visited);
    }

    // The record-by-record reader and the whole-table walk of the scans end a damaged chain at the
    // same place and see the same records in the same order.
    void walkSeesWhatTheTableSees_data() { damagedChains_data(); }
    void walkSeesWhatTheTableSees()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, visited);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("D.DB"));
        QVERIFY(writeFile(path, file));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        QList<qint64> fromTable;
        for (t.first(); !t.eof() && fromTable.size() < 1000; t.next())
            fromTable << t.asInteger(QStringLiteral("V"));

        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const ParadoxHeader h = readParadoxHeader(raw);
        QList<qint64> fromWalk;
        BlockSet seen;
        walkBlockChain(raw, h, h.firstBlock, h.recordCount, seen,
                       [&](quint16, const uchar *record, qint64 count) {
                           for (qint64 i = 0; i < count; ++i)
                               fromWalk << decodeLong(record + i * h.recordSize);
                       });
        QCOMPARE(fromWalk.size(), visited);
        QCOMPARE(fromWalk, fromTable);
    }
};

QTEST_GUILESS_MAIN(TestParadoxTable)
#include "tst_paradoxtable.moc"
