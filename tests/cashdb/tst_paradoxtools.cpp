// The greatest-value scan with its cache, the table dump and the grid model over a table.
#include "cashdb/paradoxdump.h"
#include "cashdb/paradoxscan.h"
#include "cashdb/paradoxtable.h"
#include "cashdb/paradoxtablemodel.h"
#include "core/error.h"

#include "handmadetable.h"
#include "pxlibfixture.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

using namespace zarvel;
using namespace zarvel::cashdb;

namespace {

// Returns true only when the file opens and every byte of `bytes` is written; the tests use it to
// place hand-built or deliberately broken table files.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds one 41-column row per cheque value, leaving the other columns as null QVariants. Column 0
// is a running id starting at 1, and column 7 holds the cheque, the column the model test names
// ChequeNumber. For example, {5, 6} gives rows [1, …, 5, …] and [2, …, 6, …].
QList<QVariantList> tranzRows(const QList<QVariant> &cheques)
{
    QList<QVariantList> rows;
    int id = 0;
    for (const QVariant &c : cheques) {
        QVariantList row(41);
        row[0] = ++id;
        row[7] = c;
        rows << row;
    }
    return rows;
}

// Runs `f` and returns the message of a thrown Error, or an empty string when nothing is thrown.
// Exceptions of any other type are not caught and leave the test.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestParadoxTools : public QObject {
    Q_OBJECT
private slots:
    // Clears the scan cache before each test function so no cached result carries over between
    // tests. unchangedTableIsNotReadAgain relies on this, because its first call must not come
    // from the cache.
    void init() { clearParadoxScanCache(); }

    // The rows vary the table contents and the block size handed to writeTable. An empty table and
    // a table with only blank and negative values both yield 0. The other rows place the greatest
    // value in the middle of the table or in its last record.
    void greatestChequeNumber_data()
    {
        QTest::addColumn<QList<QVariant>>("cheques");
        QTest::addColumn<int>("blockKb");
        QTest::addColumn<qint64>("greatest");
        QTest::newRow("empty table") << QList<QVariant>{} << 1 << qint64(0);
        QTest::newRow("greatest in the middle")
            << QList<QVariant>{1, 2, 70, 3, 4, 5, 6, 7, 8, 9} << 1 << qint64(70);
        QTest::newRow("blank and negative values")
            << QList<QVariant>{QVariant(), -5, QVariant()} << 2 << qint64(0);
        QTest::newRow("last record") << QList<QVariant>{5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11} << 32
                                     << qint64(11);
    }
    void greatestChequeNumber()
    {
        QFETCH(QList<QVariant>, cheques);
        QFETCH(int, blockKb);
        QFETCH(qint64, greatest);
        QTemporaryDir dir;
        QVERIFY(pxfixture::writeTable(dir.filePath(QStringLiteral("TranzT.DB")), pxfixture::tranzTColumns(),
                                      tranzRows(cheques), {blockKb, 866}));
        // The scan is given the directory and reads TranzT.DB inside it, as the error message in
        // scanErrors also shows.
        QCOMPARE(cashdb::greatestChequeNumber(dir.path()), greatest);

        // The same as a walk through the table with the reader.
        ParadoxTable t;
        t.setTableName(dir.filePath(QStringLiteral("TranzT.DB")));
        t.open();
        // Starting at 0 makes the record-by-record walk agree with the scan's result of 0 for
        // empty, blank-only and negative-only tables.
        qint64 walked = 0;
        for (t.first(); !t.eof(); t.next())
            walked = qMax(walked, t.asInteger(QStringLiteral("ChequeNumber")));
        QCOMPARE(walked, greatest);
    }

