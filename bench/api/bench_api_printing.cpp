// The accept time at the client while the register prints: 8 clients post receipts over real
// sockets to a desk serving the API on the system clock, its emulator taking 1.5 s for each fiscal
// document (print-delay 1500), as a real register does. Reports p50, p99 and the longest accept
// (POST /v1/receipts sent to 202 read) at the clients. The desk is built as `serve` builds it: the
// print queue on its own thread, so a receipt in print never holds a request. Build in Release and
// run bench_api_printing.
#include "api/apiserver.h"
#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/qtscheduler.h"
#include "fiscal/registeremulator.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace zarvel;

namespace {

const QByteArray kToken = "bench-token";
constexpr int kClients = 8;
constexpr int kReceiptsPerClient = 25;
constexpr int kPrintDelayMs = 1500;

QByteArray post(int client, int n, quint16 port)
{
    const QByteArray body = QStringLiteral("{\"payment_type\":0,\"receipt_type\":1,\"payment_method\":4,"
                                           "\"items\":[{\"name\":\"Товар %1-%2\",\"quantity\":1,\"price\":\"10\","
                                           "\"payment_object\":1,\"vat\":6}]}")
                                .arg(client)
                                .arg(n)
                                .toUtf8();
    return "POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Type: application/json\r\nIdempotency-Key: c" +
           QByteArray::number(client) + "-" + QByteArray::number(n) + "\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One client: its receipts one after the other on one connection; the time of each accept.
void client(int id, quint16 port, std::vector<double> &ms, std::mutex &lock, std::atomic<int> &failures)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000)) {
        ++failures;
        return;
    }
    for (int n = 0; n < kReceiptsPerClient; ++n) {
        const auto start = std::chrono::steady_clock::now();
        socket.write(post(id, n, port));
        QByteArray in;
        while (!in.contains("\r\n\r\n") || !in.contains("}")) {
            if (!socket.waitForReadyRead(60000))
                break;
            in += socket.readAll();
        }
        const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!in.startsWith("HTTP/1.1 202"))
            ++failures;
        const std::lock_guard guard(lock);
        ms.push_back(took);
    }
}

void BM_AcceptWhilePrinting(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        HeadlessDialogs dialogs;
        QtScheduler scheduler;
        app::Desk desk(dialogs, SystemClock::instance(), scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                       dir.path(), QLatin1Char(','), app::Desk::QueueOn::OwnThread);
        desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
        desk.settings.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        desk.queue().setNobodyAtScreen(true);
        fiscal::EmulatorFaults faults;
        faults.printDelayMs = kPrintDelayMs;
        QString why;
        if (!fiscal::RegisterEmulator::writeFaults(desk.settings.driver.emulatorDir, faults, &why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        desk.settings.api.enabled = true;
        desk.settings.api.port = 0;
        desk.settings.api.token = QString::fromLatin1(kToken);
        if (!desk.startApi(&why)) {
            state.SkipWithError(qPrintable(why));
            return;
        }
        const quint16 port = desk.apiServer()->port();
        std::vector<double> ms;
        std::mutex lock;
        std::atomic<int> failures{0};
        std::atomic<int> done{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                client(i, port, ms, lock, failures);
                if (++done == kClients)
                    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
            });
        QCoreApplication::exec();
        for (std::thread &t : clients)
            t.join();
        desk.stopInOrder(QStringLiteral("bench"));
        desk.closeInOrder(); // the receipt in print ends
        std::sort(ms.begin(), ms.end());
        if (!ms.empty()) {
            state.counters["p50_ms"] = ms[ms.size() / 2];
            state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
            state.counters["max_ms"] = ms.back();
        }
        state.counters["accepts"] = double(ms.size());
        state.counters["failures"] = failures.load();
    }
}

BENCHMARK(BM_AcceptWhilePrinting)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
