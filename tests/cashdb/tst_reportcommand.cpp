// Runs the built `zarvel-cli report` on a table written with pxlib: the JSON shape and texts, the
// file of --out, and refused arguments.
#include "rmkfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using Record = rmkfixture::Tranz;

namespace {

// Captures the CLI's stdout, stderr and exit code. The status stays -1 when the process times out
// or does not exit normally.
struct Run {
    QByteArray out;
    QByteArray err;
    int status = -1;
};

// Starts the CLI with "report" placed before `args` and waits up to 60 s. On timeout it returns an
// empty Run.
Run run(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZARVEL_CLI), QStringList{QStringLiteral("report")} + args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.readAllStandardOutput(), p.readAllStandardError(),
            p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
}

// Builds a Tranz record on a fixed date (2021-06-10 18:05) with cheque 3. Only type 11 gets ware
// code 1001. The sum is price × quantity, so rec(11, 1, 1.5, 10) has a sum of 15.
Record rec(int type, int doc = 0, double quantity = 0, double price = 0, int info = 0)
{
    Record r = rmkfixture::event(type, 0);
    r.docKind = doc;
    r.wareCode = type == 11 ? 1001 : 0;
    r.quantity = quantity;
    r.price = price;
    r.summ = price * quantity;
    r.priceWD = price;
    r.info = info;
    r.date = QDate(2021, 6, 10);
    r.timeMs = QTime(18, 5).msecsSinceStartOfDay();
    r.cheque = 3;
    return r;
}

// Converts each element of a JSON array to a string. A value that is not an array yields an empty
// list.
QStringList strings(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

class TestReportCommand : public QObject {
    Q_OBJECT
private slots:
    void json()
    {
        QTemporaryDir dir;
        // Only the two type-11 records appear in the grid: doc 1 as a sale and doc 2 as a return.
        // The return's quantity of -3 and sum of -37.5 are shown as 3 and 37,5. Revenue is 15 -
        // 37,5 = -22,5.
        QVERIFY(rmkfixture::writeTranz(
            dir.path(), {rec(42, 0, 0, 0, 1), rec(11, 1, 1.5, 10), rec(11, 2, -3, 12.5), rec(55)}));
        QVERIFY(rmkfixture::writeWares(dir.path(), {{1001, QStringLiteral("Кефир")}}));
        const QString file = dir.filePath(QStringLiteral("out.csv"));
        const Run r =
            run({dir.path(), QStringLiteral("--from"), QStringLiteral("2021-06-01"), QStringLiteral("--to"),
                 QStringLiteral("2021-06-30"), QStringLiteral("--title"), QStringLiteral("Шапка"),
                 QStringLiteral("--out"), file, QStringLiteral("--decimal-separator"), QStringLiteral(","),
                 QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        // When --out is given, stderr carries the saved-file message, while stdout holds the JSON.
        QCOMPARE(QString::fromUtf8(r.err),
                 QStringLiteral("Отчет сохранен в файл ") + file + QLatin1Char('\n'));
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        // QJsonObject::keys returns the keys in sorted order.
        QCOMPARE(o.keys(),
                 (QStringList{QStringLiteral("grid"), QStringLiteral("lines"), QStringLiteral("memo3"),
                              QStringLiteral("memo4"), QStringLiteral("totals")}));
        const QJsonArray grid = o.value(QStringLiteral("grid")).toArray();
        QCOMPARE(grid.size(), 2);
        QCOMPARE(strings(grid[0]), (QStringList{"1", "3", "ПРОДАЖА", "10.06.2021 18:05", "1,5", "10", "15",
                                                "нал.", "1001", "Кефир"}));
        QCOMPARE(strings(grid[1]), (QStringList{"2", "3", "ВОЗВРАТ", "10.06.2021 18:05", "3", "12,5", "37,5",
                                                "нал.", "1001", "Кефир"}));
        QCOMPARE(strings(o.value(QStringLiteral("memo3"))),
                 (QStringList{"c 01.06.2021 по 30.06.2021", "Продажи = 15", "Возвраты = 37,5",
                              "Выручка = -22,5", "Наличными = -22,5", "Безналично = 0"}));
        const QStringList memo4 = strings(o.value(QStringLiteral("memo4")));
        QCOMPARE(memo4.size(), 8);
        // The third memo4 line is a single space.
        QCOMPARE(memo4.mid(0, 3), (QStringList{"Шапка", "Период : 01.06.2021 - 30.06.2021", " "}));
        const QStringList lines = strings(o.value(QStringLiteral("lines")));
        QCOMPARE(lines, (QStringList{"ПРОДАЖА 3 ;10.06.2021 18:05 ;1,5;10;15; нал.;1001 ; Кефир",
                                     "ВОЗВРАТ 3 ; 10.06.2021 18:05 ;3;12,5;37,5; нал. ;1001 ; Кефир"}));
        const QJsonObject totals = o.value(QStringLiteral("totals")).toObject();
        QCOMPARE(totals.value(QStringLiteral("sales")).toString(), QStringLiteral("15"));
        QCOMPARE(totals.value(QStringLiteral("returns")).toString(), QStringLiteral("37,5"));
        QCOMPARE(totals.value(QStringLiteral("revenue")).toString(), QStringLiteral("-22,5"));
        QCOMPARE(totals.value(QStringLiteral("cash")).toString(), QStringLiteral("-22,5"));
        QCOMPARE(totals.value(QStringLiteral("noncash")).toString(), QStringLiteral("0"));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xD8\xE0\xEF\xEA\xE0\r\n")); // "Шапка" in Windows-1251
        QVERIFY(bytes.endsWith("\xCA\xE5\xF4\xE8\xF0\r\n"));   // "... Кефир"
        // Ten CRLF pairs and ten LF characters mean every line break in the file is CRLF. The text
        // is in Windows-1251, not UTF-8.
        QCOMPARE(bytes.count("\r\n"), 10);
        QCOMPARE(bytes.count('\n'), 10);
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");
        // Argument errors exit with status 2, while a missing table exits with status 1.
        QTest::newRow("no dates") << QStringList{"db"} << 2 << "usage: zarvel-cli report";
        QTest::newRow("bad date") << QStringList{"db", "--from", "01.06.2021", "--to", "2021-06-30"} << 2
                                  << "--from: not a date";
        QTest::newRow("missing table")
            << QStringList{"/nonexistent", "--from", "2021-06-01", "--to", "2021-06-30"} << 1
            << "Paradox file \"/nonexistent/TranzT.DB\" does not exist.";
    }

    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);
        const Run r = run(args);
        QCOMPARE(r.status, status);
        // Only a contained substring is required, so stderr may hold more text. On failure the raw
        // stderr is printed.
        QVERIFY2(QString::fromUtf8(r.err).contains(err), r.err.constData());
        // A refused run writes nothing to stdout.
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_reportcommand.moc"
