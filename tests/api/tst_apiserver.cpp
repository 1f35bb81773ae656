// The local API through a real socket, on the register emulator and virtual time: every endpoint,
// the idempotency key across a restart of the server, and bad input of every kind.
#include "../exchange/cyclefixture.h"

#include "api/apiserver.h"
#include "sales/salesjournal.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QtTest>

using namespace zarvel;

namespace {

// Shared secret given to every server the tests start and sent as the default bearer token; the
// "wrong token" row and the token-hash test build their near-misses from it.
const QByteArray kToken = "t0ken-for-tests";

// One finished HTTP reply as the tests read it: the numeric status and the body parsed as a JSON
// object.
struct Answer {
    // Stays 0 when the reply carries no HTTP status, for example when no server answered or the
    // wait ran out.
    int status = 0;
    // Left as an empty object when the body is not a JSON object, so `value()` lookups on it give
    // undefined values and the checks on them fail.
    QJsonObject body;
};

// Default body for `Client::post`: one item of 45.5 with the cash written with a comma ("45,5")
// and the price with a dot, so one body covers both spellings; the server echoes the total back as
// "45.5".
const QByteArray kBread =
    R"({"department":1,"payment_type":0,"receipt_type":"1 - Чек прихода","payment_method":4,"cash":"45,5",
        "items":[{"name":"Хлеб","quantity":1,"price":"45.5","payment_object":1,"vat":"6 - Не облагается"}]})";

// Minimal HTTP client bound to one port of the local API. `send` starts a request without waiting
// for it, `finish` blocks until its reply is in, and `call` and `post` chain the two.
class Client {
public:
    // The port comes from `serve`, which yields 0 when the server did not start; requests then
    // fail and the status checks catch it.
    explicit Client(quint16 port) : m_port(port) {}
    // Needed after `CycleFixture::restart`, because the new server listens on a new free port.
    void setPort(quint16 port) { m_port = port; }
    // Every request is sent as JSON to the loopback address. The default header list holds only
    // the bearer token, and a list passed in replaces it entirely, so a caller can leave the token
    // out.
    QNetworkReply *send(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                        const QList<std::pair<QByteArray, QByteArray>> &headers = {{"Authorization", "Bearer " + kToken}})
    {
        // `path` may carry a query string such as `?wait=30`, since it is appended to the URL text
        // as it stands.
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Raw headers are set one by one; a header absent from the list is simply never sent,
        // which is how the tests make requests without a token or a key.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        // `sendCustomRequest` is used so that any verb can be sent, including DELETE against a
        // POST-only path.
        return m_nam.sendCustomRequest(request, method, body);
    }
    // Turns a reply into an `Answer` and schedules the reply's deletion, so each reply must go
    // through here exactly once.
    static Answer finish(QNetworkReply *reply)
    {
        // A reply already finished would never emit `finished` again, so the spy is only set up
        // while it is still running.
        if (!reply->isFinished()) {
            // The spy runs the event loop while it waits, so the server in the same process can
            // serve the request meanwhile.
            QSignalSpy spy(reply, &QNetworkReply::finished);
            // Twenty seconds of wall time caps a hung request; on timeout the reply is read as it
            // stands and the status usually comes out as 0.
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = QJsonDocument::fromJson(reply->readAll()).object();
        // `deleteLater` rather than `delete`: the reply may still be in the middle of emitting
        // signals.
        reply->deleteLater();
        return a;
    }
    // Blocking request: `send` followed at once by `finish`.
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                const QList<std::pair<QByteArray, QByteArray>> &headers = {{"Authorization", "Bearer " + kToken}})
    {
        return finish(send(method, path, body, headers));
    }
    // POST of a receipt under an idempotency key. The header list is given in full because passing
    // a key replaces the default token-only list.
    Answer post(const QByteArray &key, const QByteArray &body = kBread)
    {
        return call("POST", QStringLiteral("/v1/receipts"), body,
                    {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", key}});
    }

private:
    // Only used when building the next URL, so `setPort` affects requests sent afterwards only.
    quint16 m_port;
    // One access manager per client, so its connections are reused across the client's calls.
    QNetworkAccessManager m_nam;
};

// The desk of the fixture serving the API on a free port.
quint16 serve(test::CycleFixture &f)
{
    // Settings are changed on the fixture's desk in place, before `startApi` reads them.
    app::Desk &d = *f.desk;
    d.settings.api.enabled = true;
    // Port 0 lets the system pick a free port; the real one is read back from the running server
    // below.
    d.settings.api.port = 0;
    d.settings.api.token = QString::fromLatin1(kToken);
    QString why;
    // A failed start is only warned about, not fatal here; the caller then gets port 0 and its
    // first request fails.
    if (!d.startApi(&why) || !d.apiServer())
        qWarning("%s", qPrintable(why));
    // The port comes from the server object because the settings still hold 0.
    return d.apiServer() ? d.apiServer()->port() : 0;
}

// Counts printed item names, so it equals the number of receipts only while each receipt has one
// item, as `kBread` does.
int receiptsOnRegister(test::CycleFixture &f)
{
    return int(f.printedNames().size());
}

// The reports of `type` on the register's journal (as the register made them, not as told).
int reportsOnRegister(test::CycleFixture &f, fiscal::Libfptr type)
{
    // Walks the emulator's own journal, so a report counts only if the register actually printed
    // it, whatever the desk believes.
    int count = 0;
    for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
        if (doc.kind == fiscal::DocumentKind::Report && doc.reportType == type)
            ++count;
    }
    return count;
}

// Report request with no body under the given key; `which` is the last path segment, "x" or "z".
Answer postReport(Client &c, const QString &which, const QByteArray &key)
{
    return c.call("POST", QStringLiteral("/v1/reports/") + which, QByteArray(),
                  {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", key}});
}

} // namespace

// End-to-end tests of the local API: each test builds its own `CycleFixture`, starts the server on
// a free port and talks to it over real HTTP. Results are checked on three sides: the HTTP answer,
// the desk's sales journal and the emulated register's own journal.
class TestApiServer : public QObject {
    Q_OBJECT

private slots:
    // Test mode moves the standard writable locations into test directories, so nothing from the
    // tests lands in the user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A receipt sent by a selling program is printed, and the caller gets its document number and
    // fiscal sign back by waiting for it.
    void receiptPrintedAndAnswered()
    {
        // A fresh fixture per test keeps journals, register state and keys from leaking between
        // tests.
        test::CycleFixture f;
        Client c(serve(f));
        // 202 means accepted for printing, not yet printed; the number and the fiscal sign come
        // only from the later GET.
        const Answer accepted = c.post("order-1");
        QCOMPARE(accepted.status, 202);
        QCOMPARE(accepted.body.value("source").toString(), QStringLiteral("api"));
        QCOMPARE(accepted.body.value("key").toString(), QStringLiteral("order-1"));
        QCOMPARE(accepted.body.value("total").toString(), QStringLiteral("45.5")); // kept and told with "."
        // The id in the accepted answer is the handle used to follow the sale afterwards.
        const qint64 id = accepted.body.value("id").toInteger();
        // `wait=30` holds the request until the sale reaches a final state or 30 seconds of
        // virtual time pass, so no polling loop is needed.
        const Answer done = c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(id));
        QCOMPARE(done.status, 200);
        QCOMPARE(done.body.value("state").toString(), QStringLiteral("done"));
        QVERIFY(done.body.value("document_number").toInteger() > 0);
        QVERIFY(!done.body.value("fiscal_sign").toString().isEmpty());
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});

