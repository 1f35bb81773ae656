// `zarvel-cli serve` reads the register for its health at start and answers GET /metrics and
// GET /v1/health from that reading: a shop's monitor pointed at the headless server sees what the
// window would warn of. The program's time is real here (a process): the waits are a socket's and
// a process's deadlines, never pauses.
#include "fiscal/registeremulator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace zarvel;

namespace {

const QByteArray kToken = "health-token";

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One GET on a connection of its own: the status and the body.
std::pair<int, QByteArray> get(quint16 port, const QByteArray &path)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000))
        return {0, {}};
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken +
            "\r\nConnection: close\r\n\r\n");
    s.flush();
    QByteArray in;
    while (s.waitForReadyRead(20000))
        in += s.readAll();
    in += s.readAll();
    const qsizetype end = in.indexOf("\r\n\r\n");
    if (!in.startsWith("HTTP/1.1 ") || end < 0)
        return {0, in};
    return {in.mid(9, 3).toInt(), in.mid(end + 4)};
}

} // namespace

class TestServeHealth : public QObject {
    Q_OBJECT
private slots:
    void serveAnswersFromItsFirstReading()
    {
        QTemporaryDir dir;
        const QString registerDir = dir.filePath(QStringLiteral("register"));
        QDir().mkpath(registerDir);
        fiscal::EmulatorFaults faults;
        faults.unsent = 7;
        faults.oldestUnsent = QDateTime::currentDateTime().addDays(-5);
        faults.fnValidUntil = QDate::currentDate().addDays(12);
        QString why;
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(registerDir, faults, &why), qPrintable(why));
        QFile ini(dir.filePath(QStringLiteral("Zarvel_simple_a.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[api]\nenabled=1\ntoken=" + kToken + "\n[journal]\npath=" +
                  dir.filePath(QStringLiteral("journal.sqlite")).toUtf8() + "\n");
        ini.close();
        const quint16 port = freePort();
        QProcess serve;
        serve.setWorkingDirectory(dir.path());
        serve.start(QStringLiteral(ZARVEL_CLI), {QStringLiteral("serve"), QStringLiteral("--register"), registerDir,
                                                 QStringLiteral("--port"), QString::number(port)});
        QVERIFY(serve.waitForStarted(10000));
        QByteArray out;
        while (!out.contains(QStringLiteral("API слушает").toUtf8()) && serve.state() == QProcess::Running &&
               serve.waitForReadyRead(20000))
            out += serve.readAllStandardOutput();
        QVERIFY2(out.contains(QStringLiteral("API слушает").toUtf8()), out.constData());

        // The first reading is taken as the server starts: wait until a scrape shows it.
        std::pair<int, QByteArray> metrics;
        QDeadlineTimer deadline(20000);
        do {
            metrics = get(port, "/metrics");
        } while (!metrics.second.contains("\nzarvel_register_up 1\n") && !deadline.hasExpired() &&
                 serve.state() == QProcess::Running);
        QCOMPARE(metrics.first, 200);
        QVERIFY2(metrics.second.contains("\nzarvel_register_up 1\n"), metrics.second.constData());
        QVERIFY(metrics.second.contains("\nzarvel_ofd_unsent_documents 7\n"));
        QVERIFY(metrics.second.contains("\nzarvel_fn_days_left 12\n"));
        const std::pair<int, QByteArray> health = get(port, "/v1/health");
        QCOMPARE(health.first, 200);
        const QJsonObject h = QJsonDocument::fromJson(health.second).object();
        QCOMPARE(h.value("status").toString(), QStringLiteral("degraded"));
        QVERIFY(health.second.contains("\"ofd_unsent\""));
        QVERIFY(health.second.contains("\"storage_expiring\""));

#ifndef Q_OS_WIN
        ::kill(pid_t(serve.processId()), SIGTERM);
#else
        serve.kill();
#endif
        QVERIFY(serve.waitForFinished(30000));
        // A scrape is not a line of the protocol.
        out += serve.readAllStandardOutput();
        QVERIFY2(!out.contains("/metrics"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestServeHealth)
#include "tst_servehealth.moc"
