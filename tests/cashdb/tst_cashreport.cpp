// The cashier report over transaction tables written with pxlib: the receipt walk and its rules,
// amounts in kopecks, the totals and memos, the saved file's bytes, failing tables, and the
// calculation off the window thread.
#include "cashdb/cashreport.h"
#include "cashdb/cashreportfile.h"
#include "cashdb/cashreportjob.h"
#include "cashdb/cashreportmodel.h"
#include "cashdb/paradoxtable.h"
#include "cashdb/rmkrecords.h"
#include "core/error.h"

#include "rmkfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::cashdb;
using Record = rmkfixture::Tranz;

namespace {

// The fixed day and time make every expected row show the same timestamp, kWhen.
const QDate kDay(2021, 6, 10);
const QTime kTime(10, 15);
constexpr int kCheque = 7;

// Gives a record the fixed time instead of the fixture default (ten o'clock plus the record id in
// seconds), so expected texts do not depend on a record's position. event() leaves DocKind at 0.
Record mark(int type, QDate date = kDay, int cheque = kCheque)
{
    Record r = rmkfixture::event(type, cheque);
    r.date = date;
    r.timeMs = kTime.msecsSinceStartOfDay();
    return r;
}

// Opens a receipt (type 42). Info is the payment kind: 1 is read as cash, 2 as non-cash, and any
// other value gives no payment kind.
Record open(int info, QDate date = kDay, int cheque = kCheque)
{
    Record r = mark(42, date, cheque);
    r.info = info;
    return r;
}

// Summ and PriceWD are given separately rather than derived from price and quantity. A PriceWD
// below Price is what turns a following 87 record into a discount.
Record sale(int ware, double quantity, double price, double summ, double priceWD, QDate date = kDay,
            int cheque = kCheque)
{
    Record r = mark(11, date, cheque);
    r.docKind = 1;
    r.wareCode = ware;
    r.quantity = quantity;
    r.price = price;
    r.summ = summ;
    r.priceWD = priceWD;
    return r;
}

// DocKind 2 marks a return. The stored quantity is negative and the report shows its magnitude:
// stored -3 at 12,5 appears as 3 and 37,5.
Record giveBack(int ware, double storedQuantity, double price)
{
    Record r = mark(11);
    r.docKind = 2;
    r.wareCode = ware;
    r.quantity = storedQuantity;
    r.price = price;
    r.summ = price * storedQuantity;
    r.priceWD = price;
    return r;
}

// A record that follows a sale and refers to its ware, with no price of its own. The tests use
// type 87.
Record after(int type, double quantity, int ware = 1001)
{
    Record r = mark(type);
    r.docKind = 1;
    r.wareCode = ware;
    r.quantity = quantity;
    return r;
}

// The trailing spaces in the second name are expected to be trimmed: the grid and the lines show
// "Хлеб".
const QList<rmkfixture::Ware> kWares = {{1001, QStringLiteral("Молоко")}, {1002, QStringLiteral("Хлеб  ")}};

// The period is the whole of June 2021. The from and to texts come from dateEditText and appear in
// the period lines of the memos.
CashReportInput input(const QString &folder, QChar separator = QLatin1Char(','))
{
    CashReportInput in;
    in.dbFolder = folder;
    in.from = QDate(2021, 6, 1);
    in.to = QDate(2021, 6, 30);
    in.fromText = dateEditText(in.from);
    in.toText = dateEditText(in.to);
    in.title = QStringLiteral("Отчет РМК по кассе, магазин Тевра");
    in.separator = separator;
    return in;
}

// Joins each grid row's cell texts with '|', so a whole row compares as a single string.
QStringList gridOf(const CashReport &report)
{
    QStringList rows;
    for (qint64 r = 0; r < report.gridRowCount(); ++r)
        rows << report.gridRowTexts(r).join(QLatin1Char('|'));
    return rows;
}

// Totals in the order sales/returns/revenue/cash/non-cash, each printed with the report's own
// separator.
QString totalsOf(const CashReport &report)
{
    const CashTotals &t = report.totals();
    const QChar s = report.separator();
    return QStringList{t.sales.toString(s), t.returns.toString(s), t.revenue.toString(s), t.cash.toString(s),
                       t.noncash.toString(s)}
        .join(QLatin1Char('/'));
}

// Returns the message of an Error thrown by f, or an empty string when nothing is thrown.
// Exceptions of any other type are not caught here.
QString errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

const QString kWhen = QStringLiteral("10.06.2021 10:15");

} // namespace

