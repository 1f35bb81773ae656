// Many clients at once on a desk whose queue prints on its own thread, as the window and `serve`
// run: 8 clients post 250 receipts each, every second key also sent by a neighbouring client at the
// same time. Every key ends as exactly one receipt on the register (its own journal), and every
// answer for a key names the same sale.

#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/qtscheduler.h"
#include "fiscal/registeremulator.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

using namespace zarvel;

namespace {

// The bearer token the desk's API is started with, sent by every post.
const QByteArray kToken = "load-token";
// 8 clients with 250 own keys each make 2000 distinct keys, the count both final checks expect.
constexpr int kClients = 8;
constexpr int kReceiptsPerClient = 250;

// Builds one raw HTTP/1.1 receipt post under the key. The key also goes into the item's name, so a
// receipt in the register's journal traces back to it.
QByteArray post(const QString &key, quint16 port)
{
    const QByteArray body = QStringLiteral("{\"payment_type\":0,\"receipt_type\":1,\"payment_method\":4,"
                                           "\"items\":[{\"name\":\"Товар %1\",\"quantity\":1,\"price\":\"10\","
                                           "\"payment_object\":1,\"vat\":6}]}")
                                .arg(key)
                                .toUtf8();
    return "POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nAuthorization: Bearer " +
           kToken + "\r\nContent-Type: application/json\r\nIdempotency-Key: " + key.toLatin1() +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One answer off a kept-alive connection: its status and its body.
bool readAnswer(QTcpSocket &socket, int *status, QJsonObject *body)
{
    // Reads until the header end, then until Content-Length bytes of body have arrived. An answer
    // without Content-Length, or 60 s with nothing new, fails. The buffer starts empty on each
    // call, which fits one request in flight per connection.
    QByteArray in;
    qsizetype headEnd = -1;
    qint64 length = -1;
    for (;;) {
        if (headEnd < 0 && (headEnd = in.indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = in.left(headEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            if (at < 0)
                return false;
            // 15 is the length of content-length:, and the value runs to the end of that header
            // line.
            length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        }
        if (headEnd >= 0 && in.size() >= headEnd + 4 + length)
            break;
        if (!socket.waitForReadyRead(60000))
            return false;
        in += socket.readAll();
    }
    *status = in.mid(9, 3).toInt();
    *body = QJsonDocument::fromJson(in.mid(headEnd + 4, length)).object();
    return true;
}

} // namespace

class TestApiLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void everyKeyOneReceiptUnderLoad()
    {
        QTemporaryDir dir;
        HeadlessDialogs dialogs;
        QtScheduler scheduler;
        app::Desk desk(dialogs, SystemClock::instance(), scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                       dir.path(), QLatin1Char(','), app::Desk::QueueOn::OwnThread);
        desk.setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
        desk.queue().setNobodyAtScreen(true);
        desk.settings.api.enabled = true;
        desk.settings.api.port = 0;
        desk.settings.api.token = QString::fromLatin1(kToken);
        QString why;
        QVERIFY2(desk.startApi(&why), qPrintable(why));
        // The port the API actually listens on is read back after start.
        const quint16 port = desk.apiServer()->port();

        // Client c sends its own keys c-0 ... c-249; every odd key of client c is also sent by
        // client c+1 at the same moment of its run.
        QMutex lock;
        std::map<QString, std::vector<qint64>> idsOfKey; // every sale id answered for the key
        std::atomic<int> failures{0};
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (!socket.waitForConnected(10000)) {
                    ++failures;
                } else {
                    for (int n = 0; n < kReceiptsPerClient; ++n) {
                        QStringList keys{QStringLiteral("c%1-%2").arg(c).arg(n)};
                        // Odd n also sends the previous client's key with the same n. Client 0 at
                        // n=3 sends c0-3 and then c7-3, while client 7 sends c7-3 itself.
                        if (n % 2 == 1)
                            keys << QStringLiteral("c%1-%2").arg((c + kClients - 1) % kClients).arg(n);
                        for (const QString &key : keys) {
                            socket.write(post(key, port));
                            int status = 0;
                            QJsonObject body;
                            // Both 202 and 200 are accepted. Any other status, or a broken answer,
                            // counts as a failure and records no id for that key.
                            if (!readAnswer(socket, &status, &body) || (status != 202 && status != 200)) {
                                ++failures;
                                continue;
                            }
                            const QMutexLocker locked(&lock);
                            // Guarded by the mutex because all client threads share the map.
                            idsOfKey[key].push_back(body.value(QStringLiteral("id")).toInteger());
                        }
                    }
                }
                // The last client to finish quits the event loop through a queued call on the
                // application thread, which ends exec below.
                if (++done == kClients)
                    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            });
        }
        // exec runs the main thread's event loop while the clients work on their own threads.
        QCoreApplication::exec();
        for (std::thread &t : clients)
            t.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(int(idsOfKey.size()), kClients * kReceiptsPerClient);
        // Every answer for a key, from either client, must name the same sale id.
        for (const auto &[key, ids] : idsOfKey) {
            for (qint64 id : ids)
                QVERIFY2(id == ids.front(), qPrintable(key));
        }

        // Everything printed: the register's own journal holds one receipt per key.
        QTRY_VERIFY_WITH_TIMEOUT(desk.journal().journal().firstPending() == std::nullopt, 600000);
        // The desk is stopped and closed before the emulator's state is read back.
        desk.stopInOrder(QStringLiteral("test"));
        desk.closeInOrder();
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(desk.settings.driver.emulatorDir, &error);
        QVERIFY2(state, qPrintable(error));
        std::map<QString, int> receiptsOfKey;
        for (const fiscal::EmulatedDocument &doc : state->journal) {
            // Only closed, non-cancelled receipts count, grouped by the first position's name,
            // which holds the key.
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled)
                ++receiptsOfKey[doc.positions.first().name];
        }
        // There must be exactly one such receipt for each of the 2000 keys.
        QCOMPARE(int(receiptsOfKey.size()), kClients * kReceiptsPerClient);
        for (const auto &[name, count] : receiptsOfKey)
            QVERIFY2(count == 1, qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestApiLoad)
#include "tst_apiload.moc"