        // List filters: one done sale, no failed ones, and the sale's own day found with the ISO
        // day format.
        const Answer list = c.call("GET", QStringLiteral("/v1/receipts?state=done"));
        QCOMPARE(list.status, 200);
        QCOMPARE(list.body.value("receipts").toArray().size(), 1);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts?state=failed")).body.value("receipts").toArray().size(), 0);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts?day=2021-03-15")).body.value("receipts").toArray().size(), 1);
        // Only the ISO day format is accepted; the dotted day-first form is refused with 400
        // instead of being read some other way.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts?day=15.03.2021")).status, 400);
        // An unknown id (404) and an unknown path (404) are kept apart from a known path used with
        // the wrong verb (405).
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/999")).status, 404);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/nothing")).status, 404);
        QCOMPARE(c.call("DELETE", QStringLiteral("/v1/receipts/1")).status, 405);

        // Register status: connected, shift opened by the sale, nothing waiting, first shift.
        const Answer reg = c.call("GET", QStringLiteral("/v1/register"));
        QCOMPARE(reg.status, 200);
        QCOMPARE(reg.body.value("connected").toBool(), true);
        QCOMPARE(reg.body.value("shift_state").toString(), QStringLiteral("opened"));
        QCOMPARE(reg.body.value("waiting_sales").toInt(), 0);
        QCOMPARE(reg.body.value("shift_number").toInteger(), 1);
        // `unsent` must count the printed receipt at least, because the emulator never sends
        // documents on by itself.
        QVERIFY(reg.body.value("unsent").toInteger() >= 1); // the emulator sends nothing by itself
        // The register's last document must be the receipt just printed.
        QCOMPARE(reg.body.value("last_document").toObject().value("document_number").toInteger(),
                 done.body.value("document_number").toInteger());
        // Every request is in the operations protocol with its key; the token never is.
        QVERIFY(f.log().contains(QStringLiteral("API POST /v1/receipts ключ order-1: 202 продажа %1").arg(id)));
        // The token must appear in no line of this protocol.
        for (const QString &line : f.desk->protocols().mmo2())
            QVERIFY(!line.contains(QString::fromLatin1(kToken)));
    }

    // A selling program says how a marked good's quantity is counted: a weighed cheese in
    // kilograms, half a package of curds; the register is told so.
    void markedMeasuresReachTheRegister()
    {
        // Worked sum: 0.75 × 800 = 600 for the cheese and 0.5 × 60 = 30 for the curds, 630 in all,
        // matching the cash sent.
        test::CycleFixture f;
        Client c(serve(f));
        const QByteArray body = R"({"department":1,"payment_type":0,"receipt_type":"1 - Чек прихода",
            "payment_method":4,"cash":"630","items":[
            {"name":"Сыр","quantity":"0.75","price":800,"payment_object":1,"vat":6,
             "marking":"0104601234567893215Chs\u001d91EE07\u001d92tail","marking_measure":"kg"},
            {"name":"Творожок","quantity":"0.5","price":60,"payment_object":1,"vat":6,
             "marking":"0104601234567893215Crd\u001d91EE07\u001d92tail","marking_measure":"1/2"}]})";
        // The body is passed explicitly, replacing `kBread`.
        const Answer accepted = c.post("cheese-1", body);
        QCOMPARE(accepted.status, 202);
        const qint64 id = accepted.body.value("id").toInteger();
        const Answer done = c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(id));
        // The answer body is printed on failure, so the reason a sale did not finish shows up in
        // the test log.
        QVERIFY2(done.body.value("state").toString() == QStringLiteral("done"),
                 qPrintable(QJsonDocument(done.body).toJson()));
        // The last document in the emulator's journal is this receipt, because nothing else was
        // printed in this fixture.
        const fiscal::EmulatedDocument receipt = f.registerState().journal.constLast();
        QCOMPARE(receipt.positions.size(), 2);
        // A "kg" measure reaches the register as the kilogram unit together with the marking
        // status checked next.
        QCOMPARE(receipt.positions.at(0).measurementUnit.value_or(-1), int(fiscal::LIBFPTR_IU_KILOGRAM));
        QCOMPARE(receipt.positions.at(0).markingStatus.value_or(-1), int(fiscal::LIBFPTR_MES_DRY_FOR_SALE));
        // A fractional measure such as "1/2" keeps the piece unit and passes the fraction text
        // through unchanged.
        QCOMPARE(receipt.positions.at(1).measurementUnit.value_or(-1), int(fiscal::LIBFPTR_IU_PIECE));
        QCOMPARE(receipt.positions.at(1).markingFraction.value_or(QString()), QStringLiteral("1/2"));
    }

    // The same key again is the same sale, also after the server was restarted; another receipt
    // under that key is refused. The register has one receipt.
    void sameKeyIsOneReceiptAcrossRestart()
    {
        // The key has to survive the server and the desk being rebuilt, so it is stored with the
        // sale, not only in memory.
        test::CycleFixture f;
        Client c(serve(f));
        const Answer first = c.post("order-7");
        QCOMPARE(first.status, 202);
        // A second POST under the same key answers 200, not 202, with the first id and `replayed`
        // set, and prints nothing new.
        const Answer again = c.post("order-7");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body.value("id"), first.body.value("id"));
        QCOMPARE(again.body.value("replayed").toBool(), true);

        // `restart` rebuilds the desk on the same data, so the new server starts on another free
        // port and the client follows it.
        f.restart();
        c.setPort(serve(f));
        // The same receipt spelt otherwise (numbers for texts, "." for ",") is the same body.
        const QByteArray respelt =
            R"({"department":"1","payment_type":"0 - Наличными","receipt_type":1,"payment_method":"4","cash":45.5,
                "items":[{"name":"Хлеб","quantity":"1","price":45.5,"payment_object":"1 - Товар","vat":6}]})";
        // Texts such as "1 - Товар" and number strings compare equal to the bare numbers, so the
        // stored body and this one match after both are normalized.
        const Answer afterRestart = c.post("order-7", respelt);
        QCOMPARE(afterRestart.status, 200);
        QCOMPARE(afterRestart.body.value("id"), first.body.value("id"));
        // Only the price changes, to 46; the cash "45,5" is spelled with a comma and is untouched,
        // so the body now really differs from the stored one.
        const QByteArray other = QByteArray(kBread).replace("45.5", "46");
        const Answer conflict = c.post("order-7", other);
        QCOMPARE(conflict.status, 409);
        QCOMPARE(conflict.body.value("error").toString(), QStringLiteral("idempotency_conflict"));
        // The conflict must not disturb the original sale, which still finishes.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(first.body.value("id").toInteger()))
                     .body.value("state")
                     .toString(),
                 QStringLiteral("done"));
        // One receipt on the register and one sale in the journal after four POSTs under the same
        // key.
        QCOMPARE(receiptsOnRegister(f), 1);
        QCOMPARE(f.sales().size(), 1);
    }

    // Each row gives a request and the exact error code and field expected; an empty field means
    // the answer names none.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("field");
        const QByteArray bearer = "Bearer " + kToken;
        // Builds a single-item receipt with the closing braces left open, so `fields` is inserted
        // inside the item; an empty argument yields a valid item.
        const auto item = [](const QByteArray &fields) -> QByteArray {
            return QByteArray(R"({"items":[{"name":"Хлеб","quantity":1,"price":10,"payment_object":1,"vat":6)") + fields +
                   QByteArray("}]}");
        };
        QTest::newRow("malformed json") << QByteArray("{\"items\": [") << QByteArray("k") << bearer << 400 << "bad_json" << "";
        QTest::newRow("not an object") << QByteArray("[1,2]") << QByteArray("k") << bearer << 400 << "bad_json" << "";
        // The new price is appended and the old one removed, so "price" occurs once; a repeated
        // key would be reported as `duplicate_key` instead.
        QTest::newRow("price a word") << item(R"(,"price":"abc")").replace(R"("price":10,)", "") << QByteArray("k")
                                      << bearer << 400 << "bad_field" << "items[0].price";
        QTest::newRow("quantity an object") << item("").replace(R"("quantity":1)", R"("quantity":{})") << QByteArray("k")
                                            << bearer << 400 << "bad_field" << "items[0].quantity";
        QTest::newRow("negative price") << item("").replace(R"("price":10)", R"("price":-1)") << QByteArray("k") << bearer
                                        << 400 << "bad_field" << "items[0].price";
        QTest::newRow("items not an array") << QByteArray(R"({"items":{}})") << QByteArray("k") << bearer << 400
                                            << "bad_field" << "items";
        QTest::newRow("unknown field") << QByteArray(R"({"discount":5,"items":[]})") << QByteArray("k") << bearer << 400
                                       << "unknown_field" << "discount";
        QTest::newRow("unknown item field") << item(R"(,"colour":"red")") << QByteArray("k") << bearer << 400
                                            << "unknown_field" << "items[0].colour";
        // An unknown VAT number is a field error, while the VAT text in the next row is refused
        // with no field named.
        QTest::newRow("no such vat number") << item("").replace(R"("vat":6)", R"("vat":99)") << QByteArray("k") << bearer
                                            << 400 << "bad_field" << "items[0].vat";
        QTest::newRow("vat text not in the list") << item("").replace(R"("vat":6)", R"("vat":"20%")") << QByteArray("k")
                                                  << bearer << 400 << "refused" << "";
        // Names carrying the separator or a line break are refused; "\\n" in the C++ text is the
        // JSON escape for a newline.
        QTest::newRow("separator in a name") << item("").replace("Хлеб", "Хлеб;2") << QByteArray("k") << bearer << 400
                                             << "bad_field" << "items[0].name";
        QTest::newRow("line break in a name") << item("").replace("Хлеб", "Хлеб\\n2") << QByteArray("k") << bearer << 400
                                              << "bad_field" << "items[0].name";
        // A marking measure must be "kg" or a part, and it is refused when no marking is given at
        // all.
        QTest::newRow("marking measure neither kg nor a part")
            << item(R"(,"marking":"010460123456789321AbC","marking_measure":"g")") << QByteArray("k") << bearer << 400
            << "bad_field" << "items[0].marking_measure";
        QTest::newRow("marking measure without a marking")
            << item(R"(,"marking_measure":"kg")") << QByteArray("k") << bearer << 400 << "bad_field"
            << "items[0].marking_measure";
        // An empty key or authorization value in a row means that header is left out entirely, not
        // sent empty.
        QTest::newRow("missing key") << item("") << QByteArray() << bearer << 400 << "missing_idempotency_key" << "";
        QTest::newRow("no token") << item("") << QByteArray("k") << QByteArray() << 401 << "unauthorized" << "";
        // The token differs from `kToken` only by its last missing character, so a prefix of the
        // real token does not pass.
        QTest::newRow("wrong token") << item("") << QByteArray("k") << QByteArray("Bearer t0ken-for-test") << 401
                                     << "unauthorized" << "";
        QByteArray big = item("");
        // The name alone is `kMaxBody` bytes long, so the whole body exceeds the limit by the rest
        // of the JSON and must get 413.
        big.replace("Хлеб", QByteArray(int(api::ApiServer::kMaxBody), 'x'));
        QTest::newRow("over 1 MB") << big << QByteArray("k") << bearer << 413 << "too_large" << "";
    }
    // Nothing of a refused request is recorded or printed.
    void badInput()
    {
        // Shared check for every `badInput_data` row: exact status, error code and field, and a
        // non-empty detail.
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, field);
        test::CycleFixture f;
        Client c(serve(f));
        // The header list is built from scratch, so rows that leave out the token or the key
        // really send no such header.
        QList<std::pair<QByteArray, QByteArray>> headers;
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        if (!key.isEmpty())
            headers.append({"Idempotency-Key", key});
        const Answer a = c.call("POST", QStringLiteral("/v1/receipts"), body, headers);
        QCOMPARE(a.status, status);
        QCOMPARE(a.body.value("error").toString(), error);
        // Every refusal explains itself in `detail`, whatever the error code.
        QVERIFY(!a.body.value("detail").toString().isEmpty());
        QCOMPARE(a.body.value("field").toString(), field);
        // A refused request leaves no sale in the journal and nothing on the register.
        QVERIFY(f.sales().isEmpty());
        QCOMPARE(receiptsOnRegister(f), 0);
    }

    // A correction receipt at the new rates and a cash movement each way: accepted, printed once,
    // answered by number (the correction) or as done (cash); the same key again is the same sale,
    // another document under it is refused.
    void correctionsAndCash()
    {
        // Corrections and cash movements go through the same sale queue as receipts and are
        // followed by the same GET on `/v1/receipts/{id}`.
        test::CycleFixture f;
        Client c(serve(f));
        // Worked total: 1.5 × 100 = 150 for the first row plus 94 for the second gives 244, the
        // cash sent.
        const QByteArray correction =
            R"({"payment_type":0,"receipt_type":"8 - Чек коррекции возврата прихода","payment_method":4,"cash":"244",
                "correction":{"type":1,"date":"2026-01-15","order_number":"П-17"},
                "items":[{"name":"Хлеб","quantity":"1,5","price":"100","payment_object":1,"vat":"13 - 22%"},
                         {"name":"Молоко","quantity":1,"price":94,"payment_object":1,"vat":14}]})";
        // Keyed POST to any document path with the token; the key is the only thing that varies
        // between calls.
        const auto post = [&](const QString &path, const QByteArray &key, const QByteArray &body) {
            return c.call("POST", path, body, {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", key}});
        };
        const Answer fixed = post(QStringLiteral("/v1/corrections"), "fix-1", correction);
        QCOMPARE(fixed.status, 202);
        QCOMPARE(fixed.body.value("kind").toString(), QStringLiteral("correction"));
        // The sum is written with a comma and comes back normalized: "1000,50" becomes "1000.5".
        const Answer in = post(QStringLiteral("/v1/cash"), "in-1", R"({"type":"in","sum":"1000,50"})");
        QCOMPARE(in.status, 202);
        QCOMPARE(in.body.value("kind").toString(), QStringLiteral("cash_in"));
        QCOMPARE(in.body.value("total").toString(), QStringLiteral("1000.5"));
        const Answer out = post(QStringLiteral("/v1/cash"), "out-1", R"({"type":"out","sum":300})");
        QCOMPARE(out.status, 202);
        // Each accepted document has an id that can be waited on until it is done.
        for (const Answer &a : {fixed, in, out}) {
            const Answer done = c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(a.body.value("id").toInteger()));
            QCOMPARE(done.body.value("state").toString(), QStringLiteral("done"));
        }
        // Spelled otherwise, the same movement under its key: the same sale; another: refused.
        const Answer again = post(QStringLiteral("/v1/cash"), "in-1", R"({"type":"in","sum":1000.5})");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body.value("replayed").toBool(), true);
        QCOMPARE(post(QStringLiteral("/v1/cash"), "in-1", R"({"type":"out","sum":1000.5})").status, 409);
        // Resending the correction under its key replays it instead of printing it twice.
        QCOMPARE(post(QStringLiteral("/v1/corrections"), "fix-1", correction).status, 200);

        // The register's own journal is counted, so a replay that had printed again would show up
        // here as a second document.
        int corrections = 0, incomes = 0, outcomes = 0;
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
            // Only closed receipts that carry correction data are counted as corrections.
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && doc.correction) {
                ++corrections;
                QCOMPARE(doc.receiptType, fiscal::Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION);
                QCOMPARE(doc.correction->type, 1);
                QCOMPARE(doc.correction->orderNumber, QStringLiteral("П-17"));
                QCOMPARE(doc.positions.size(), 2);
                // The VAT text "13 - 22%" and the bare number 14 map to the two rate codes checked
                // here.
                QCOMPARE(doc.positions.at(0).taxType, fiscal::Libfptr::LIBFPTR_TAX_VAT22);
                QCOMPARE(doc.positions.at(1).taxType, fiscal::Libfptr::LIBFPTR_TAX_VAT122);
                QCOMPARE(doc.total.toString(), QStringLiteral("244"));
            }
            // A bool added to an int counts 1 or 0, so each matching movement adds one.
            incomes += doc.kind == fiscal::DocumentKind::CashIncome && doc.total.toString() == QLatin1String("1000.5");
            outcomes += doc.kind == fiscal::DocumentKind::CashOutcome && doc.total.toString() == QLatin1String("300");
        }
        QCOMPARE(corrections, 1);
        QCOMPARE(incomes, 1);
        QCOMPARE(outcomes, 1);
    }

    // Corrections and cash movements refused for their content, and what printing would refuse
    // refused at once (422) instead of a 202 followed by a failed sale: nothing is recorded.
    void documentsRefused_data()
    {
        // Refusals checked before anything is queued: 400 for bad content, 422 for content that
        // parses but could not be printed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("field");
        const QByteArray items =
            R"("items":[{"name":"Хлеб","quantity":1,"price":10,"payment_object":1,"vat":6}])";
        // Builds a correction body with receipt type 7 unless told otherwise; a non-empty basis is
        // inserted with its trailing comma before the items.
        const auto correction = [&](const QByteArray &basis, const QByteArray &type = "7") -> QByteArray {
            return QByteArray("{\"receipt_type\":") + type + ",\"payment_method\":4," +
                   (basis.isEmpty() ? QByteArray() : QByteArray(basis + ",")) + items + "}";
        };
        const QString corrections = QStringLiteral("/v1/corrections");
        const QString cash = QStringLiteral("/v1/cash");
        // A correction needs its basis; a type that depends on an order number needs that number
        // too.
        QTest::newRow("correction without its basis") << corrections << correction("") << 400 << "bad_field" << "correction";
        QTest::newRow("correction by order without the order")
            << corrections << correction(R"("correction":{"type":1,"date":"2026-01-15"})") << 400 << "bad_field"
            << "correction";
        // The date is checked as a real calendar day, and the field is named down to
        // `correction.date`.
        QTest::newRow("correction of a day that does not exist")
            << corrections << correction(R"("correction":{"type":0,"date":"2026-02-30"})") << 400 << "bad_field"
            << "correction.date";
        QTest::newRow("correction of another kind")
            << corrections << correction(R"("correction":{"type":2,"date":"2026-01-15"})") << 400 << "bad_field"
            << "correction.type";
        // A plain receipt type sent to the corrections path is refused, and a correction type sent
        // to the receipts path is refused too.
        QTest::newRow("correction of a receipt type")
            << corrections << correction(R"("correction":{"type":0,"date":"2026-01-15"})", "1") << 400 << "bad_field"
            << "receipt_type";
        QTest::newRow("a correction type sent as a receipt")
            << QStringLiteral("/v1/receipts") << QByteArray("{\"receipt_type\":7,\"payment_method\":4," + items + "}")
            << 400 << "bad_field" << "receipt_type";
        // A zero sum and a sum with a fraction finer than a kopeck both parse, but could not be
        // printed, so they get 422.
        QTest::newRow("cash of nothing") << cash << QByteArray(R"({"type":"in","sum":0})") << 422 << "unprintable" << "sum";
        QTest::newRow("cash finer than a kopeck") << cash << QByteArray(R"({"type":"out","sum":"1,005"})") << 422
                                                  << "unprintable" << "sum";
        QTest::newRow("cash neither in nor out") << cash << QByteArray(R"({"type":"both","sum":5})") << 400 << "bad_field"
                                                 << "type";
        QTest::newRow("cash sum a word") << cash << QByteArray(R"({"type":"in","sum":"five"})") << 400 << "bad_field"
                                         << "sum";
        QTest::newRow("cash sum negative") << cash << QByteArray(R"({"type":"in","sum":-5})") << 400 << "bad_field"
                                           << "sum";
        // A thousands separator is refused; only one decimal separator, dot or comma, is accepted.
        QTest::newRow("cash with a thousands separator") << cash << QByteArray(R"({"type":"in","sum":"1.000,50"})") << 400
                                                         << "bad_field" << "sum";
        // A key given twice in one object is refused rather than having one of its values chosen.
        QTest::newRow("cash sum given twice") << cash << QByteArray(R"({"type":"in","sum":5,"sum":99999})") << 400
                                              << "duplicate_key" << "sum";
        QTest::newRow("cash of something else") << cash << QByteArray(R"({"type":"in","sum":5,"note":"x"})") << 400
                                                << "unknown_field" << "note";
        QTest::newRow("cash not json") << cash << QByteArray("in 5") << 400 << "bad_json" << "";
    }
    void documentsRefused()
    {
        // Shared check for `documentsRefused_data` rows, plus a GET on the same path.
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, field);
        test::CycleFixture f;
        Client c(serve(f));
        // Every row is sent with a valid token and key, so the refusal can only come from the body
        // or the path.
        const Answer a = c.call("POST", path, body, {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", "k"}});
        QCOMPARE(a.status, status);
        QCOMPARE(a.body.value("error").toString(), error);
        QVERIFY(!a.body.value("detail").toString().isEmpty());
        QCOMPARE(a.body.value("field").toString(), field);
        QVERIFY(f.sales().isEmpty());
        // The emulator's journal stays empty: a refused document never reaches the register.
        QCOMPARE(f.registerState().journal.size(), 0);
        // Only the corrections and cash paths are POST-only; GET on `/v1/receipts` is the list
        // endpoint and so is not checked here.
        if (path != QLatin1String("/v1/receipts"))
            QCOMPARE(c.call("GET", path).status, 405);
    }

    // What printing would refuse is refused at accept (422 naming the field): a marking code that
    // is no code on a desk that sells marked goods, in a receipt and in a correction. Nothing is
    // recorded or printed.
    void unprintableRefusedAtAccept_data()
    {
        // The same bad marking code placed in a receipt and in a correction must be refused at
        // accept with the same field.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("field");
        // A marking that is no valid code, on an item with a fractional quantity.
        const QByteArray item = R"("items":[{"name":"Хлеб","quantity":"1,5","price":10,"payment_object":1,"vat":6,"marking":"nocode"}])";
        QTest::newRow("receipt") << QStringLiteral("/v1/receipts")
                                 << QByteArray("{\"receipt_type\":1,\"payment_method\":4,\"payment_type\":0,\"cash\":15," + item + "}")
                                 << QStringLiteral("items[0].marking");
        QTest::newRow("correction")
            << QStringLiteral("/v1/corrections")
            << QByteArray("{\"receipt_type\":7,\"payment_method\":4,\"payment_type\":0,\"cash\":15,"
                          "\"correction\":{\"type\":0,\"date\":\"2026-01-15\"}," +
                          item + "}")
            << QStringLiteral("items[0].marking");
    }
    // Shared check for `unprintableRefusedAtAccept_data` rows: 422 with the field and a non-empty
    // list of problems.
    void unprintableRefusedAtAccept()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, field);
        test::CycleFixture f;
        // Marked goods are switched on for the desk before the server starts, which is what makes
        // the marking checked at accept.
        f.desk->receipt().setChbx_mark(true);
        Client c(serve(f));
        const Answer a = c.call("POST", path, body, {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", "k"}});
        QCOMPARE(a.status, 422);
        QCOMPARE(a.body.value("error").toString(), QStringLiteral("unprintable"));
        QCOMPARE(a.body.value("field").toString(), field);
        // `problems` lists what printing would refuse, alongside the single field that is named.
        QVERIFY(!a.body.value("problems").toArray().isEmpty());
        QVERIFY(f.sales().isEmpty());
        QCOMPARE(f.registerState().journal.size(), 0);
    }

    // The API's amounts are JSON values: they print whatever the window's separator setting
    // ("Р-тель") is, also when it differs from the computer's (it applies to files and pasted rows).
    void amountsPrintWhateverTheSeparatorSetting_data()
    {
        // The system decimal separator and the window setting are varied, including the case with
        // no setting at all.
        QTest::addColumn<QChar>("system");
        QTest::addColumn<QString>("setting");
        QTest::newRow(". system, , setting") << QChar(u'.') << QStringLiteral(",");
        QTest::newRow(", system, . setting") << QChar(u',') << QStringLiteral(".");
        QTest::newRow(". system, no setting") << QChar(u'.') << QString();
    }
    void amountsPrintWhateverTheSeparatorSetting()
    {
        // Whatever the separators, the body must be read the same way and print the same amounts.
        QFETCH(QChar, system);
        QFETCH(QString, setting);
        test::CycleFixture f;
        // The separator is set on the fixture and then `restart` is called, so the desk is rebuilt
        // with it.
        f.separator = system;
        f.restart();
        // The window setting is applied to the rebuilt desk before the server starts.
        f.desk->receipt().setE_delimitter(setting);
        Client c(serve(f));
        // Worked total: quantity "1,5" with a comma times price "10.50" with a dot gives 15.75,
        // equal to the cash sent.
        const QByteArray body = R"({"receipt_type":1,"payment_method":4,"payment_type":0,"cash":"15.75",)"
                                R"("items":[{"name":"Хлеб","quantity":"1,5","price":"10.50","payment_object":1,"vat":6}]})";
        const Answer accepted = c.call("POST", QStringLiteral("/v1/receipts"), body,
                                       {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", "k"}});
        QCOMPARE(accepted.status, 202);
        QCOMPARE(accepted.body.value("total").toString(), QStringLiteral("15.75"));
        const Answer done = c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(accepted.body.value("id").toInteger()));
        QVERIFY2(done.body.value("state").toString() == QLatin1String("done"), QJsonDocument(done.body).toJson().constData());
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        const fiscal::EmulatedDocument receipt = f.registerState().journal.constLast();
        // The register's amounts are in units of 1/10000: 15000 units is 1.5 and 105000 units is
        // 10.50.
        QVERIFY(receipt.positions.first().quantity == fiscal::Amount::fromUnits(15000));
        QVERIFY(receipt.positions.first().price == fiscal::Amount::fromUnits(105000));
    }

    // The settings may hold only the token's SHA-256: the same token is let in, another is not,
    // and a value that is no SHA-256 keeps the API from starting.
    void tokenGivenByItsHash()
    {
        // Only the hash is set here and the plain token is left empty, so a successful start
        // proves the hash alone is enough.
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        d.settings.api.enabled = true;
        d.settings.api.port = 0;
        // The setting holds the lowercase hex of the token's SHA-256.
        d.settings.api.tokenSha256 = QString::fromLatin1(QCryptographicHash::hash(kToken, QCryptographicHash::Sha256).toHex());
        QString why;
        QVERIFY2(d.startApi(&why) && d.apiServer(), qPrintable(why));
        Client c(d.apiServer()->port());
        QCOMPARE(c.call("GET", QStringLiteral("/v1/register")).status, 200);
        // A token with one extra character must not match the hash.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/register"), {}, {{"Authorization", "Bearer " + kToken + "x"}}).status,
                 401);

        // A second fixture checks that a value which is not a SHA-256 stops the start; `why` is
        // reused and must name the setting.
        test::CycleFixture g;
        g.desk->settings.api.enabled = true;
        g.desk->settings.api.port = 0;
        g.desk->settings.api.tokenSha256 = QStringLiteral("not-a-hash");
        QVERIFY(!g.desk->startApi(&why));
        QVERIFY(why.contains(QStringLiteral("token_sha256")));
    }

    // ?wait=S answers when S seconds have passed (virtual time) with the sale as it is.
    void waitEndsAfterItsSeconds()
    {
        // With the emulator offline the sale cannot print, so the wait can only end by running
        // out.
        test::CycleFixture f;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        Client c(serve(f));
        const Answer accepted = c.post("order-9");
        QCOMPARE(accepted.status, 202);
        // Sent without waiting, so the test can check that the request is parked before moving the
        // clock.
        QNetworkReply *waiting = c.send("GET", QStringLiteral("/v1/receipts/%1?wait=5").arg(accepted.body.value("id").toInteger()));
        // `QTRY_COMPARE` runs the event loop until the server holds the request as waiting; moving
        // the clock earlier could run ahead of it.
        QTRY_COMPARE(f.desk->apiServer()->waitingRequests(), 1);
        QVERIFY(!waiting->isFinished());
        // Six seconds of virtual time passes the five-second wait, so the server answers on its
        // own.
        f.scheduler.advance(6000);
        // A wait that runs out still answers 200, with the sale in its current state and the
        // reason it has not printed yet.
        const Answer a = Client::finish(waiting);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body.value("state").toString(), QStringLiteral("loaded"));
        QVERIFY(!a.body.value("reason").toString().isEmpty());
        // The sale is still queued after the wait ends.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/register")).body.value("waiting_sales").toInt(), 1);
    }

    // X and Z reports are printed by the queue and answered with their outcome.
    void reports()
    {
        // Reports sent without an idempotency key are printed directly and answered with their
        // outcome.
        test::CycleFixture f;
        Client c(serve(f));
        QCOMPARE(c.post("order-1").status, 202);
        // The first sale in a fresh journal has id 1, which the GET relies on.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/1?wait=30")).body.value("state").toString(), QStringLiteral("done"));
        const Answer x = c.call("POST", QStringLiteral("/v1/reports/x"));
        QCOMPARE(x.status, 200);
        QCOMPARE(x.body.value("ok").toBool(), true);
        const Answer z = c.call("POST", QStringLiteral("/v1/reports/z"));
        QCOMPARE(z.status, 200);
        // The Z report's number is above 1 because the receipt printed before it.
        QVERIFY(z.body.value("document_number").toInteger() > 1);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/register")).body.value("shift_state").toString(), QStringLiteral("closed"));
        // A Z report on a shift already closed is refused with 409 `report_refused`.
        const Answer again = c.call("POST", QStringLiteral("/v1/reports/z"));
        QCOMPARE(again.status, 409);
        QCOMPARE(again.body.value("error").toString(), QStringLiteral("report_refused"));
    }

    // A report asked for with a key is printed once: the same key answers the first outcome (a
    // repeated Z does not meet a closed shift), the key of another report is refused, and a report
    // the register cannot print now (paper) is 503 and printed when the same key comes again.
    void reportsWithAKey()
    {
        // Reports under a key are deduplicated like receipts, including a refusal that is final.
        test::CycleFixture f;
        Client c(serve(f));
        QCOMPARE(c.post("order-1").status, 202); // the sale opens the shift
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/1?wait=30")).body.value("state").toString(), QStringLiteral("done"));
        // The first Z under close-1 closes the shift that the sale opened.
        const Answer z = postReport(c, QStringLiteral("z"), "close-1");
        QCOMPARE(z.status, 200);
        // A replay of close-1 returns the stored outcome, so the second Z never meets the closed
        // shift and is not refused.
        const Answer again = postReport(c, QStringLiteral("z"), "close-1");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.body.value("replayed").toBool(), true);
        QCOMPARE(again.body.value("document_number").toInteger(), z.body.value("document_number").toInteger());
        QCOMPARE(reportsOnRegister(f, fiscal::Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 1);
        // The key of a Z report cannot be reused for an X report.
        const Answer other = postReport(c, QStringLiteral("x"), "close-1");
        QCOMPARE(other.status, 409);
        QCOMPARE(other.body.value("error").toString(), QStringLiteral("idempotency_conflict"));
        // A key containing a space is refused with 400.
        QCOMPARE(postReport(c, QStringLiteral("x"), "bad key").status, 400);

        // With the paper out, the X report under x-1 fails with 503 and a reason, and is not
        // stored as a final outcome.
        fiscal::EmulatorFaults faults;
        faults.paperOut = true;
        f.setFaults(faults);
        const Answer noPaper = postReport(c, QStringLiteral("x"), "x-1");
        QCOMPARE(noPaper.status, 503);
        QCOMPARE(noPaper.body.value("error").toString(), QStringLiteral("register_unavailable"));
        QVERIFY(!noPaper.body.value("reason").toString().isEmpty());
        f.setFaults({});
        // Once the fault is cleared, the same key prints the report; a further call replays it,
        // and exactly one X report is on the register.
        QCOMPARE(postReport(c, QStringLiteral("x"), "x-1").status, 200);
        QCOMPARE(postReport(c, QStringLiteral("x"), "x-1").status, 200);
        QCOMPARE(reportsOnRegister(f, fiscal::Libfptr::LIBFPTR_RT_X), 1);
        // A refusal for good is kept: the shift is closed, a second Z is refused, again and again.
        const Answer refused = postReport(c, QStringLiteral("z"), "close-2");
        QCOMPARE(refused.status, 409);
        QCOMPARE(refused.body.value("error").toString(), QStringLiteral("report_refused"));
        QCOMPARE(postReport(c, QStringLiteral("z"), "close-2").body.value("replayed").toBool(), true);
    }

    // The program died while a keyed X report was on its way (its intent recorded): the register's
    // count of documents decides, before any other document moves it, and the same key never
    // prints it twice nor settles it on another fiscal storage.
    void reportWithLostOutcome_data()
    {
        // The rows vary whether the register printed the report before the program died, whether a
        // sale prints before the key comes back, and whether the intent names another fiscal
        // storage.
        QTest::addColumn<bool>("madeBeforeTheKill");
        QTest::addColumn<bool>("saleFirst");
        QTest::addColumn<bool>("otherStorage");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("reports");
        // Every row on the same storage ends with exactly one X report; the row with another
        // storage ends with 409 and none.
        QTest::newRow("made") << true << false << false << 200 << 1;
        QTest::newRow("made, a sale printed before the key comes again") << true << true << false << 200 << 1;
        QTest::newRow("not made") << false << false << false << 200 << 1;
        QTest::newRow("not made, a sale printed before the key comes again") << false << true << false << 200 << 1;
        QTest::newRow("sent to another fiscal storage") << false << false << true << 409 << 0;
    }
    void reportWithLostOutcome()
    {
        // The shared steps: a sale is printed, a keyed X report is recorded as being printed, then
        // the desk goes away and comes back.
        QFETCH(bool, madeBeforeTheKill);
        QFETCH(bool, saleFirst);
        QFETCH(bool, otherStorage);
        QFETCH(int, status);
        QFETCH(int, reports);
        test::CycleFixture f;
        Client c(serve(f));
        QCOMPARE(c.post("order-1").status, 202);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/1?wait=30")).body.value("state").toString(), QStringLiteral("done"));
        // Register state before the report: its last sequence number and serials are what the
        // recorded intent points at.
        const fiscal::EmulatorState before = f.registerState();
        sales::SalesJournal &j = f.desk->journal().journal();
        // The intent is written straight into the journal, as it would be just before the print
        // command.
        const qint64 id = j.addReport(QStringLiteral("x-lost"), sales::ReportKind::X);
        // The stored serial of the fiscal storage is the register's own, or an unrelated one for
        // the other-storage row.
        j.markReportPrinting(id, before.lastSequence, before.serial,
                             otherStorage ? QStringLiteral("9999000011112222") : before.fnSerial);
        // Either the register prints the report behind the program's back, or the desk is
        // destroyed with nothing printed.
        if (madeBeforeTheKill)
            f.reportFromOutside(false); // the register made it; the program died before it heard
        else
            f.desk.reset();
        // After the restart the client follows the new port.
        f.restart();
        c.setPort(serve(f));
        // A sale printed here moves the register's document count before the key comes back; the
        // expected counts in the rows do not change because of it.
        if (saleFirst) {
            QCOMPARE(c.post("order-2").status, 202);
            QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/2?wait=30")).body.value("state").toString(), QStringLiteral("done"));
        }
        // The first request under the key settles the intent: it is not printed again if the
        // register made it, and printed if it did not.
        const Answer a = postReport(c, QStringLiteral("x"), "x-lost");
        QCOMPARE(a.status, status);
        if (otherStorage)
            QVERIFY(a.body.value("reason").toString().contains(QStringLiteral("9999000011112222")));
        QCOMPARE(reportsOnRegister(f, fiscal::Libfptr::LIBFPTR_RT_X), reports);
        // A second request under the key gives the same status and leaves the count unchanged.
        QCOMPARE(postReport(c, QStringLiteral("x"), "x-lost").status, status);
        QCOMPARE(reportsOnRegister(f, fiscal::Libfptr::LIBFPTR_RT_X), reports);
    }

    // A keyed X report whose answer is lost on the way (the link drops at the command): the queue
    // stops there, so no receipt moves the register's count of documents before the report is
    // settled; the key asked again prints it once, and the receipt behind it prints too.
    void reportLostOnTheWayStopsThePass()
    {
        // A receipt is printed first so the shift is open before the link fault is set.
        test::CycleFixture f;
        Client c(serve(f));
        QCOMPARE(c.post("order-1").status, 202);
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/1?wait=30")).body.value("state").toString(), QStringLiteral("done"));
        fiscal::EmulatorFaults faults;
        // The emulator's link drops when the report command is sent.
        faults.noLinkAt = QStringLiteral("report"); // the link drops at the report
        f.setFaults(faults);
        // order-2 is accepted while the fault is set; the queue must not print it before the
        // report is settled.
        QCOMPARE(c.post("order-2").status, 202); // waits behind the report in the same pass
        // A report whose outcome is lost answers 503, not a final failure, so the same key can be
        // tried again.
        const Answer lost = postReport(c, QStringLiteral("x"), "x-1");
        QCOMPARE(lost.status, 503);
        QCOMPARE(lost.body.value("error").toString(), QStringLiteral("register_unavailable"));
        f.setFaults({});
        // With the link back, the same key settles the report and exactly one X report is on the
        // register.
        const Answer again = postReport(c, QStringLiteral("x"), "x-1");
        QCOMPARE(again.status, 200);
        QCOMPARE(reportsOnRegister(f, fiscal::Libfptr::LIBFPTR_RT_X), 1);
        // The receipt held behind the report prints once the report is settled.
        QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/2?wait=30")).body.value("state").toString(), QStringLiteral("done"));
    }

    // A receipt of 1,000 rows of 1.5 x 12 345,67: each row's sum as the table computes it, the
    // total their sum, and the register takes it as sent.
    void thousandRowsPrint()
    {
        test::CycleFixture f;
        Client c(serve(f));
        // A thousand identical rows with quantity 1.5 and price 12345.67, given as strings.
        QJsonArray items;
        for (int i = 0; i < 1000; ++i)
            items.append(QJsonObject{{"name", QStringLiteral("Товар %1").arg(i)}, {"quantity", "1.5"}, {"price", "12345.67"},
                                     {"payment_object", 1}, {"vat", "6 - Не облагается"}});
        const QJsonObject body{{"department", 1}, {"payment_type", 1}, {"receipt_type", "1 - Чек прихода"},
                               {"payment_method", 4}, {"items", items}};
        // Compact JSON keeps the body small; it is posted under its own key.
        const Answer accepted = c.post("big-1", QJsonDocument(body).toJson(QJsonDocument::Compact));
        QCOMPARE(accepted.status, 202);
        // Worked total: 1.5 × 12345.67 = 18518.505 per row, rounded to 18518.51, and × 1000 rows
        // gives 18518510.
        QCOMPARE(accepted.body.value("total").toString(), QStringLiteral("18518510"));
        // A longer wait of 60 seconds is given for the many rows.
        const Answer done = c.call("GET", QStringLiteral("/v1/receipts/%1?wait=60").arg(accepted.body.value("id").toInteger()));
        QCOMPARE(done.body.value("state").toString(), QStringLiteral("done"));
        const fiscal::EmulatedDocument last = f.registerState().journal.last();
        QCOMPARE(last.positions.size(), 1000);
        // The register's total in 1/10000 units equals the API total times 10000.
        QCOMPARE(last.total, fiscal::Amount::fromUnits(qint64(18518510) * 10000));
    }

    // A journal that cannot be used answers 503 and records nothing.
    void journalUnusable()
    {
        // The server is started first, then the journal is closed under it.
        test::CycleFixture f;
        Client c(serve(f));
        f.desk->journal().close();
        // Another file where the journal should be: it is refused, never replaced.
        const QString other = f.dir.filePath(QStringLiteral("other.sqlite"));
        // A file of 4096 'x' bytes is not a database that can be opened as the journal.
        QFile garbage(other);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        // The journal path now points at that file; the desk must refuse it rather than overwrite
        // it.
        f.desk->settings.journalPath = other;
        // The POST finds no usable journal and answers 503 `journal_unavailable`.
        const Answer a = c.post("order-1");
        QCOMPARE(a.status, 503);
        QCOMPARE(a.body.value("error").toString(), QStringLiteral("journal_unavailable"));
        // Nothing reaches the register when the sale cannot be recorded first.
        QCOMPARE(receiptsOnRegister(f), 0);
    }

    // The server refuses to start without a token or on an address that is none.
    void refusesToServe_data()
    {
        // Each row pairs a token with an address to listen on; a start must fail in every row.
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("bind");
        QTest::newRow("no token") << QString() << QStringLiteral("127.0.0.1");
        QTest::newRow("blank token") << QStringLiteral("   ") << QStringLiteral("127.0.0.1");
        // The token "x" is valid here, so the failure comes from the address alone: a host name
        // with a port is not accepted.
        QTest::newRow("bad address") << QStringLiteral("x") << QStringLiteral("localhost:80");
    }
    void refusesToServe()
    {
        QFETCH(QString, token);
        QFETCH(QString, bind);
        test::CycleFixture f;
        // Set up like `serve`, but the token and address come from the row.
        app::Desk &d = *f.desk;
        d.settings.api.enabled = true;
        d.settings.api.port = 0;
        d.settings.api.token = token;
        d.settings.api.bind = bind;
        QString why;
        // A failed start gives a reason and leaves no server object behind.
        QVERIFY(!d.startApi(&why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!d.apiServer());
    }

    // Static token check: equal strings match, while a different token, a shorter one or an empty
    // pair does not.
    void tokenComparison()
    {
        QVERIFY(api::ApiServer::tokenMatches("abc", "abc"));
        QVERIFY(!api::ApiServer::tokenMatches("abd", "abc"));
        QVERIFY(!api::ApiServer::tokenMatches("ab", "abc"));
        // Two empty tokens do not match, so an empty setting can never let a request in.
        QVERIFY(!api::ApiServer::tokenMatches("", ""));
    }
};

// A main function without a GUI: the tests need an event loop and networking only.
QTEST_GUILESS_MAIN(TestApiServer)
#include "tst_apiserver.moc"
