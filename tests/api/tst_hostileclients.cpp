// The local API's HTTP front against hostile clients, on loopback with raw sockets: every fault of
// a request's frame, headers and body gets its answer; a flood of requests without the token
// leaves the protocol as it was but for one counted line; idle sockets by the thousand never keep
// a client out; a body of 400 MB without the token is refused from its headers, unread.
//
// The sockets are real, so the waits for them have real deadlines (a socket's time, never a
// pause); the server's own time is virtual. Each case is bounded in count and time.
#include "../exchange/cyclefixture.h"

#include "api/apiserver.h"
#include "core/protocols.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

using namespace zarvel;

namespace {

const QByteArray kToken = "t0ken-for-tests";
constexpr int kSocketDeadlineMs = 20000; // a real socket's deadline, far above what it takes

const QByteArray kBread =
    R"({"payment_type":0,"receipt_type":1,"payment_method":4,"cash":"45.5",)"
    R"("items":[{"name":"Хлеб","quantity":1,"price":"45.5","payment_object":1,"vat":6}]})";

quint16 serve(test::CycleFixture &f)
{
    app::Desk &d = *f.desk;
    d.settings.api.enabled = true;
    d.settings.api.port = 0;
    d.settings.api.token = QString::fromLatin1(kToken);
    d.settings.api.hosts = {QStringLiteral("kassa.local")};
    QString why;
    if (!d.startApi(&why) || !d.apiServer())
        qWarning("%s", qPrintable(why));
    return d.apiServer() ? d.apiServer()->port() : 0;
}

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QJsonObject body;
    bool closedByServer = false;
};

// An answer is whole once its headers and Content-Length bytes of body are in.
bool whole(const QByteArray &in)
{
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = in.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qint64 length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
    return in.size() - end - 4 >= length;
}

RawAnswer parse(const QByteArray &in)
{
    RawAnswer a;
    const qsizetype end = in.indexOf("\r\n\r\n");
    a.head = end < 0 ? in : in.left(end);
    if (in.startsWith("HTTP/1."))
        a.status = in.mid(9, 3).toInt();
    if (end >= 0)
        a.body = QJsonDocument::fromJson(in.mid(end + 4)).object();
    return a;
}

// Sends `bytes` on a new connection and reads one answer (with `untilClosed`, on until the server
// closes the connection), the event loop running meanwhile: the API answers on it.
RawAnswer askOnce(quint16 port, const QByteArray &bytes, bool untilClosed = false)
{
    QByteArray in;
    bool closed = false;
    QEventLoop loop;
    QTcpSocket socket; // last: gone before what its handlers use
    QObject::connect(&socket, &QTcpSocket::connected, [&] { socket.write(bytes); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        in += socket.readAll();
        if (!untilClosed && whole(in))
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] {
        closed = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            closed = true;
        loop.quit();
    });
    QTimer::singleShot(kSocketDeadlineMs, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, port);
    loop.exec();
    in += socket.readAll();
    socket.disconnect();
    RawAnswer a = parse(in);
    a.closedByServer = closed;
    return a;
}

QByteArray withPort(QByteArray text, quint16 port)
{
    return text.replace("PORT", QByteArray::number(port)).replace("TOKEN", kToken);
}

// Sends `count` requests, `parallel` connections at a time, each on its own connection, and
// counts the answers with `status`.
int flood(quint16 port, const QByteArray &bytes, int count, int parallel, int status)
{
    int started = 0;
    int finished = 0;
    int matching = 0;
    QEventLoop loop;
    QObject owner; // the sockets' parent: gone before what their handlers use
    std::function<void()> startOne = [&] {
        if (started >= count)
            return;
        ++started;
        auto *s = new QTcpSocket(&owner);
        auto in = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        const auto finish = [&, s, in, done] {
            if (*done)
                return;
            *done = true;
            *in += s->readAll();
            if (parse(*in).status == status)
                ++matching;
            ++finished;
            s->deleteLater();
            if (finished >= count)
                loop.quit();
            else
                QTimer::singleShot(0, &loop, [&] { startOne(); });
        };
        QObject::connect(s, &QTcpSocket::connected, s, [s, &bytes] { s->write(bytes); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, in] { *in += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, s, finish);
        QObject::connect(s, &QTcpSocket::errorOccurred, s, finish);
        s->connectToHost(QHostAddress::LocalHost, port);
    };
    for (int i = 0; i < parallel; ++i)
        startOne();
    QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
    loop.exec();
    return matching;
}

// The resident memory of this process in kB (Linux; 0 elsewhere): told, never asserted.
qint64 residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4 : 0;
}

} // namespace

class TestHostileClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each fault of the frame, the headers or the body, and the spellings that must be taken.
    void eachRequestGetsItsAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("field");
        const QByteArray get = "GET /v1/register HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n";
        const QByteArray post = "POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n"
                                "Idempotency-Key: k-";
        const auto receipt = [&](const QByteArray &key, const QByteArray &headers, const QByteArray &body) -> QByteArray {
            return post + key + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        const QByteArray json = "Content-Type: application/json\r\n";
        QTest::newRow("bearer in lower case") << QByteArray(get + "Authorization: bearer TOKEN\r\n\r\n") << 200 << "" << "";
        QTest::newRow("BEARER in capitals") << QByteArray(get + "Authorization: BEARER TOKEN\r\n\r\n") << 200 << "" << "";
        QTest::newRow("another scheme") << QByteArray(get + "Authorization: Basic TOKEN\r\n\r\n") << 401 << "unauthorized" << "";
        QTest::newRow("two Authorization headers")
            << QByteArray(get + "Authorization: Bearer wrong\r\nAuthorization: Bearer TOKEN\r\n\r\n") << 400 << "bad_request" << "";
        QTest::newRow("Host of another site") << QByteArray("GET /v1/register HTTP/1.1\r\nHost: evil.example\r\n"
                                                            "Authorization: Bearer TOKEN\r\n\r\n")
                                              << 421 << "bad_host" << "";
        QTest::newRow("Host localhost") << QByteArray("GET /v1/register HTTP/1.1\r\nHost: LocalHost:PORT\r\n"
                                                      "Authorization: Bearer TOKEN\r\n\r\n")
                                        << 200 << "" << "";
        QTest::newRow("Host named by the settings")
            << QByteArray("GET /v1/register HTTP/1.1\r\nHost: kassa.local:PORT\r\nAuthorization: Bearer TOKEN\r\n\r\n")
            << 200 << "" << "";
        QTest::newRow("Host another address")
            << QByteArray("GET /v1/register HTTP/1.1\r\nHost: 10.0.0.7\r\nAuthorization: Bearer TOKEN\r\n\r\n") << 421
            << "bad_host" << "";
        QTest::newRow("no Host in HTTP/1.1")
            << QByteArray("GET /v1/register HTTP/1.1\r\nAuthorization: Bearer TOKEN\r\n\r\n") << 400 << "bad_request" << "";
        QTest::newRow("two Host headers") << QByteArray(get + "Host: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n\r\n") << 400
                                          << "bad_request" << "";
        QTest::newRow("two different Content-Length") << receipt("1", json + "Content-Length: 5\r\n", kBread) << 400
                                                      << "bad_request" << "";
        QTest::newRow("Content-Length and Transfer-Encoding")
            << QByteArray(post + "2\r\n" + json + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
            << 400 << "bad_request" << "";
        QTest::newRow("length too large, no token")
            << QByteArray("POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 99999999999\r\n\r\n")
            << 401 << "unauthorized" << "";
        QTest::newRow("length too large") << QByteArray(post + "3\r\n" + json + "Content-Length: 99999999999\r\n\r\n")
                                          << 413 << "too_large" << "";
        QTest::newRow("no Content-Type") << receipt("4", "", kBread) << 415 << "unsupported_media_type" << "";
        QTest::newRow("text/plain") << receipt("5", "Content-Type: text/plain\r\n", kBread) << 415
                                    << "unsupported_media_type" << "";
        QTest::newRow("json with a charset") << receipt("6", "Content-Type: Application/JSON; charset=utf-8\r\n", kBread)
                                             << 202 << "" << "";
        QTest::newRow("a key twice") << receipt("7", json,
                                                R"({"items":[{"name":"Хлеб","quantity":1,"price":"10","price":"99999",)"
                                                R"("payment_object":1,"vat":6}]})")
                                     << 400 << "duplicate_key" << "items[0].price";
        QTest::newRow("a key twice, spelt with an escape")
            << receipt("8", json, R"({"cash":"1","c\u0061sh":"2","items":[]})") << 400 << "duplicate_key" << "cash";
        QTest::newRow("cash below the total")
            << receipt("9", json, QByteArray(kBread).replace(R"("cash":"45.5")", R"("cash":"10")")) << 422
            << "payments_mismatch" << "";
        QTest::newRow("card beside cash of the whole total")
            << receipt("10", json, QByteArray(kBread).replace(R"("cash":"45.5")", R"("cash":"45.5","card":"45.5")"))
            << 422 << "payments_mismatch" << "";
        QTest::newRow("two Idempotency-Key headers")
            << receipt("11", json + "Idempotency-Key: other\r\n", kBread) << 400 << "bad_request" << "";
        QTest::newRow("a target that is no path")
            << QByteArray("GET http://evil.example/v1/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Authorization: Bearer TOKEN\r\n\r\n")
            << 400 << "bad_request" << "";
        QTest::newRow("headers over the limit")
            << QByteArray("GET /" + QByteArray(40'000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 431
            << "headers_too_large" << "";
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400 << "bad_request" << "";
    }

    void eachRequestGetsItsAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QString, error);
        QFETCH(QString, field);
        test::CycleFixture f;
        const quint16 port = serve(f);
        const RawAnswer a = askOnce(port, withPort(request, port));
        QCOMPARE(a.status, status);
        QCOMPARE(a.body.value(QStringLiteral("error")).toString(), error);
        if (!field.isEmpty())
            QCOMPARE(a.body.value(QStringLiteral("field")).toString(), field);
    }

    // "Connection: close" and HTTP/1.0 close after the answer; HTTP/1.1 keeps the connection.
    void connectionEndsAsAsked_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Connection: close")
            << QByteArray("GET /v1/register HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n"
                          "Connection: close\r\n\r\n")
            << true;
        QTest::newRow("HTTP/1.0 without a Host")
            << QByteArray("GET /v1/register HTTP/1.0\r\nAuthorization: Bearer TOKEN\r\n\r\n") << true;
        QTest::newRow("HTTP/1.1") << QByteArray("GET /v1/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                "Authorization: Bearer TOKEN\r\n\r\n")
                                  << false;
    }

    void connectionEndsAsAsked()
    {
        QFETCH(QByteArray, request);
        QFETCH(bool, closes);
        test::CycleFixture f;
        const quint16 port = serve(f);
        if (closes) {
            const RawAnswer a = askOnce(port, withPort(request, port), true);
            QCOMPARE(a.status, 200);
            QVERIFY(a.closedByServer);
        } else {
            // Two requests on the one connection, both answered.
            const RawAnswer a = askOnce(port, withPort(QByteArray(request + request), port), false);
            QCOMPARE(a.status, 200);
            QVERIFY(!a.closedByServer);
            // The second, pipelined, is taken on the same connection (a socket's deadline).
            QTRY_COMPARE_WITH_TIMEOUT(f.desk->apiServer()->frontStats().requests, 2, kSocketDeadlineMs);
            QCOMPARE(f.desk->apiServer()->frontStats().accepted, 1);
        }
    }

    // A path with an encoded line break is written as one escaped line: no forged "API POST".
    void loggedValuesCannotForgeLines()
    {
        test::CycleFixture f;
        const quint16 port = serve(f);
        const RawAnswer a = askOnce(port, withPort("GET /v1/x%0AAPI%20POST%20/v1/receipts%20%D0%BA%D0%BB%D1%8E%D1%87%20"
                                                    "a:%20202 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer TOKEN\r\n\r\n",
                                                    port));
        QCOMPARE(a.status, 404);
        const QStringList lines = f.desk->protocols().mmo2();
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(QStringLiteral("API POST")), qPrintable(line));
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("API GET /v1/x\\nAPI POST /v1/receipts ключ a: 202: 404"));
        }));
    }

    // 10,000 requests with 60 KB paths and 1,000 with 2 KB paths, none with the token: refused
    // from their headers, counted, told in one line; the protocol keeps what it had.
    void floodWithoutTokenIsCountedNotLogged()
    {
        test::CycleFixture f;
        const quint16 port = serve(f);
        const Protocols &p = f.desk->protocols();
        const qint64 linesBefore = p.mmo2Written();
        const qint64 rssBefore = residentKb();
        const QByteArray longPath = "GET /" + QByteArray(60 * 1024, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray shortPath = "GET /" + QByteArray(2 * 1024, 'b') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        QCOMPARE(flood(port, longPath, 10'000, 16, 431), 10'000);
        QCOMPARE(flood(port, shortPath, 1'000, 16, 401), 1'000);
        const qint64 rssAfter = residentKb();
        qInfo("resident memory: %lld kB before, %lld kB after 11,000 refused requests (%+lld kB)", rssBefore, rssAfter,
              rssAfter - rssBefore);
        QCOMPARE(p.mmo2Written(), linesBefore); // nothing yet: the count is told once a minute
        f.scheduler.advance(61'000);
        QCOMPARE(p.mmo2Written(), linesBefore + 1);
        QVERIFY2(p.mmo2().constLast().contains(QStringLiteral("без верного токена 1000")), qPrintable(p.mmo2().constLast()));
        QVERIFY(p.mmo2().size() <= p.maxLines());
        const http::FrontStats s = f.desk->apiServer()->frontStats();
        QCOMPARE(s.refused, 11'000);
        QCOMPARE(s.requests, 0);
    }

    // Idle sockets by the thousand: the longest idle are closed to make room, and a client that
    // comes after them is answered.
    void idleSocketsDoNotKeepAClientOut()
    {
        test::CycleFixture f;
        const quint16 port = serve(f);
        int settled = 0;
        QEventLoop loop;
        std::vector<std::unique_ptr<QTcpSocket>> idle; // after what their handlers use
        for (int i = 0; i < 2000; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            const auto one = [&] {
                if (++settled == 2000)
                    loop.quit();
            };
            QObject::connect(s.get(), &QTcpSocket::connected, one);
            QObject::connect(s.get(), &QTcpSocket::errorOccurred, one);
            s->connectToHost(QHostAddress::LocalHost, port);
            idle.push_back(std::move(s));
        }
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(settled, 2000);
        QElapsedTimer t;
        t.start();
        const RawAnswer a = askOnce(port, withPort("GET /v1/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                    "Authorization: Bearer TOKEN\r\n\r\n",
                                                    port));
        qInfo("a client after 2,000 idle sockets answered in %lld ms", t.elapsed());
        QCOMPARE(a.status, 200);
        const http::FrontStats s = f.desk->apiServer()->frontStats();
        QVERIFY(s.open <= 64 + 1);
        QVERIFY(s.evicted >= 2000 - 64);
    }

    // A body of 400 MB without the token: refused from its headers; the server reads no more than
    // the little it drops before it closes (never the body).
    void hugeBodyWithoutTokenIsNotRead()
    {
        test::CycleFixture f;
        const quint16 port = serve(f);
        const qint64 readBefore = f.desk->apiServer()->frontStats().bytesRead;
        QByteArray in;
        qint64 sent = 0;
        const qint64 total = 400LL * 1024 * 1024;
        const QByteArray chunk(64 * 1024, 'x');
        QEventLoop loop;
        QTcpSocket s; // last: gone before what its handlers use
        const auto pump = [&] {
            while (s.state() == QAbstractSocket::ConnectedState && sent < total && s.bytesToWrite() < 256 * 1024) {
                s.write(chunk);
                sent += chunk.size();
            }
        };
        QObject::connect(&s, &QTcpSocket::connected, [&] {
            s.write("POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Idempotency-Key: big\r\nContent-Length: " +
                    QByteArray::number(total) + "\r\n\r\n");
            pump();
        });
        QObject::connect(&s, &QTcpSocket::bytesWritten, pump);
        QObject::connect(&s, &QTcpSocket::readyRead, [&] { in += s.readAll(); });
        QObject::connect(&s, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
        QObject::connect(&s, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(kSocketDeadlineMs, &loop, &QEventLoop::quit);
        s.connectToHost(QHostAddress::LocalHost, port);
        loop.exec();
        in += s.readAll();
        s.disconnect();
        const qint64 read = f.desk->apiServer()->frontStats().bytesRead - readBefore;
        qInfo("400 MB body without a token: the client sent %lld bytes, the server read %lld", sent, read);
        QCOMPARE(parse(in).status, 401);
        QVERIFY(read < 4 * 1024 * 1024);
        QVERIFY(sent < total);
        QCOMPARE(f.desk->apiServer()->frontStats().refusedAuth, 1);
    }
};

QTEST_GUILESS_MAIN(TestHostileClients)
#include "tst_hostileclients.moc"