// Each case writes its tables into a fresh temporary folder, so no case sees another case's files.
class TestCashReport : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the records, the decimal separator, the expected grid rows, the expected
    // memo1 lines and the totals string.
    void rules_data()
    {
        QTest::addColumn<QList<Record>>("records");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QStringList>("grid");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("totals");

        const QChar comma = QLatin1Char(',');
        // The memo line and the grid row for the same sale differ in layout: the memo line puts
        // the cheque after the type and spaces around some fields, while the grid row has a row
        // number and plain cells.
        const QString saleLine =
            QStringLiteral("ПРОДАЖА 7 ;") + kWhen + QStringLiteral(" ;2;50;100; нал.;1001 ; Молоко");
        const QString saleRow =
            QStringLiteral("1|7|ПРОДАЖА|") + kWhen + QStringLiteral("|2|50|100|нал.|1001|Молоко");

        // Two at 50 paid in cash: sales, revenue and cash are all 100.
        QTest::newRow("one closed sale")
            << QList<Record>{open(1), sale(1001, 2, 50, 100, 50), mark(55)} << comma << QStringList{saleRow}
            << QStringList{saleLine} << QStringLiteral("100/0/100/100/0");
        // Opened on 31 May but sold and closed on 1 June: the whole receipt is left out, lines and
        // totals alike.
        QTest::newRow("opened before the period")
            << QList<Record>{open(1, QDate(2021, 5, 31)), sale(1001, 2, 50, 100, 50, QDate(2021, 6, 1)),
                             mark(55, QDate(2021, 6, 1))}
            << comma << QStringList() << QStringList() << QStringLiteral("0/0/0/0/0");
        // Closed on 1 July: left out the same way, so only receipts whose opening and closing both
        // fall inside the period are reported.
        QTest::newRow("closed after the period")
            << QList<Record>{open(1, QDate(2021, 6, 30)), sale(1001, 2, 50, 100, 50, QDate(2021, 6, 30)),
                             mark(55, QDate(2021, 7, 1))}
            << comma << QStringList() << QStringList() << QStringLiteral("0/0/0/0/0");
        // A 12 removes the sale before it from the grid and the totals, but memo1 still keeps that
        // sale's line. Only the later 30 is counted.
        QTest::newRow("12 drops the sale, its line stays")
            << QList<Record>{open(1), sale(1001, 2, 50, 100, 50), mark(12), sale(1002, 1, 30, 30, 30),
                             mark(55)}
            << comma
            << QStringList{QStringLiteral("1|7|ПРОДАЖА|") + kWhen + QStringLiteral("|1|30|30|нал.|1002|Хлеб")}
            << QStringList{saleLine, QStringLiteral("ПРОДАЖА 7 ;") + kWhen +
                                         QStringLiteral(" ;1;30;30; нал.;1002 ; Хлеб")}
            << QStringLiteral("30/0/30/30/0");
        // An 87 after a sale whose PriceWD equals its Price turns the row into "Списание" and
        // removes it from the totals. memo1 keeps the sale line and adds a write-off line.
        QTest::newRow("write-off") << QList<Record>{open(1), sale(1001, 2, 50, 100, 50), after(87, 99.99),
                                                    mark(55)}
                                   << comma
                                   << QStringList{QStringLiteral("1|7|Списание|") + kWhen +
                                                  QStringLiteral("|2|50|100|нал.|1001|Молоко")}
                                   << QStringList{saleLine,
                                                  QStringLiteral("Списание 7 ; ") + kWhen +
                                                      QStringLiteral(" ;2;50;100; нал. ;1001 ; Молоко")}
                                   << QStringLiteral("0/0/0/0/0");
        // With PriceWD 45,5 below Price 50, the 87 adds a discount row of 2*45,5 = 91. Only 91 is
        // counted, not the 100 of the plain row.
        QTest::newRow("discount") << QList<Record>{open(1), sale(1001, 2, 50, 100, 45.5), after(87, 10),
                                                   mark(55)}
                                  << comma
                                  << QStringList{saleRow, QStringLiteral("2|7|ПРОДАЖА (скидка)|") + kWhen +
                                                              QStringLiteral("|2|45,5|91|нал.|1001|Молоко")}
                                  << QStringList{saleLine,
                                                 QStringLiteral("Прод.скидка 7 ; ") + kWhen +
                                                     QStringLiteral(" ;2;45,5;91; нал. ;1001 ; Молоко")}
                                  << QStringLiteral("91/0/91/91/0");
        // The discount row stands for its sale only: another sale of the receipt still counts.
        QTest::newRow("discounted sale and a full-price sale, non-cash")
            << QList<Record>{open(2), sale(1001, 2, 50, 100, 45.5), after(87, 10), sale(1002, 1, 30, 30, 30),
                             mark(55)}
            << comma
            << QStringList{QStringLiteral("1|7|ПРОДАЖА|") + kWhen + QStringLiteral("|2|50|100|безнал.|1001|Молоко"),
                           QStringLiteral("2|7|ПРОДАЖА (скидка)|") + kWhen +
                               QStringLiteral("|2|45,5|91|безнал.|1001|Молоко"),
                           QStringLiteral("3|7|ПРОДАЖА|") + kWhen + QStringLiteral("|1|30|30|безнал.|1002|Хлеб")}
            << QStringList{QStringLiteral("ПРОДАЖА 7 ;") + kWhen + QStringLiteral(" ;2;50;100; безнал.;1001 ; Молоко"),
                           QStringLiteral("Прод.скидка 7 ; ") + kWhen +
                               QStringLiteral(" ;2;45,5;91; безнал. ;1001 ; Молоко"),
                           QStringLiteral("ПРОДАЖА 7 ;") + kWhen + QStringLiteral(" ;1;30;30; безнал.;1002 ; Хлеб")}
            << QStringLiteral("121/0/121/0/121");
        // Lines are rounded to kopecks before they are summed: 0,12 + 0,12, never 0,25 rounded.
        QTest::newRow("two returns of 0,125 in one period")
            << QList<Record>{open(1), giveBack(1001, -1, 0.125), mark(55), open(1), giveBack(1001, -1, 0.125),
                             mark(55)}
            << comma
            << QStringList{QStringLiteral("1|7|ВОЗВРАТ|") + kWhen + QStringLiteral("|1|0,125|0,12|нал.|1001|Молоко"),
                           QStringLiteral("2|7|ВОЗВРАТ|") + kWhen + QStringLiteral("|1|0,125|0,12|нал.|1001|Молоко")}
            << QStringList{QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen + QStringLiteral(" ;1;0,125;0,12; нал. ;1001 ; Молоко"),
                           QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen + QStringLiteral(" ;1;0,125;0,12; нал. ;1001 ; Молоко")}
            << QStringLiteral("0/0,24/-0,24/-0,24/0");
        // A 56 inside the receipt changes nothing.
        QTest::newRow("56 before the 55")
            << QList<Record>{open(1), sale(1001, 2, 50, 100, 50), mark(56), mark(55)} << comma
            << QStringList{saleRow} << QStringList{saleLine} << QStringLiteral("100/0/100/100/0");
        // Info 0 gives no payment kind, and such a receipt is not reported at all.
        QTest::newRow("sale without a payment kind")
            << QList<Record>{open(0), sale(1001, 2, 50, 100, 50), mark(55)} << comma << QStringList()
            << QStringList() << QStringLiteral("0/0/0/0/0");
        // -3 at 12,5 gives a return of 37,5. Revenue is 0-37,5, and the minus goes to the non-cash
        // total, leaving cash at 0.
        QTest::newRow("return in kopecks, non-cash")
            << QList<Record>{open(2), giveBack(1001, -3, 12.5), mark(55)} << comma
            << QStringList{QStringLiteral("1|7|ВОЗВРАТ|") + kWhen +
                           QStringLiteral("|3|12,5|37,5|безнал.|1001|Молоко")}
            << QStringList{QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen +
                           QStringLiteral(" ;3;12,5;37,5; безнал. ;1001 ; Молоко")}
            << QStringLiteral("0/37,5/-37,5/0/-37,5");
        // 2,345*1 is 234,5 kopecks and rounds to the even 234, so 2.34. 0,125*3 is 37,5 kopecks
        // and rounds to the even 38, so 0.38. Together they make 2.72.
        QTest::newRow("return halves of a kopeck to even, point separator")
            << QList<Record>{open(1), giveBack(1001, -1, 2.345), giveBack(1002, -3, 0.125), mark(55)}
            << QChar(QLatin1Char('.'))
            << QStringList{QStringLiteral("1|7|ВОЗВРАТ|") + kWhen +
                               QStringLiteral("|1|2.345|2.34|нал.|1001|Молоко"),
                           QStringLiteral("2|7|ВОЗВРАТ|") + kWhen +
                               QStringLiteral("|3|0.125|0.38|нал.|1002|Хлеб")}
            << QStringList{QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen +
                               QStringLiteral(" ;1;2.345;2.34; нал. ;1001 ; Молоко"),
                           QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen +
                               QStringLiteral(" ;3;0.125;0.38; нал. ;1002 ; Хлеб")}
            << QStringLiteral("0/2.72/-2.72/-2.72/0");
        // Code 5555 is not in SprT.DB, so its name cell is empty. The return row shows cheque 7,
        // the number stored on the line itself. Totals: 100 - 40 = 60 revenue, all of it cash.
        QTest::newRow("sale and a cash return, unknown ware")
            << QList<Record>{open(1),          sale(1001, 2, 50, 100, 50), mark(55),
                             open(1, kDay, 8), giveBack(5555, -2, 20),     mark(55, kDay, 8)}
            << comma
            << QStringList{saleRow,
                           QStringLiteral("2|7|ВОЗВРАТ|") + kWhen + QStringLiteral("|2|20|40|нал.|5555|")}
            << QStringList{saleLine, QStringLiteral("ВОЗВРАТ 7 ; ") + kWhen +
                                         QStringLiteral(" ;2;20;40; нал. ;5555 ; ")}
            << QStringLiteral("100/40/60/60/0");
        // A 12 after a sale that was not reported drops nothing of the receipt before it.
        QTest::newRow("12 after an unreported sale")
            << QList<Record>{open(1),          sale(1001, 2, 50, 100, 50),         mark(55),
                             open(0, kDay, 8), sale(1002, 1, 30, 30, 30, kDay, 8), mark(12, kDay, 8),
                             mark(55, kDay, 8)}
            << comma << QStringList{saleRow} << QStringList{saleLine} << QStringLiteral("100/0/100/100/0");
    }

    // Runs one rules row: writes both tables, computes the report and compares the grid, memo1 and
    // the totals.
    void rules()
    {
        QFETCH(QList<Record>, records);
        QFETCH(QChar, separator);
        QFETCH(QStringList, grid);
        QFETCH(QStringList, lines);
        QFETCH(QString, totals);

        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(dir.path(), records));
        QVERIFY(rmkfixture::writeWares(dir.path(), kWares));
        const CashReport report = computeCashReport(input(dir.path(), separator));
        QCOMPARE(gridOf(report), grid);
        QCOMPARE(report.memo1(), lines);
        QCOMPARE(totalsOf(report), totals);
    }

    void memos()
    {
        // One cash receipt of 100 and one non-cash receipt of 30,25, both on the same day.
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(dir.path(), {open(1), sale(1001, 2, 50, 100, 50), mark(55), open(2),
                                                    sale(1002, 1, 30.25, 30.25, 30.25), mark(55)}));
        QVERIFY(rmkfixture::writeWares(dir.path(), kWares));
        const CashReport report = computeCashReport(input(dir.path()));
        const QStringList totals = {QStringLiteral("Продажи = 130,25"), QStringLiteral("Возвраты = 0"),
                                    QStringLiteral("Выручка = 130,25"), QStringLiteral("Наличными = 100"),
                                    QStringLiteral("Безналично = 30,25")};
        // memo3 is the period line followed by the totals. memo4 is the title, the period, a line
        // holding a single space, then the same totals.
        QCOMPARE(report.memo3(), QStringList{QStringLiteral("c 01.06.2021 по 30.06.2021")} + totals);
        QCOMPARE(report.memo4(),
                 (QStringList{QStringLiteral("Отчет РМК по кассе, магазин Тевра"),
                              QStringLiteral("Период : 01.06.2021 - 30.06.2021"), QStringLiteral(" ")} +
                  totals));
        // days() groups the receipts by date. Both fall on kDay, so there is one day with sales of
        // 100 + 30,25.
        const std::vector<CashDay> days = report.days();
        QCOMPARE(days.size(), size_t(1));
        QCOMPARE(days[0].date, kDay);
        QCOMPARE(days[0].sales.toString(QLatin1Char(',')), QStringLiteral("130,25"));

        CashReportModel model;
        // The tester checks the model's consistency after each change it sees, including setReport
        // with another report and with nullptr.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setReport(&report);
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.headerData(ColWareName, Qt::Horizontal).toString(),
                 QStringLiteral("Наименование товара"));
        QCOMPARE(model.data(model.index(1, ColPayment)).toString(), QStringLiteral("безнал."));
        QCOMPARE(model.data(model.index(1, ColAmount), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        // A null report empties the model.
        model.setReport(nullptr);
        QCOMPARE(model.rowCount(), 0);
    }

    // The fast read of the period gives what the general reader gives for the same records.
    void workRowsMatchTheReader()
    {
        QTemporaryDir dir;
        QList<Record> records;
        // Every third record opens a receipt with Info 1 to 4, so 3 and 4 give no payment kind;
        // the others are returns. Dates spread from 20 days before kDay to 19 after, so some fall
        // outside June. Every seventh record has a blank time.
        for (int i = 0; i < 300; ++i) {
            Record r =
                i % 3 == 0 ? open(1 + i % 4, kDay.addDays(i % 40 - 20), i) : giveBack(i, -0.5 * i, 1.1 * i);
            r.date = kDay.addDays(i % 40 - 20);
            r.cheque = i;
            if (i % 7 == 0)
                r.timeMs = -2;
            records << r;
        }
        // A 1 KB block size spreads the 300 records over many blocks.
        QVERIFY(rmkfixture::writeTranz(dir.path(), records, 1));
        const std::vector<CashWorkRow> rows =
            readCashWorkRows(dir.path(), QDate(2021, 6, 1), QDate(2021, 6, 30));

        // The reference walk reads every record in table order with ParadoxTable and applies the
        // period filter itself.
        ParadoxTable t;
        t.setTableName(dir.filePath(QStringLiteral("TranzT.DB")));
        t.open();
        size_t k = 0;
        RmkPayment payment = RmkPayment::None;
        // The payment kind is taken from the latest 42 before the date check. A receipt opened
        // outside the period still passes its kind on to its in-period records.
        for (t.first(); !t.eof(); t.next()) {
            if (t.asInteger(QStringLiteral("TranzType")) == 42) {
                const qint64 info = t.asInteger(QStringLiteral("Info"));
                payment = info == 1 ? RmkPayment::Cash : info == 2 ? RmkPayment::NonCash : RmkPayment::None;
            }
            const QDate d = t.asDate(QStringLiteral("TranzDate"));
            if (d < QDate(2021, 6, 1) || d > QDate(2021, 6, 30))
                continue;
            QVERIFY(k < rows.size());
            const CashWorkRow &w = rows[k++];
            QCOMPARE(w.chequeNumber, qint32(t.asInteger(QStringLiteral("ChequeNumber"))));
            QCOMPARE(w.tranzType, qint32(t.asInteger(QStringLiteral("TranzType"))));
            QCOMPARE(w.docKindCode, qint32(t.asInteger(QStringLiteral("DocKindCode"))));
            QCOMPARE(w.wareCode, qint32(t.asInteger(QStringLiteral("WareCode"))));
            // The work row keeps the date as a Julian day number.
            QCOMPARE(QDate::fromJulianDay(w.day), d);
            // A blank time becomes -1 in the work row.
            QCOMPARE(w.timeMs, t.isNull(QStringLiteral("TranzTime"))
                                   ? -1
                                   : t.asTime(QStringLiteral("TranzTime")).msecsSinceStartOfDay());
            QCOMPARE(w.payment, payment);
            QCOMPARE(w.quantity, t.asFloat(QStringLiteral("Quantity")));
            QCOMPARE(w.price, t.asFloat(QStringLiteral("Price")));
            QCOMPARE(w.summ, t.asFloat(QStringLiteral("Summ")));
            QCOMPARE(w.priceWD, t.asFloat(QStringLiteral("PriceWD")));
        }
        // Both walks must yield the same number of rows. More than 50 means the period filter kept
        // a real share of the records.
        QCOMPARE(k, rows.size());
        QVERIFY(k > 50);
    }

    // Reader doubles are printed with up to 15 significant digits. 1.4999999999999998 becomes 1,5
    // and 0.30000000000000004 becomes 0,3. Negative zero prints as 0, and 1e-7 keeps its exponent
    // form.
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 3.0 << QStringLiteral("3");
        QTest::newRow("fraction") << 12.5 << QStringLiteral("12,5");
        QTest::newRow("15 digits") << 1.4999999999999998 << QStringLiteral("1,5");
        QTest::newRow("more decimals") << 0.123456 << QStringLiteral("0,123456");
        QTest::newRow("negative zero") << -0.0 << QStringLiteral("0");
        QTest::newRow("negative") << -0.2421875 << QStringLiteral("-0,2421875");
        QTest::newRow("four places") << -1234.5678 << QStringLiteral("-1234,5678");
        QTest::newRow("close to four places") << 0.30000000000000004 << QStringLiteral("0,3");
        QTest::newRow("large") << 123456789012.5 << QStringLiteral("123456789012,5");
        QTest::newRow("exponent") << 1e-7 << QStringLiteral("1e-07");
    }

    // Three routes must agree: numberText, CashNumber's text, and readerNumberMoney compared with
    // the Money parsed back from the expected text.
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(numberText(value, QLatin1Char(',')), text);
        QCOMPARE(CashNumber::fromReader(value).text(QLatin1Char(',')), text);
        QCOMPARE(readerNumberMoney(value), Money::parse(text, QLatin1Char(',')));
    }

    // amountInKopecks rounds price times quantity to kopecks, sending an exact half to the even
    // kopeck. For example, 0,05*0,5 = 0,025 becomes 0,02, and 0,3333*3 = 0,9999 becomes 1. A
    // negative half rounds like a positive one.
    void kopecks_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("amount");
        QTest::newRow("exact") << "12,5"
                               << "3"
                               << "37,5";
        QTest::newRow("half down to even") << "2,345"
                                           << "1"
                                           << "2,34";
        QTest::newRow("half up to even") << "0,125"
                                         << "3"
                                         << "0,38";
        QTest::newRow("not a half") << "0,3333"
                                    << "3"
                                    << "1";
        QTest::newRow("tiny product") << "0,05"
                                      << "0,5"
                                      << "0,02";
        QTest::newRow("negative half") << "-2,345"
                                       << "1"
                                       << "-2,34";
        QTest::newRow("whole rouble halves stay") << "1,25"
                                                  << "2"
                                                  << "2,5";
    }

    // Price and quantity are parsed as Money with a comma separator, so the product is not formed
    // in doubles.
    void kopecks()
    {
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, amount);
        const QChar c = QLatin1Char(',');
        QCOMPARE(amountInKopecks(Money::parse(price, c), Money::parse(quantity, c)).toString(c), amount);
    }

    // 100000000 * 100000000 = 1e16 is expected to throw an Error whose message contains "слишком
    // велика", not to overflow silently.
    void kopecksOutOfRange()
    {
        const QString error =
            errorOf([] { amountInKopecks(Money::fromInt(100000000), Money::fromInt(100000000)); });
        QVERIFY2(error.contains(QStringLiteral("слишком велика")), qPrintable(error));
    }

    // Head, then the lines, each ended by CR LF, in Windows-1251; a character outside the code
    // page is written as '?' and counted.
    void fileBytes()
    {
        // The saved file holds the memo4 lines followed by the memo1 lines, as the expected bytes
        // show.
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(dir.path(), {open(1), sale(1001, 2, 50, 100, 50), mark(55)}));
        QVERIFY(rmkfixture::writeWares(dir.path(), {{1001, QStringLiteral("Чай №1")}}));
        CashReportInput in = input(dir.path());
        // The title holds exactly one character that Windows-1251 lacks. The file shows one '?' in
        // its place, and the write returns a count of 1.
        in.title = QStringLiteral("Отчет «Тевра» 字 €");
        const CashReport report = computeCashReport(in);

        const QString path = dir.filePath(QStringLiteral("out.csv"));
        QFile::remove(path);
        QCOMPARE(writeCashReportFile(path, report), qsizetype(1));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const QByteArray expected =
            QByteArray("\xCE\xF2\xF7\xE5\xF2 \xAB\xD2\xE5\xE2\xF0\xE0\xBB ? \x88\r\n" // Отчет «Тевра» 字 €
                       "\xCF\xE5\xF0\xE8\xEE\xE4 : 01.06.2021 - 30.06.2021\r\n" // Период : ...
                       " \r\n"
                       "\xCF\xF0\xEE\xE4\xE0\xE6\xE8 = 100\r\n"           // Продажи = 100
                       "\xC2\xEE\xE7\xE2\xF0\xE0\xF2\xFB = 0\r\n"         // Возвраты = 0
                       "\xC2\xFB\xF0\xF3\xF7\xEA\xE0 = 100\r\n"           // Выручка = 100
                       "\xCD\xE0\xEB\xE8\xF7\xED\xFB\xEC\xE8 = 100\r\n"   // Наличными = 100
                       "\xC1\xE5\xE7\xED\xE0\xEB\xE8\xF7\xED\xEE = 0\r\n" // Безналично = 0
                       "\xCF\xD0\xCE\xC4\xC0\xC6\xC0 7 ;10.06.2021 10:15 ;2;50;100; \xED\xE0\xEB.;1001 ; "
                       "\xD7\xE0\xE9 \xB9\x31\r\n"); // ПРОДАЖА ... Чай №1
        QCOMPARE(bytes, expected);
        // The status texts are built from the replaced-character count and from the path.
        QCOMPARE(cashReportReplacedText(1),
                 QStringLiteral("Символов, которых нет в кодировке Windows-1251, записано как '?': 1"));
        QCOMPARE(cashReportSavedText(path), QStringLiteral("Отчет сохранен в файл ") + path);
    }

    // A save that cannot be written keeps the file that was there.
    void failedSaveKeepsTheOldFile()
    {
        QTemporaryDir dir;
        // The report is built from no work rows at all, so the save is tried with empty contents.
        const CashReport empty = buildCashReport({}, input(dir.path()));
        const QString folderInTheWay = dir.filePath(QStringLiteral("report.csv"));
        // A directory at the target path makes the write fail. After the failure it must still be
        // a directory.
        QVERIFY(QDir().mkpath(folderInTheWay));
        const QString error = errorOf([&] { writeCashReportFile(folderInTheWay, empty); });
        QVERIFY2(error.startsWith(QStringLiteral("Не удалось записать файл ")), qPrintable(error));
        QVERIFY(QFileInfo(folderInTheWay).isDir());
    }

    // The expected messages come from the table reader unchanged. %1 is replaced by the temporary
    // folder.
    void failingTables_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("no folder set") << "none"
                                       << "Tablename is not set";
        QTest::newRow("no table") << "missing"
                                  << "Paradox file \"%1/TranzT.DB\" does not exist.";
        QTest::newRow("not a table") << "garbage"
                                     << "No valid Paradox file !";
        QTest::newRow("not a transaction table") << "wares"
                                                 << "Field 'TranzType' not found";
        QTest::newRow("no wares directory") << "nowares"
                                            << "Paradox file \"%1/SprT.DB\" does not exist.";
    }

    void failingTables()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        QTemporaryDir dir;
        CashReportInput in = input(dir.path());
        // "missing" needs no setup: the folder stays empty. Its expected error names TranzT.DB, so
        // TranzT.DB is opened before SprT.DB.
        if (setup == QLatin1String("none")) {
            in.dbFolder.clear();
        } else if (setup == QLatin1String("garbage")) {
            QFile f(dir.filePath(QStringLiteral("TranzT.DB")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(3000, '\x07'));
        } else if (setup == QLatin1String("wares")) {
            QVERIFY(rmkfixture::writeWares(dir.path(), kWares));
            // A ware table renamed as TranzT.DB is a valid Paradox file but lacks the TranzType
            // field.
            QVERIFY(QFile::rename(dir.filePath(QStringLiteral("SprT.DB")),
                                  dir.filePath(QStringLiteral("TranzT.DB"))));
        } else if (setup == QLatin1String("nowares")) {
            // "nowares" writes only TranzT.DB, so the failure comes at the ware lookup.
            QVERIFY(rmkfixture::writeTranz(dir.path(), {open(1), sale(1001, 2, 50, 100, 50), mark(55)}));
        }
        // The error is built in computeCashReport itself and caught by errorOf.
        QCOMPARE(errorOf([&] { computeCashReport(in); }),
                 QString(error).replace(QStringLiteral("%1"), dir.path()));
    }

    // Off the window thread: one calculation at a time, its progress, its outcome, cancelling.
    void job()
    {
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(dir.path(), {open(1), sale(1001, 2, 50, 100, 50), mark(55)}));
        QVERIFY(rmkfixture::writeWares(dir.path(), kWares));

        CashReportJob job;
        QList<CashReportOutcome> outcomes;
        // Each finished signal moves the job's outcome into the list, so the list's size counts
        // the deliveries.
        connect(&job, &CashReportJob::finished, this, [&] { outcomes << job.takeOutcome(); });
        QVERIFY(job.start(input(dir.path())));
        QVERIFY(job.isRunning());
        // A second start while a run is in progress is refused.
        QVERIFY(!job.start(input(dir.path())));
        // By the time waitForFinished returns, the outcome has already been collected, and
        // progress has reached its full scale of 1000.
        job.waitForFinished();
        QVERIFY(!job.isRunning());
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].status, CashReportOutcome::Status::Done);
        QCOMPARE(outcomes[0].report->memo3().value(1), QStringLiteral("Продажи = 100"));
        QCOMPARE(job.progress(), 1000);
        QCoreApplication::processEvents(); // the queued delivery finds nothing more to deliver
        QCOMPARE(outcomes.size(), 1);

        // Cancelled while the names are looked up.
        QVERIFY(job.start(input(dir.path()), [&job](const QString &folder, const QList<qint32> &codes) {
            job.cancel();
            return lookUpWareNames(folder, codes);
        }));
        job.waitForFinished();
        QCOMPARE(outcomes.size(), 2);
        QCOMPARE(outcomes[1].status, CashReportOutcome::Status::Cancelled);
        QVERIFY(!outcomes[1].report);

        // A failure says what failed.
        QVERIFY(job.start(input(dir.filePath(QStringLiteral("nowhere")))));
        // The spy is connected after start; the outcome list still grows through the earlier
        // connection.
        QSignalSpy spy(&job, &CashReportJob::finished);
        QVERIFY(spy.wait(10000)); // delivered through the event loop
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes[2].status, CashReportOutcome::Status::Failed);
        QVERIFY2(outcomes[2].error.contains(QStringLiteral("does not exist")), qPrintable(outcomes[2].error));
    }
};

// Runs the tests with a QCoreApplication only; no window objects are needed.
QTEST_GUILESS_MAIN(TestCashReport)
#include "tst_cashreport.moc"
