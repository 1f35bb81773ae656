// Web Requests under load: 8 clients post 250 requests each (one sale of one position, a fresh
// uuid every time) over real sockets to a desk serving the listener on the system clock, the
// emulator printing every receipt (no print-delay). Reports p50, p99 and the longest time from a
// POST /api/v2/requests sent to its 201 read at the client, and checks, once the queue has printed
// them all, that every uuid made exactly one receipt on the register (`receipts` equals
// `requests`, `wrong` counts uuids without exactly one done sale). The variant "register: no" runs
// in test mode (sales pass without the register). The desk is built as the window and `serve`
// build it: the print queue on its own thread. Build in Release and run bench_webrequests.
#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/qtscheduler.h"
#include "fiscal/registeremulator.h"
#include "webrequests/webrequestsserver.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace zarvel;

namespace {

constexpr int kClients = 8;
constexpr int kRequestsPerClient = 250;
const QByteArray kAuth = "Basic " + QByteArray("shop:bench-pass").toBase64();

QByteArray post(const QString &uuid, int client, int n, quint16 port)
{
    const QByteArray body = QStringLiteral("{\"uuid\":\"%1\",\"request\":[{\"type\":\"sell\",\"items\":[{\"type\":\"position\","
                                           "\"name\":\"Товар %2-%3\",\"price\":10,\"quantity\":1,\"amount\":10,"
                                           "\"tax\":{\"type\":\"none\"}}],\"payments\":[{\"type\":\"cash\",\"sum\":10}],"
                                           "\"total\":10}]}")
                                .arg(uuid)
                                .arg(client)
                                .arg(n)
                                .toUtf8();
    return "POST /api/v2/requests HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nAuthorization: " + kAuth +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void client(int id, quint16 port, std::vector<double> &ms, QStringList &uuids, std::mutex &lock, std::atomic<int> &failures)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) {
        ++failures;
        return;
    }
    for (int n = 0; n < kRequestsPerClient; ++n) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const auto start = std::chrono::steady_clock::now();
        socket.write(post(uuid, id, n, port));
        QByteArray in;
        while (!in.contains("\r\n\r\n") || !in.contains("}")) {
            if (!socket.waitForReadyRead(60000))
                break;
            in += socket.readAll();
        }
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!in.startsWith("HTTP/1.1 201"))
            ++failures;
        const std::lock_guard guard(lock);
        ms.push_back(took);
        uuids.append(uuid);
    }
}

void BM_WebRequests(benchmark::State &state)
{
    const bool withRegister = state.range(0) != 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        HeadlessDialogs dialogs;
        QtScheduler scheduler;
        app::Desk desk(dialogs, SystemClock::instance(), scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                       dir.path(), QLatin1Char(','), app::Desk::QueueOn::OwnThread);
        desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
        desk.settings.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        desk.queue().setNobodyAtScreen(true);
        desk.setChbx_test(!withRegister);
        desk.settings.webrequests.enabled = true;
        desk.settings.webrequests.port = 0;
        desk.settings.webrequests.user = QStringLiteral("shop");
        desk.settings.webrequests.password = QStringLiteral("bench-pass");
        QString why;
        if (!desk.startWebRequests(&why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        const quint16 port = desk.webRequestsServer()->port();
        std::vector<double> ms;
        QStringList uuids;
        std::mutex lock;
        std::atomic<int> failures{0};
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                client(i, port, ms, uuids, lock, failures);
                ++done;
            });
        // The loop runs until every client is done and the queue has finished every request.
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (done == kClients && desk.journal().journal().webRequestCounts().unfinished == 0)
                QCoreApplication::quit();
        });
        check.start(50);
        QCoreApplication::exec();
        const double totalS = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (std::thread &t : clients)
            t.join();
        int wrong = 0;
        for (const QString &uuid : uuids) {
            const std::optional<sales::Sale> s = desk.journal().journal().findKey(QStringLiteral("webrequests"), uuid + QStringLiteral("#0"));
            if (!s || (s->state != sales::SaleState::Done && s->state != sales::SaleState::Test))
                ++wrong;
        }
        int receipts = 0;
        desk.stopInOrder(QStringLiteral("bench"));
        desk.closeInOrder();
        const std::optional<fiscal::EmulatorState> reg = fiscal::RegisterEmulator::readState(desk.settings.driver.emulatorDir, &why);
        for (const fiscal::EmulatedDocument &d : reg ? reg->journal : QList<fiscal::EmulatedDocument>())
            receipts += d.kind == fiscal::DocumentKind::Receipt && d.closed && !d.cancelled ? 1 : 0;
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) {
            state.counters["p50_ms"] = ms[ms.size() / 2];
            state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
            state.counters["max_ms"] = ms.back();
        }
        state.counters["requests"] = double(uuids.size());
        state.counters["receipts"] = receipts;
        state.counters["wrong"] = wrong;
        state.counters["failures"] = failures.load();
        state.counters["total_s"] = totalS;
    }
}

BENCHMARK(BM_WebRequests)->ArgName("register")->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
