// The Web Requests protocol through a real socket, on the register emulator and virtual time: the
// vendor's example requests and what a client of the vendor's service expects of each answer,
// checked against the register's own journal.
#include "../exchange/cyclefixture.h"
#include "webclient.h"

#include "sales/salesjournal.h"
#include "webrequests/webrequestsserver.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace zarvel;
using test::WebAnswer;
using test::WebClient;
using test::accepted;

namespace {

// The desk of the fixture serving Web Requests on a free port (the password given as its SHA-256).
quint16 serve(test::CycleFixture &f)
{
    app::Desk &d = *f.desk;
    d.settings.webrequests.enabled = true;
    d.settings.webrequests.port = 0;
    d.settings.webrequests.user = QString::fromLatin1(test::kWebUser);
    d.settings.webrequests.passwordSha256 =
        QString::fromLatin1(QCryptographicHash::hash(test::kWebPassword, QCryptographicHash::Sha256).toHex());
    QString why;
    if (!d.startWebRequests(&why) || !d.webRequestsServer())
        qWarning("%s", qPrintable(why));
    return d.webRequestsServer() ? d.webRequestsServer()->port() : 0;
}

// Polls as a client does until every task is over.
WebAnswer finished(WebClient &c, const QString &uuid)
{
    WebAnswer a;
    for (int i = 0; i < 200; ++i) {
        a = c.get(uuid);
        if (WebClient::over(a))
            return a;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return a;
}

QList<fiscal::EmulatedDocument> documents(test::CycleFixture &f, fiscal::DocumentKind kind)
{
    QList<fiscal::EmulatedDocument> list;
    for (const fiscal::EmulatedDocument &d : f.registerState().journal) {
        if (d.kind == kind && !d.cancelled)
            list.append(d);
    }
    return list;
}

int reports(test::CycleFixture &f, fiscal::Libfptr type)
{
    int n = 0;
    for (const fiscal::EmulatedDocument &d : documents(f, fiscal::DocumentKind::Report))
        n += d.reportType == type ? 1 : 0;
    return n;
}

QJsonObject task(const WebAnswer &a, int i)
{
    return a.results().at(i).toObject();
}

} // namespace

class TestWebRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The vendor's sale of two positions paid in two payments: 201, then ready with the fiscal data
    // of the register's own document.
    void sellWithTwoPositionsAndTwoPayments()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        const WebAnswer added = c.post(uuid, {test::sellTwoByTwo()});
        QVERIFY(accepted(added, 201));
        QCOMPARE(added.body.value("uuid").toString(), uuid);
        QCOMPARE(added.body.value("number").toInt(), 1);
        QCOMPARE(added.body.value("isBlocked").toBool(), false);
        const WebAnswer done = finished(c, uuid);
        QVERIFY2(done.status_(0) == QStringLiteral("ready"), done.raw.constData());
        QCOMPARE(task(done, 0).value("error").toObject().value("code").toInt(), 0);
        const QJsonObject params = task(done, 0).value("result").toObject().value("fiscalParams").toObject();

        const QList<fiscal::EmulatedDocument> receipts = documents(f, fiscal::DocumentKind::Receipt);
        QCOMPARE(receipts.size(), 1);
        const fiscal::EmulatedDocument &r = receipts.first();
        QCOMPARE(r.receiptType, fiscal::Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(r.positions.size(), 2);
        QCOMPARE(r.positions.at(1).name, QStringLiteral("Молоко"));
        QCOMPARE(r.positions.at(1).quantity, fiscal::Amount::fromWhole(2));
        QCOMPARE(r.total, fiscal::Amount::fromUnits(2'055'000));
        // The register takes one payment of a kind: the two card payments are paid as one.
        QCOMPARE(r.payments.size(), 1);
        QCOMPARE(r.payments.first().type, fiscal::Libfptr::LIBFPTR_PT_ELECTRONICALLY);
        QCOMPARE(r.payments.first().sum, fiscal::Amount::fromUnits(2'055'000));
        QCOMPARE(params.value("fiscalDocumentNumber").toInteger(), r.number);
        QCOMPARE(params.value("fiscalDocumentSign").toString(), r.fiscalSign);
        QCOMPARE(params.value("total").toDouble(), 205.5);
        QCOMPARE(params.value("shiftNumber").toInteger(), 1);
        QCOMPARE(params.value("fnNumber").toString(), f.registerState().fnSerial);
        QVERIFY(!params.value("fiscalDocumentDateTime").toString().isEmpty());
        // The sale is in the journal under the request's uuid.
        const std::optional<sales::Sale> sale = f.desk->journal().journal().findKey(QStringLiteral("webrequests"), uuid + QStringLiteral("#0"));
        QVERIFY(sale);
        QCOMPARE(sale->state, sales::SaleState::Done);
    }

