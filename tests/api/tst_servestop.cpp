// `zarvel-cli serve` stopped by SIGTERM while the register prints (the emulator takes 1.5 s a
// receipt): the receipt in progress is finished, no other is started, every line of the protocol
// is on standard output and the program ends with 0. The program's time is real here (a process):
// the waits are a socket's and a process's deadlines, never pauses.
#include "fiscal/registeremulator.h"
#include "sales/salesjournal.h"
#include "core/clock.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace zarvel;

namespace {

const QByteArray kToken = "stop-token";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Posts the receipts at once, each on its connection, and reads their statuses: all are taken
// before the queue's pass begins.
QList<int> postAll(quint16 port, const QList<QByteArray> &keys)
{
    const QByteArray body = R"({"payment_type":0,"receipt_type":1,"payment_method":4,)"
                            R"("items":[{"name":"Хлеб","quantity":1,"price":"10","payment_object":1,"vat":6}]})";
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const QByteArray &key : keys) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        if (!s->waitForConnected(10000))
            return {};
        s->write("POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
                 "\r\nContent-Type: application/json\r\nIdempotency-Key: " + key + "\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
        s->flush();
        sockets.push_back(std::move(s));
    }
    QList<int> statuses;
    for (auto &s : sockets) {
        QByteArray in;
        while (!in.contains("\r\n\r\n") && s->waitForReadyRead(20000))
            in += s->readAll();
        statuses.append(in.startsWith("HTTP/1.1 ") ? in.mid(9, 3).toInt() : 0);
    }
    return statuses;
}

} // namespace

class TestServeStop : public QObject {
    Q_OBJECT
private slots:
    void sigtermEndsThePrintInProgressOnly()
    {
#ifdef Q_OS_WIN
        QSKIP("SIGTERM is a Unix signal; the console's events are not sent to a test");
#else
        QTemporaryDir dir;
        const QString registerDir = dir.filePath(QStringLiteral("register"));
        const QString journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
        fiscal::EmulatorFaults faults;
        faults.printDelayMs = 1500;
        QString why;
        QDir().mkpath(registerDir);
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(registerDir, faults, &why), qPrintable(why));
        QFile ini(dir.filePath(QStringLiteral("Zarvel_simple_a.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[api]\nenabled=1\ntoken=" + kToken + "\n[journal]\npath=" + journalPath.toUtf8() + "\n");
        ini.close();
        const quint16 port = freePort();
        QProcess serve;
        serve.setWorkingDirectory(dir.path());
        serve.start(QStringLiteral(ZARVEL_CLI), {QStringLiteral("serve"), QStringLiteral("--register"), registerDir,
                                                 QStringLiteral("--port"), QString::number(port)});
        QVERIFY(serve.waitForStarted(10000));
        QByteArray out;
        const auto waitFor = [&](const QByteArray &text) {
            while (!out.contains(text) && serve.state() == QProcess::Running && serve.waitForReadyRead(20000))
                out += serve.readAllStandardOutput();
            return out.contains(text);
        };
        QVERIFY2(waitFor(QStringLiteral("API слушает").toUtf8()), out.constData());
        // Three receipts taken; the pass prints the first for 1.5 s when the stop comes.
        QCOMPARE(postAll(port, {"k1", "k2", "k3"}), (QList<int>{202, 202, 202}));
        ::kill(pid_t(serve.processId()), SIGTERM);
        QVERIFY(serve.waitForFinished(30000));
        out += serve.readAllStandardOutput();
        QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
        QCOMPARE(serve.exitCode(), 0);
        QVERIFY2(out.contains(QStringLiteral("Остановка по запросу системы (SIGTERM)").toUtf8()), out.constData());
        QVERIFY2(out.trimmed().split('\n').constLast().startsWith(
                     QStringLiteral("Программа остановлена: журнал продаж закрыт").toUtf8()),
                 out.constData());

        ManualClock clock;
        sales::SalesJournal journal(journalPath, clock);
        journal.open(sales::SalesJournal::Access::ReadOnly);
        const auto state = [&](const char *key) {
            return journal.findKey(QStringLiteral("api"), QString::fromLatin1(key))->state;
        };
        // The one in progress ended on the register (or had not begun): never left half way; none
        // was started after the stop.
        QVERIFY(state("k1") == sales::SaleState::Done || state("k1") == sales::SaleState::Loaded);
        qInfo("the receipt in progress at the stop: %s", state("k1") == sales::SaleState::Done ? "printed" : "not begun");
        QCOMPARE(state("k2"), sales::SaleState::Loaded);
        QCOMPARE(state("k3"), sales::SaleState::Loaded);
        const std::optional<fiscal::EmulatorState> reg = fiscal::RegisterEmulator::readState(registerDir, &why);
        QVERIFY2(reg, qPrintable(why));
        int receipts = 0;
        for (const fiscal::EmulatedDocument &d : reg->journal)
            receipts += d.kind == fiscal::DocumentKind::Receipt && d.closed ? 1 : 0;
        QCOMPARE(receipts, state("k1") == sales::SaleState::Done ? 1 : 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TestServeStop)
#include "tst_servestop.moc"
