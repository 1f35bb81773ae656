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

int post(quint16 port, const QByteArray &key)
{
    const QByteArray body = R"({"payment_type":0,"receipt_type":1,"payment_method":4,)"
                            R"("items":[{"name":"Хлеб","quantity":1,"price":"10","payment_object":1,"vat":6}]})";
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000))
        return 0;
    s.write("POST /v1/receipts HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
            "\r\nContent-Type: application/json\r\nIdempotency-Key: " + key + "\r\nContent-Length: " +
            QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray in;
    while (!in.contains("\r\n\r\n") && s.waitForReadyRead(20000))
        in += s.readAll();
    return in.startsWith("HTTP/1.1 ") ? in.mid(9, 3).toInt() : 0;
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
        for (const QByteArray key : {"k1", "k2", "k3"})
            QCOMPARE(post(port, key), 202);
        // The first receipt is printed: the second is in progress (or about to start) when stopped.
        QVERIFY2(waitFor(QStringLiteral("Чек k1 напечатан ККМ").toUtf8()), out.constData());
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
        const auto state = [&](const char *key) {
            return journal.findKey(QStringLiteral("api"), QString::fromLatin1(key))->state;
        };
        QCOMPARE(state("k1"), sales::SaleState::Done);
        // The one in progress ended on the register, or had not begun: never left half way.
        QVERIFY(state("k2") == sales::SaleState::Done || state("k2") == sales::SaleState::Loaded);
        QCOMPARE(state("k3"), sales::SaleState::Loaded); // none started after the stop
#endif
    }
};

QTEST_GUILESS_MAIN(TestServeStop)
#include "tst_servestop.moc"