    // Each receipt type reaches the register as that type.
    void receiptTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("registerType");
        QTest::newRow("sell") << "sell" << int(fiscal::Libfptr::LIBFPTR_RT_SELL);
        QTest::newRow("sellReturn") << "sellReturn" << int(fiscal::Libfptr::LIBFPTR_RT_SELL_RETURN);
        QTest::newRow("buy") << "buy" << int(fiscal::Libfptr::LIBFPTR_RT_BUY);
        QTest::newRow("buyReturn") << "buyReturn" << int(fiscal::Libfptr::LIBFPTR_RT_BUY_RETURN);
    }
    void receiptTypes()
    {
        QFETCH(QString, type);
        QFETCH(int, registerType);
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo(type)}), 201), "see the answer above");
        QCOMPARE(finished(c, uuid).status_(0), QStringLiteral("ready"));
        const QList<fiscal::EmulatedDocument> receipts = documents(f, fiscal::DocumentKind::Receipt);
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(int(receipts.first().receiptType), registerType);
    }

    // X report, cash in and out, the shift closed: each task on the register in order, each ready.
    void reportsAndCash()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QCOMPARE(c.post(uuid, {test::cashTask(QStringLiteral("cashIn"), 1000), test::simpleTask(QStringLiteral("reportX")),
                               test::cashTask(QStringLiteral("cashOut"), 250.5), test::simpleTask(QStringLiteral("closeShift"))})
                     .status,
                 201);
        const WebAnswer done = finished(c, uuid);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(done.status_(i) == QStringLiteral("ready"), done.raw.constData());
        QCOMPARE(documents(f, fiscal::DocumentKind::CashIncome).size(), 1);
        QCOMPARE(documents(f, fiscal::DocumentKind::CashIncome).first().total, fiscal::Amount::fromWhole(1000));
        QCOMPARE(documents(f, fiscal::DocumentKind::CashOutcome).first().total, fiscal::Amount::fromUnits(2'505'000));
        QCOMPARE(reports(f, fiscal::Libfptr::LIBFPTR_RT_X), 1);
        QCOMPARE(reports(f, fiscal::Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 1);
        const QJsonObject z = task(done, 3).value("result").toObject().value("fiscalParams").toObject();
        QCOMPARE(z.value("fiscalDocumentNumber").toInteger(), documents(f, fiscal::DocumentKind::Report).last().number);
        QVERIFY(!f.registerState().shiftOpen);
    }

    // The shift opened by its task (a fiscal document with its data), then a sale in it; opening an
    // open shift is the register's error.
    void openShiftThenSell()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY(accepted(c.post(uuid, {test::simpleTask(QStringLiteral("openShift")), test::sellTwoByTwo()}), 201));
        const WebAnswer done = finished(c, uuid);
        QVERIFY2(done.status_(0) == QStringLiteral("ready") && done.status_(1) == QStringLiteral("ready"), done.raw.constData());
        const QList<fiscal::EmulatedDocument> openings = documents(f, fiscal::DocumentKind::ShiftOpening);
        QCOMPARE(openings.size(), 1);
        const QJsonObject params = task(done, 0).value("result").toObject().value("fiscalParams").toObject();
        QCOMPARE(params.value("fiscalDocumentNumber").toInteger(), openings.first().number);
        QCOMPARE(params.value("fiscalDocumentSign").toString(), openings.first().fiscalSign);
        QCOMPARE(params.value("shiftNumber").toInteger(), 1);
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).first().shift, 1);

        const QString again = WebClient::newUuid();
        QVERIFY(accepted(c.post(again, {test::simpleTask(QStringLiteral("openShift"))}), 201));
        const WebAnswer refused = finished(c, again);
        QCOMPARE(refused.status_(0), QStringLiteral("error"));
        QVERIFY2(task(refused, 0).value("error").toObject().value("description").toString().contains(QStringLiteral("Смена открыта")),
                 refused.raw.constData());
        QCOMPARE(documents(f, fiscal::DocumentKind::ShiftOpening).size(), 1);
    }

    // After a sale, the copy of the last document and the report of the documents not sent to the
    // operator: each one report of its type on the register, in order, each ready.
    void lastReceiptCopyAndOfdExchangeReport()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY(accepted(c.post(uuid, {test::sellTwoByTwo(), test::simpleTask(QStringLiteral("printLastReceiptCopy")),
                                       test::simpleTask(QStringLiteral("reportOfdExchangeStatus"))}),
                         201));
        const WebAnswer done = finished(c, uuid);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(done.status_(i) == QStringLiteral("ready"), done.raw.constData());
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 1);
        QCOMPARE(reports(f, fiscal::Libfptr::LIBFPTR_RT_LAST_DOCUMENT), 1);
        QCOMPARE(reports(f, fiscal::Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS), 1);
    }

    // continuePrint with nothing waiting for paper: done, no document made.
    void continuePrintWithNothingWaiting()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY(accepted(c.post(uuid, {test::simpleTask(QStringLiteral("continuePrint"))}), 201));
        const WebAnswer done = finished(c, uuid);
        QVERIFY2(done.status_(0) == QStringLiteral("ready"), done.raw.constData());
        QCOMPARE(f.registerState().journal.size(), 0);
    }

    // A task that fails ends its request: the tasks after it are interrupted, never run.
    void failedTaskInterruptsTheRest()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString close = WebClient::newUuid();
        QVERIFY(accepted(c.post(close, {test::sellTwoByTwo(), test::simpleTask(QStringLiteral("closeShift"))}), 201));
        const WebAnswer closed = finished(c, close);
        QVERIFY2(closed.status_(1) == QStringLiteral("ready"), closed.raw.constData());
        // A second Z on a closed shift is refused by the register.
        const QString uuid = WebClient::newUuid();
        QVERIFY(accepted(c.post(uuid, {test::simpleTask(QStringLiteral("closeShift")), test::sellTwoByTwo()}), 201));
        const WebAnswer done = finished(c, uuid);
        QCOMPARE(done.status_(0), QStringLiteral("error"));
        QVERIFY(!task(done, 0).value("error").toObject().value("description").toString().isEmpty());
        QVERIFY(task(done, 0).value("error").toObject().value("code").toInt() != 0);
        QCOMPARE(done.status_(1), QStringLiteral("interrupted"));
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 1);
        QCOMPARE(f.desk->journal().journal().findKey(QStringLiteral("webrequests"), uuid + QStringLiteral("#1")), std::nullopt);
    }

    // What the program cannot read or do is refused with 420 naming it; nothing is taken.
    void badTasksRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("named");
        const auto with = [](const std::function<void(QJsonObject &)> &change) {
            QJsonObject t = test::sellTwoByTwo();
            change(t);
            return QJsonDocument(QJsonObject{{"uuid", "8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001"}, {"request", QJsonArray{t}}})
                .toJson(QJsonDocument::Compact);
        };
        QTest::newRow("unknown task") << QByteArray("{\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001\",\"request\":[{\"type\":\"setDateTime\"}]}")
                                      << "request[0].type";
        QTest::newRow("marking check task")
            << QByteArray("{\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001\",\"request\":[{\"type\":\"beginMarkingCodeValidation\"}]}")
            << "request[0].type";
        QTest::newRow("no uuid") << QByteArray("{\"request\":[{\"type\":\"reportX\"}]}") << "uuid";
        QTest::newRow("bad uuid") << QByteArray("{\"uuid\":\"12\",\"request\":[{\"type\":\"reportX\"}]}") << "uuid";
        QTest::newRow("empty request") << QByteArray("{\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001\",\"request\":[]}") << "request";
        QTest::newRow("not json") << QByteArray("{\"uuid\":") << "JSON";
        QTest::newRow("tax type") << with([](QJsonObject &t) {
            QJsonArray items = t["items"].toArray();
            QJsonObject p = items[1].toObject();
            p["tax"] = QJsonObject{{"type", "vat18"}};
            items[1] = p;
            t["items"] = items;
        }) << "request[0].items[1].tax.type";
        QTest::newRow("amount below price x quantity") << with([](QJsonObject &t) {
            QJsonArray items = t["items"].toArray();
            QJsonObject p = items[1].toObject();
            p["amount"] = 150;
            items[1] = p;
            t["items"] = items;
        }) << "request[0].items[1].amount";
        QTest::newRow("total") << with([](QJsonObject &t) { t["total"] = 205; }) << "request[0].total";
        QTest::newRow("cash and card") << with([](QJsonObject &t) {
            t["payments"] = QJsonArray{QJsonObject{{"type", "cash"}, {"sum", 100}}, QJsonObject{{"type", "electronically"}, {"sum", 105.5}}};
        }) << "request[0].payments[1].type";
        QTest::newRow("credit payment") << with([](QJsonObject &t) {
            t["payments"] = QJsonArray{QJsonObject{{"type", "credit"}, {"sum", 205.5}}};
        }) << "request[0].payments[0].type";
        QTest::newRow("payments short") << with([](QJsonObject &t) {
            t["payments"] = QJsonArray{QJsonObject{{"type", "cash"}, {"sum", 5}}};
        }) << "request[0]";
        QTest::newRow("unknown field") << with([](QJsonObject &t) { t["agentInfo"] = QJsonObject{}; }) << "request[0].agentInfo";
        QTest::newRow("two payment methods") << with([](QJsonObject &t) {
            QJsonArray items = t["items"].toArray();
            QJsonObject p = items[1].toObject();
            p["paymentMethod"] = "advance";
            items[1] = p;
            t["items"] = items;
        }) << "request[0].items[1].paymentMethod";
        QTest::newRow("phone") << with([](QJsonObject &t) { t["clientInfo"] = QJsonObject{{"emailOrPhone", "+79990000000"}}; })
                               << "request[0].clientInfo.emailOrPhone";
        QTest::newRow("remote callback")
            << QByteArray("{\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001\",\"request\":[{\"type\":\"reportX\"}],"
                          "\"callbacks\":{\"resultUrl\":\"http://shop.example/result\"}}")
            << "callbacks.resultUrl";
        QTest::newRow("key twice") << QByteArray("{\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001\",\"uuid\":\"8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d002\",\"request\":[{\"type\":\"reportX\"}]}")
                                   << "uuid";
    }
    void badTasksRefused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, named);
        test::CycleFixture f;
        WebClient c(serve(f));
        const WebAnswer a = c.call("POST", QStringLiteral("/api/v2/requests"), body);
        QCOMPARE(a.status, 420);
        const QString description = a.body.value("error").toObject().value("description").toString();
        QVERIFY2(description.startsWith(named) || description.contains(named), qPrintable(description));
        QCOMPARE(c.get(QStringLiteral("8f1c7c36-5fd2-4b38-9d0c-3a3ae1a5d001")).status, 404);
        QCOMPARE(f.desk->journal().journal().webRequestCounts().unfinished, 0);
        QCOMPARE(f.desk->journal().journal().all().size(), 0);
    }

    // A uuid is taken once: the same uuid again is 409, also after a restart; one receipt.
    void repeatedUuidIsRefused()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo()}), 201), "see the answer above");
        const WebAnswer again = c.post(uuid, {test::sellTwoByTwo()});
        QCOMPARE(again.status, 409);
        QVERIFY(again.body.value("error").toObject().value("description").toString().contains(uuid));
        QCOMPARE(finished(c, uuid).status_(0), QStringLiteral("ready"));
        f.restart();
        c.setPort(serve(f));
        QVERIFY2(accepted(c.post(uuid, {test::simpleTask(QStringLiteral("reportX"))}), 409), "see the answer above");
        QCOMPARE(finished(c, uuid).status_(0), QStringLiteral("ready"));
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 1);
    }

    // A request while the register is off line: taken (201), in progress while the queue waits
    // for the link (the queue's status says why), printed once when the register is back.
    void offlineThenBack()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo()}), 201), "see the answer above");
        QTRY_VERIFY(c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus")).body.value("isBlocked").toBool());
        const WebAnswer queue = c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus"));
        QCOMPARE(queue.body.value("blockReason").toString(), QStringLiteral("connectionError"));
        QCOMPARE(queue.body.value("blockedUUID").toString(), uuid);
        QCOMPARE(queue.body.value("number").toInt(), 1);
        const QString waiting = c.get(uuid).status_(0);
        QVERIFY2(waiting == QStringLiteral("inProgress") || waiting == QStringLiteral("blocked"), qPrintable(waiting));
        // A second request waits behind the first, and may be taken off before it starts.
        const QString second = WebClient::newUuid();
        const WebAnswer added = c.post(second, {test::sellTwoByTwo()});
        QCOMPARE(added.status, 201);
        QCOMPARE(added.body.value("number").toInt(), 2);
        QCOMPARE(added.body.value("isBlocked").toBool(), true);
        QCOMPARE(added.body.value("blockedUUID").toString(), uuid);
        QCOMPARE(c.get(second).status_(0), QStringLiteral("wait"));
        QCOMPARE(c.call("DELETE", QStringLiteral("/api/v2/requests/") + second).status, 200);
        QCOMPARE(c.get(second).status_(0), QStringLiteral("canceled"));
        QCOMPARE(c.call("DELETE", QStringLiteral("/api/v2/requests/") + uuid).status, 409);
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 0);

        f.setFaults(fiscal::EmulatorFaults());
        f.scheduler.advance(120'000); // the queue's next try
        const WebAnswer done = finished(c, uuid);
        QCOMPARE(done.status_(0), QStringLiteral("ready"));
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 1);
        QCOMPARE(c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus")).body.value("isBlocked").toBool(), false);
        QCOMPARE(c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus")).body.value("canceled").toInt(), 1);
    }

    // A program stopped with a request taken and not printed: the next run prints it once and
    // answers the same uuid.
    void restartKeepsTheRequest()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo(), test::simpleTask(QStringLiteral("reportX"))}), 201), "see the answer above");
        f.setFaults(fiscal::EmulatorFaults());
        f.restart();
        c.setPort(serve(f));
        const WebAnswer done = finished(c, uuid);
        QVERIFY2(done.status_(0) == QStringLiteral("ready") && done.status_(1) == QStringLiteral("ready"), done.raw.constData());
        QCOMPARE(documents(f, fiscal::DocumentKind::Receipt).size(), 1);
        QCOMPARE(reports(f, fiscal::Libfptr::LIBFPTR_RT_X), 1);
    }

    // Basic authentication on every path; the vendor's code 505 in the body.
    void authenticationRequired_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("send");
        QTest::newRow("none") << QByteArray() << QByteArray() << false;
        QTest::newRow("wrong password") << test::kWebUser << QByteArray("s3cret-pasS") << true;
        QTest::newRow("wrong user") << QByteArray("shop2") << test::kWebPassword << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << true;
    }
    void authenticationRequired()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(bool, send);
        test::CycleFixture f;
        WebClient c(serve(f), user, password);
        for (const QString &path : {QStringLiteral("/api/v2/getRequestsQueueStatus"), QStringLiteral("/api/v2/serverInfo")}) {
            const WebAnswer a = c.call("GET", path, QByteArray(), send);
            QCOMPARE(a.status, 401);
            QCOMPARE(a.body.value("error").toObject().value("code").toInt(), 505);
        }
        QVERIFY2(accepted(c.post(WebClient::newUuid(), {test::sellTwoByTwo()}), 401), "see the answer above");
        QCOMPARE(f.desk->journal().journal().all().size(), 0);
        for (const QString &line : f.desk->protocols().mmo2())
            QVERIFY(!line.contains(QString::fromLatin1(test::kWebPassword)));
    }

    // The status operations answer from the register.
    void statusOperations()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        const QString uuid = WebClient::newUuid();
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo()}), 201), "see the answer above");
        QCOMPARE(finished(c, uuid).status_(0), QStringLiteral("ready"));
        const QJsonObject device = c.call("POST", QStringLiteral("/api/v2/operations/queryDeviceStatus")).body.value("deviceStatus").toObject();
        QCOMPARE(device.value("shift").toString(), QStringLiteral("opened"));
        QCOMPARE(device.value("paperPresent").toBool(), true);
        const QJsonObject shift = c.call("POST", QStringLiteral("/api/v2/operations/queryShiftStatus")).body.value("shiftStatus").toObject();
        QCOMPARE(shift.value("state").toString(), QStringLiteral("opened"));
        QCOMPARE(shift.value("number").toInteger(), f.registerState().shiftNumber);
        const QJsonObject ofd = c.call("POST", QStringLiteral("/api/v2/operations/queryOfdExchangeStatus")).body.value("status").toObject();
        QVERIFY(ofd.value("notSentCount").toInteger() >= 1);
        const QJsonObject fn = c.call("POST", QStringLiteral("/api/v2/operations/queryFnInfo")).body.value("fnInfo").toObject();
        QCOMPARE(fn.value("serial").toString(), f.registerState().fnSerial);
        const WebAnswer info = c.call("GET", QStringLiteral("/api/v2/serverInfo"));
        QCOMPARE(info.status, 200);
        QVERIFY(!info.body.value("currentDateTime").toString().isEmpty());
        QCOMPARE(c.call("POST", QStringLiteral("/api/v2/operations/queryNothing")).status, 404);
        QCOMPARE(c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus?deviceID=second")).status, 404);
        QCOMPARE(c.call("GET", QStringLiteral("/api/v2/getRequestsQueueStatus?deviceID=default")).status, 200);
    }

    // The result is posted to a local address the client named, tried again until it is taken.
    void resultPostedToTheCallback()
    {
        test::CycleFixture f;
        WebClient c(serve(f));
        QTcpServer shop;
        QVERIFY(shop.listen(QHostAddress::LocalHost, 0));
        QList<QByteArray> received;
        int refusals = 1; // the first post is answered 500
        connect(&shop, &QTcpServer::newConnection, &shop, [&] {
            QTcpSocket *s = shop.nextPendingConnection();
            auto in = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [&, s, in] {
                *in += s->readAll();
                const qsizetype end = in->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const qsizetype at = in->toLower().indexOf("content-length:");
                const int length = in->mid(at + 15, in->indexOf("\r\n", at) - at - 15).trimmed().toInt();
                if (in->size() < end + 4 + length)
                    return;
                received.append(in->mid(end + 4, length));
                s->write(refusals-- > 0 ? "HTTP/1.1 500 No\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                        : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        });
        const QString uuid = WebClient::newUuid();
        const QJsonObject callbacks{{"resultUrl", QStringLiteral("http://127.0.0.1:%1/result").arg(shop.serverPort())}};
        QVERIFY2(accepted(c.post(uuid, {test::sellTwoByTwo()}, QJsonObject{{"callbacks", callbacks}}), 201), "see the answer above");
        QCOMPARE(finished(c, uuid).status_(0), QStringLiteral("ready"));
        QTRY_COMPARE(received.size(), 1);
        // The refusal read by the program (its pause begins then), then the pause passes.
        QTRY_VERIFY(f.desk->protocols().mmo2().join(QLatin1Char('\n')).contains(QStringLiteral("не доставлен")));
        f.scheduler.advance(1500);
        QTRY_COMPARE(received.size(), 2);
        const QJsonObject posted = QJsonDocument::fromJson(received.last()).object();
        QCOMPARE(posted.value("uuid").toString(), uuid);
        QCOMPARE(posted.value("results").toArray().first().toObject().value("status").toString(), QStringLiteral("ready"));
        QTRY_COMPARE(f.desk->journal().journal().webRequest(uuid)->callbackState, sales::WebCallbackState::Sent);
        f.scheduler.advance(60'000);
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 2);
    }
};

QTEST_MAIN(TestWebRequests)
#include "tst_webrequests.moc"