    void scanErrors()
    {
        QTemporaryDir dir;
        // The directory exists but holds no TranzT.DB, so the error names the full path of the
        // missing file.
        QCOMPARE(errorOf([&] { cashdb::greatestChequeNumber(dir.path()); }),
                 QStringLiteral("Paradox file \"%1\" does not exist.")
                     .arg(dir.filePath(QStringLiteral("TranzT.DB"))));
        // An empty directory string is refused before any file lookup is tried.
        QCOMPARE(errorOf([] { cashdb::greatestChequeNumber(QString()); }),
                 QStringLiteral("Tablename is not set"));
        // SprT is written with no rows; both field names below are refused with the same "not
        // found" message form.
        QVERIFY(pxfixture::writeTable(dir.filePath(QStringLiteral("SprT.DB")), pxfixture::sprTColumns(), {},
                                      {1, 866}));
        QCOMPARE(errorOf([&] {
                     greatestIntegerValue(dir.filePath(QStringLiteral("SprT.DB")),
                                          QStringLiteral("ChequeNumber"));
                 }),
                 QStringLiteral("Field 'ChequeNumber' not found"));
        QCOMPARE(errorOf([&] {
                     greatestIntegerValue(dir.filePath(QStringLiteral("SprT.DB")), QStringLiteral("Name"));
                 }),
                 QStringLiteral("Field 'Name' not found"));
        // A 100-byte file of 'x' characters at the expected path gives the invalid-file error, not
        // the missing-file error.
        QVERIFY(writeFile(dir.filePath(QStringLiteral("TranzT.DB")), QByteArray(100, 'x')));
        QCOMPARE(errorOf([&] { cashdb::greatestChequeNumber(dir.path()); }),
                 QStringLiteral("No valid Paradox file !"));
    }

    void unchangedTableIsNotReadAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(), tranzRows({1, 2, 3}), {1, 866}));
        // The first call reads the file and reports fromCache false. The second call on the
        // unchanged file reports fromCache true with the same value.
        const ColumnMaximum first = greatestIntegerValue(path, QStringLiteral("ChequeNumber"));
        QCOMPARE(first.value, 3);
        QVERIFY(!first.fromCache);
        const ColumnMaximum second = greatestIntegerValue(path, QStringLiteral("ChequeNumber"));
        QCOMPARE(second.value, 3);
        QVERIFY(second.fromCache);
    }

    void changedTableIsReadAgain_data()
    {
        QTest::addColumn<bool>("sameHeader");
        QTest::newRow("record rewritten in place") << true;
        QTest::newRow("table written anew") << false;
    }
    void changedTableIsReadAgain()
    {
        // The workstation changes the table within the same second and keeps its size; the
        // modification time is even set back. The next scan must still see the change.
        QFETCH(bool, sameHeader);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(), tranzRows({1, 2, 3}), {1, 866}));
        QCOMPARE(greatestIntegerValue(path, QStringLiteral("ChequeNumber")).value, 3);
        // The original modification time is saved so it can be restored after the file's content
        // is replaced.
        const QDateTime modified = QFileInfo(path).lastModified();

        const QString other = dir.filePath(QStringLiteral("other.DB"));
        // The other table has the same columns and block size but its last cheque is 9. The
        // rewritten TranzT.DB therefore keeps its size, yet its greatest value changes from 3 to
        // 9.
        QVERIFY(pxfixture::writeTable(other, pxfixture::tranzTColumns(), tranzRows({1, 2, 9}), {1, 866}));
        QFile source(other);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        QFile target(path);
        QVERIFY(target.open(QIODevice::ReadWrite));
        if (sameHeader) {
            // In the same-header case only the bytes from offset 2048 onward are overwritten, so
            // the first 2048 bytes stay as they were. Otherwise the whole file is rewritten.
            QVERIFY(target.seek(2048));
            QCOMPARE(target.write(bytes.mid(2048)), bytes.size() - 2048);
        } else {
            QCOMPARE(target.write(bytes), bytes.size());
        }
        target.close();
        QFile touched(path);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // Setting the modification time back means neither the time nor the size reveals the
        // change. The scan must detect it some other way.
        QVERIFY(touched.setFileTime(modified, QFileDevice::FileModificationTime));
        touched.close();

        const ColumnMaximum again = greatestIntegerValue(path, QStringLiteral("ChequeNumber"));
        QVERIFY(!again.fromCache);
        QCOMPARE(again.value, 9);
    }

    void dump()
    {
        // The second number of each column is its byte width. This is why the all-zero record is
        // 12+4+8+4+4+8+1+3+2+8 = 54 bytes long.
        handmade::Table h;
        h.codePage = 1251;
        h.columns = {{1, 12, "Name"}, {4, 4, "N"}, {6, 8, "X"},  {2, 4, "D"},  {20, 4, "T"},
                     {21, 8, "S"},    {9, 1, "L"}, {24, 3, "B"}, {3, 2, "Sm"}, {5, 8, "Cur"}};
        // The first record mixes control characters into its text and carries a date of 738886
        // days, a time of 45296789 ms and a timestamp of 738886 days × 86400000 + 1 ms. The second
        // record is all zero bytes.
        h.records = {
            handmade::text("\xc0\t\n\r\\b", 12) + handmade::longValue(-12) + handmade::numberValue(0.1) +
                handmade::longValue(738886) + handmade::longValue(45296789) +
                handmade::numberValue(738886.0 * 86400000 + 1) + QByteArray("\x81") +
                QByteArray("\x01\xab\x00", 3) + QByteArray("\x80\x07", 2) + handmade::numberValue(-3),
            QByteArray(12 + 4 + 8 + 4 + 4 + 8 + 1 + 3 + 2 + 8, '\0'),
        };
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("T.DB"));
        QVERIFY(writeFile(path, handmade::build(h)));
        ParadoxTable t;
        t.setTableName(path);
        t.open();
        // Tab, newline, CR and backslash are escaped as \t, \n, \r and \\, so each record stays on
        // one line. The code-page-1251 byte is re-encoded as UTF-8. The time 45296789 ms = 12 h
        // (43200000) + 34 min (2040000) + 56789 ms, which prints as 12:34:56.789. The zero record
        // shows empty text and dates, false, 000000, and -2147483648 and -32768 for the long and
        // short fields.
        const QByteArray expected = "Name\tN\tX\tD\tT\tS\tL\tB\tSm\tCur\n"
                                    "\xd0\x90\\t\\n\\r\\\\b\t-12\t0.1\t2024-01-01\t12:34:56.789\t2024-01-01 "
                                    "00:00:00.001\ttrue\t01ab00\t7\t-3\n"
                                    "\t-2147483648\t0\t\t\t\tfalse\t000000\t-32768\t0\n";
        QCOMPARE(paradoxDump(t), expected);
        t.setFilter(QStringLiteral("N = -12"));
        t.setFiltered(true);
        // With the filter N = -12, only the first record remains. Cutting at the first "\n\t" plus
        // one character keeps the header line and that record's line.
        QCOMPARE(paradoxDump(t), expected.left(expected.indexOf("\n\t") + 1));
    }

    void model()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(pxfixture::writeTable(path, pxfixture::tranzTColumns(),
                                      tranzRows({5, 6, 5, 7, 5, 8, 9, 5, 1, 2}), {1, 866}));
        ParadoxTable t;
        ParadoxTableModel m(t);
        // The tester checks the model's consistency on every change, from construction through the
        // refreshes below.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // While the table has no name and is not open, the model shows no rows.
        QCOMPARE(m.rowCount(), 0);
        t.setTableName(path);
        t.open();
        t.setFilter(QStringLiteral("ChequeNumber=5"));
        t.setFiltered(true);
        // The model picks up the newly filtered table only after refresh.
        m.refresh();
        // Cheque 5 occurs at ids 1, 3, 5 and 8, which gives four rows. Row 3, column 0 therefore
        // shows id 8.
        QCOMPARE(m.rowCount(), 4);
        QCOMPARE(m.columnCount(), 41);
        QCOMPARE(m.headerData(7, Qt::Horizontal).toString(), QStringLiteral("ChequeNumber"));
        QCOMPARE(m.data(m.index(3, 0)).toString(), QStringLiteral("8"));
        QCOMPARE(m.data(m.index(0, 0)).toString(), QStringLiteral("1"));
        QCOMPARE(m.data(m.index(2, 7)).toString(), QStringLiteral("5"));
        t.close();
        // After the table is closed, a refresh empties the model again.
        m.refresh();
        QCOMPARE(m.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestParadoxTools)
#include "tst_paradoxtools.moc"
