// The tasks of a Web Requests body read into what this program makes: each field the vendor's
// description gives mapped onto the receipt, and what cannot be done refused naming it.
#include "webrequests/webrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zarvel;
using webrequests::Task;

namespace {

// Every body built below carries this one uuid in its hyphenated form, which uuidForm also
// accepts, so a refusal can only come from the task itself.
const QByteArray kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Wraps a single task as the only element of "request", so the field a refusal names always starts
// with request[0].
QByteArray bodyOf(const QJsonObject &task)
{
    return QJsonDocument(QJsonObject{{"uuid", QString::fromLatin1(kUuid)}, {"request", QJsonArray{task}}}).toJson();
}

// The default position is self-consistent: price 10.5 × quantity 3 = 31.5 = amount, matching the
// total the tests pass to sale. Keys in extra replace the defaults one by one, so a row changes
// just the field it tests.
QJsonObject position(const QJsonObject &extra = {})
{
    QJsonObject p{{"type", "position"}, {"name", "Товар"}, {"price", 10.5}, {"quantity", 3}, {"amount", 31.5},
                  {"tax", QJsonObject{{"type", "vat22"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        p[it.key()] = it.value();
    return p;
}

// A sale paid in one cash payment equal to its total; extra keys such as "payments" or
// "taxationType" overwrite or add top-level fields after that.
QJsonObject sale(const QJsonArray &items, double total, const QJsonObject &extra = {})
{
    QJsonObject t{{"type", "sell"}, {"items", items}, {"payments", QJsonArray{QJsonObject{{"type", "cash"}, {"sum", total}}}},
                  {"total", total}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        t[it.key()] = it.value();
    return t;
}

// Takes the task by value, so the caller's object keeps its own type.
QJsonObject withType(QJsonObject task, const QString &type)
{
    task["type"] = type;
    return task;
}

// Only for bodies that are expected to be taken: a refused task makes parseWebRequest throw
// TaskError (see refused). The receipt is read back from the first task's receiptBody bytes as
// JSON.
QJsonObject receiptOf(const QByteArray &body)
{
    const webrequests::WebRequest r = webrequests::parseWebRequest(body);
    return QJsonDocument::fromJson(r.tasks.first().receiptBody).object();
}

} // namespace

class TestWebRequestTasks : public QObject {
    Q_OBJECT

private slots:
    // The vendor's names become the receipt's list numbers.
    void namesMapped_data()
    {
        // The field is a slash path into the receipt JSON, walked by namesMapped.
        QTest::addColumn<QJsonObject>("task");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("expected");
        QTest::newRow("vat22 of 2026") << sale({position()}, 31.5) << "items/0/vat" << QJsonValue(13);
        QTest::newRow("vat122") << sale({position({{"tax", QJsonObject{{"type", "vat122"}}}})}, 31.5) << "items/0/vat" << QJsonValue(14);
        QTest::newRow("vat5") << sale({position({{"tax", QJsonObject{{"type", "vat5"}}}})}, 31.5) << "items/0/vat" << QJsonValue(9);
        QTest::newRow("none") << sale({position({{"tax", QJsonObject{{"type", "none"}}}})}, 31.5) << "items/0/vat" << QJsonValue(6);
        QTest::newRow("service") << sale({position({{"paymentObject", "service"}})}, 31.5) << "items/0/payment_object" << QJsonValue(4);
        // A payment object given as a number is expected to pass through unchanged, while a name
        // such as "service" is mapped.
        QTest::newRow("tag 1212 number") << sale({position({{"paymentObject", 10}})}, 31.5) << "items/0/payment_object" << QJsonValue(10);
        QTest::newRow("default object") << sale({position()}, 31.5) << "items/0/payment_object" << QJsonValue(1);
        QTest::newRow("default method") << sale({position()}, 31.5) << "payment_method" << QJsonValue(1);
        QTest::newRow("full payment") << sale({position({{"paymentMethod", "fullPayment"}})}, 31.5) << "payment_method" << QJsonValue(4);
        QTest::newRow("department") << sale({position({{"department", 3}})}, 31.5) << "department" << QJsonValue(3);
        QTest::newRow("usn income") << sale({position()}, 31.5, {{"taxationType", "usnIncome"}}) << "tax_system" << QJsonValue(2);
        QTest::newRow("patent") << sale({position()}, 31.5, {{"taxationType", "patent"}}) << "tax_system" << QJsonValue(32);
        QTest::newRow("email") << sale({position()}, 31.5, {{"clientInfo", QJsonObject{{"emailOrPhone", "a@b.ru"}}}}) << "email"
                               << QJsonValue("a@b.ru");
        QTest::newRow("marking 1.2") << sale({position({{"imcParams", QJsonObject{{"imc", "0104601234567893215abc"}, {"itemEstimatedStatus", "itemPieceSold"}}}})}, 31.5)
                                     << "items/0/marking" << QJsonValue("0104601234567893215abc");
        QTest::newRow("weighed marked") << sale({position({{"markingCode", "0104601234567893215abc"}, {"measurementUnit", "kilogram"}})}, 31.5)
                                        << "items/0/marking_measure" << QJsonValue("kg");
        // The text line comes first, yet the position is expected at index 0, so text lines add no
        // entry to the receipt's items.
        QTest::newRow("text line left out") << sale({QJsonObject{{"type", "text"}, {"text", "Спасибо"}}, position()}, 31.5)
                                            << "items/0/name" << QJsonValue("Товар");
        // 10.5 × 0.333 = 3.4965, which rounds to the 3.5 given as amount and total; the quantity
        // is expected as the string "0.333", not a number.
        QTest::newRow("quantity fraction") << sale({position({{"quantity", 0.333}, {"amount", 3.5}})}, 3.5) << "items/0/quantity"
                                           << QJsonValue("0.333");
    }
    void namesMapped()
    {
        QFETCH(QJsonObject, task);
        QFETCH(QString, field);
        QFETCH(QJsonValue, expected);
        QJsonValue v = receiptOf(bodyOf(task));
        // For "items/0/vat": "items" does not parse as an int, so it is an object key; "0" does,
        // so it indexes the array; "vat" is a key again. Any all-digit part is taken as an index.
        for (const QString &part : field.split(QLatin1Char('/'))) {
            bool index = false;
            const int i = part.toInt(&index);
            v = index ? v.toArray().at(i) : v.toObject().value(part);
        }
        QCOMPARE(v, expected);
    }

    void returnTypeIsTwo()
    {
        QJsonObject t = sale({position()}, 31.5);
        t["type"] = "sellReturn";
        QCOMPARE(receiptOf(bodyOf(t)).value("receipt_type").toInt(), 2);
        t["type"] = "buyReturn";
        QCOMPARE(receiptOf(bodyOf(t)).value("receipt_type").toInt(), 5);
    }

    // Payments of one kind add up into its field (cash, card, advance) and name the payment type.
    void paymentsAddUp_data()
    {
        QTest::addColumn<QJsonArray>("payments");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<int>("type");
        // A type given by name ("cash") and one given by number (0) land in the same field: 30 +
        // 1.5 adds up to the string "31.5".
        QTest::newRow("cash") << QJsonArray{QJsonObject{{"type", "cash"}, {"sum", 30}}, QJsonObject{{"type", 0}, {"sum", 1.5}}}
                              << "cash" << "31.5" << 0;
        QTest::newRow("card") << QJsonArray{QJsonObject{{"type", "electronically"}, {"sum", 20}}, QJsonObject{{"type", 1}, {"sum", 11.5}}}
                              << "card" << "31.5" << 1;
        // A single prepaid payment goes to "advance", with payment_type 2.
        QTest::newRow("prepaid") << QJsonArray{QJsonObject{{"type", "prepaid"}, {"sum", 31.5}}} << "advance" << "31.5" << 2;
    }
    void paymentsAddUp()
    {
        QFETCH(QJsonArray, payments);
        QFETCH(QString, field);
        QFETCH(QString, sum);
        QFETCH(int, type);
        QJsonObject t = sale({position()}, 31.5);
        t["payments"] = payments;
        const QJsonObject r = receiptOf(bodyOf(t));
        QCOMPARE(r.value(field).toString(), sum);
        QCOMPARE(r.value("payment_type").toInt(), type);
        // Every kind other than the one under test must be absent from the receipt, not written as
        // zero.
        for (const QString &other : {QStringLiteral("cash"), QStringLiteral("card"), QStringLiteral("advance")})
            QVERIFY(other == field || !r.contains(other));
    }

    void correctionBasis()
    {
        // The basis date is given with dots and is expected back in the receipt with hyphens, and
        // correctionType "instruction" is expected to become 1.
        QJsonObject t = sale({position()}, 31.5, {{"correctionType", "instruction"}, {"correctionBaseDate", "2026.01.20"},
                                                   {"correctionBaseNumber", "77"}});
        t["type"] = "sellCorrection";
        const webrequests::WebRequest r = webrequests::parseWebRequest(bodyOf(t));
        QCOMPARE(r.tasks.first().does, Task::Does::Correction);
        const QJsonObject c = QJsonDocument::fromJson(r.tasks.first().receiptBody).object().value("correction").toObject();
        QCOMPARE(c.value("type").toInt(), 1);
        QCOMPARE(c.value("date").toString(), QStringLiteral("2026-01-20"));
        QCOMPARE(c.value("order_number").toString(), QStringLiteral("77"));
    }

    void otherTasks()
    {
        // cashSum is accepted both as a JSON number (100) and as a string ("0.5"); the task list
        // and the callback URL are read from the same body.
        const QByteArray body = QByteArray("{\"uuid\":\"") + kUuid +
                                "\",\"request\":[{\"type\":\"openShift\"},{\"type\":\"reportX\"},{\"type\":\"continuePrint\"},{\"type\":\"closeShift\",\"operator\":{\"name\":\"A\"}},"
                                "{\"type\":\"cashIn\",\"cashSum\":100},{\"type\":\"cashOut\",\"cashSum\":\"0.5\"},"
                                "{\"type\":\"printLastReceiptCopy\"},{\"type\":\"reportOfdExchangeStatus\"}],"
                                "\"callbacks\":{\"resultUrl\":\"http://127.0.0.1:8080/done\"}}";
        const webrequests::WebRequest r = webrequests::parseWebRequest(body);
        QCOMPARE(r.tasks.size(), 8);
        QCOMPARE(r.tasks.at(0).report, sales::ReportKind::OpenShift);
        QCOMPARE(r.tasks.at(1).report, sales::ReportKind::X);
        QCOMPARE(r.tasks.at(2).report, sales::ReportKind::ContinuePrint);
        // closeShift is expected to become the Z report.
        QCOMPARE(r.tasks.at(3).report, sales::ReportKind::Z);
        QCOMPARE(r.tasks.at(4).movement, printing::CashMovement::In);
        QCOMPARE(r.tasks.at(5).movement, printing::CashMovement::Out);
        // The string "0.5" is expected as raw 5000, so the sum is held as an integer scaled 10000
        // to the unit.
        QCOMPARE(r.tasks.at(5).cashSum.raw(), 5000);
        QCOMPARE(r.tasks.at(6).report, sales::ReportKind::LastDocumentCopy);
        QCOMPARE(r.tasks.at(7).report, sales::ReportKind::OfdExchangeStatus);
        QCOMPARE(r.resultUrl, QStringLiteral("http://127.0.0.1:8080/done"));
    }

    // Refused naming the field.
    void refused_data()
    {
        QTest::addColumn<QJsonObject>("task");
        QTest::addColumn<QString>("field");
        // price 10.5 × quantity 3 = 31.5, but amount is 30; the mismatch is refused at the amount,
        // not at the total.
        QTest::newRow("discount on a position") << sale({position({{"amount", 30}})}, 30) << "request[0].items[0].amount";
        QTest::newRow("unknown tax") << sale({position({{"tax", QJsonObject{{"type", "vat18"}}}})}, 31.5) << "request[0].items[0].tax.type";
        QTest::newRow("no tax") << sale({QJsonObject{{"type", "position"}, {"name", "a"}, {"price", 1}, {"quantity", 1}, {"amount", 1}}}, 1)
                                << "request[0].items[0].tax";
        QTest::newRow("weighed unmarked") << sale({position({{"measurementUnit", "kilogram"}})}, 31.5) << "request[0].items[0].measurementUnit";
        // Zero quantity is refused even though amount and total are consistently zero.
        QTest::newRow("zero quantity") << sale({position({{"quantity", 0}, {"amount", 0}})}, 0) << "request[0].items[0].quantity";
        QTest::newRow("negative price") << sale({position({{"price", -1}})}, 31.5) << "request[0].items[0].price";
        // The price is positive and the amount does not match it, yet the expected field is price,
        // so the size check on price has to come before the amount check.
        QTest::newRow("huge price") << sale({position({{"price", 1e12}})}, 31.5) << "request[0].items[0].price";
        // The barcode entry is checked first and refused at its own index, before the valid
        // position after it is reached.
        QTest::newRow("barcode item") << sale({QJsonObject{{"type", "barcode"}}, position()}, 31.5) << "request[0].items[0].type";
        // A receipt of text lines only has no position left, so the refusal names the items array
        // as a whole.
        QTest::newRow("only text") << sale({QJsonObject{{"type", "text"}, {"text", "a"}}}, 0) << "request[0].items";
        QTest::newRow("electronically") << sale({position()}, 31.5, {{"electronically", true}}) << "request[0].electronically";
        QTest::newRow("other payment") << sale({position()}, 31.5, {{"payments", QJsonArray{QJsonObject{{"type", "other"}, {"sum", 31.5}}}}})
                                       << "request[0].payments[0].type";
        // 10 + 21.5 = 31.5 covers the total, but cash and card in one receipt are refused at the
        // second payment, the first of another kind.
        QTest::newRow("cash and card") << sale({position()}, 31.5, {{"payments", QJsonArray{QJsonObject{{"type", "cash"}, {"sum", 10}},
                                                                                           QJsonObject{{"type", "electronically"}, {"sum", 21.5}}}}})
                                       << "request[0].payments[1].type";
        // Two positions, 2 × 31.5 = 63; the second position's differing department is the one
        // named.
        QTest::newRow("two departments") << sale({position({{"department", 1}}), position({{"department", 2}})}, 63)
                                         << "request[0].items[1].department";
        QTest::newRow("agent") << sale({position({{"agentInfo", QJsonObject{}}})}, 31.5) << "request[0].items[0].agentInfo";
        // A correction task without correctionType and its basis is refused at correctionType.
        QTest::newRow("correction without basis") << withType(sale({position()}, 31.5), "buyCorrection")
                                                  << "request[0].correctionType";
        QTest::newRow("printFnDocument") << QJsonObject{{"type", "printFnDocument"}, {"fiscalDocumentNumber", 1}} << "request[0].type";
        QTest::newRow("cash without sum") << QJsonObject{{"type", "cashIn"}} << "request[0].cashSum";
        // This row has no "type" key at all; its expected field is matched loosely in refused.
        QTest::newRow("task not object") << QJsonObject{{"x", 1}} << "request[0].type";
    }
    void refused()
    {
        QFETCH(QJsonObject, task);
        QFETCH(QString, field);
        // A task that parses without throwing fails the row with QFAIL.
        try {
            webrequests::parseWebRequest(bodyOf(task));
            QFAIL("taken");
        } catch (const webrequests::TaskError &e) {
            // An exact field match is needed, except where the row expects request[0].type: then
            // any field under request[0] is accepted.
            QVERIFY2(e.field() == field || (field == QLatin1String("request[0].type") && e.field().startsWith(QStringLiteral("request[0]"))),
                     qPrintable(e.text()));
            // Each refusal must also carry a description text, not only the field.
            QVERIFY(!e.description().isEmpty());
        }
    }

    void uuidForm()
    {
        QVERIFY(webrequests::validUuid(QString::fromLatin1(kUuid)));
        // Upper-case hex is accepted as well as lower-case.
        QVERIFY(webrequests::validUuid(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
        // The same hex digits without hyphens are refused, so the 8-4-4-4-12 grouping is required.
        QVERIFY(!webrequests::validUuid(QStringLiteral("0f8fad5bd9cb469fa16570867728950e")));
        // Text with path separators and dots is refused as a uuid.
        QVERIFY(!webrequests::validUuid(QStringLiteral("../etc/passwd")));
    }
};

QTEST_MAIN(TestWebRequestTasks)
#include "tst_webrequesttasks.moc"
