// The Web Requests protocol against `zarvel-cli serve`, a process of its own on the emulator: the
// vendor's example requests, and a program killed (SIGKILL) right after it answered 201 — started
// again, it makes exactly one receipt and answers the same uuid with it. The program's time is
// real here: the waits are a socket's and a process's deadlines, never pauses.
#include "webclient.h"

#include "core/clock.h"
#include "fiscal/registeremulator.h"

#include <QCryptographicHash>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace zarvel;
using test::WebAnswer;
using test::WebClient;
using test::accepted;

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Served {
    QTemporaryDir dir;
    quint16 port = freePort();
    QProcess serve;
    QByteArray out;

    QString registerDir() const { return dir.filePath(QStringLiteral("register")); }

    Served()
    {
        QFile ini(dir.filePath(QStringLiteral("Zarvel_simple_a.ini")));
        if (ini.open(QIODevice::WriteOnly))
            // "Р-тель" empty: amounts are read with the system's separator (see the manual).
            ini.write("[system]\ndelimitter=\n[webrequests]\nenabled=1\nuser=" + test::kWebUser + "\npassword_sha256=" +
                      QCryptographicHash::hash(test::kWebPassword, QCryptographicHash::Sha256).toHex() + "\n[journal]\npath=" +
                      dir.filePath(QStringLiteral("journal.sqlite")).toUtf8() + "\n");
        QDir().mkpath(registerDir());
    }
    ~Served()
    {
        if (serve.state() != QProcess::NotRunning) {
            serve.kill();
            serve.waitForFinished(10000);
        }
    }
    // Reads the program's protocol until `text` is in it (or the program ended, or 60 s passed).
    bool waitFor(const QByteArray &text)
    {
        QDeadlineTimer deadline(60000);
        out += serve.readAllStandardOutput(); // what came already is not told again
        while (!out.contains(text) && serve.state() == QProcess::Running && !deadline.hasExpired() &&
               serve.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            out += serve.readAllStandardOutput();
        out += serve.readAllStandardOutput();
        return out.contains(text);
    }
    bool start()
    {
        out.clear();
        serve.setWorkingDirectory(dir.path());
        serve.start(QStringLiteral(ZARVEL_CLI), {QStringLiteral("serve"), QStringLiteral("--register"), registerDir(),
                                                 QStringLiteral("--webrequests-port"), QString::number(port)});
        if (!serve.waitForStarted(10000))
            return false;
        return waitFor(QStringLiteral("Web Requests слушает").toUtf8());
    }
    void kill9()
    {
        ::kill(pid_t(serve.processId()), SIGKILL);
        serve.waitForFinished(10000);
    }
    QList<fiscal::EmulatedDocument> documents(fiscal::DocumentKind kind) const
    {
        QString why;
        const std::optional<fiscal::EmulatorState> state = fiscal::RegisterEmulator::readState(registerDir(), &why);
        QList<fiscal::EmulatedDocument> list;
        for (const fiscal::EmulatedDocument &d : state ? state->journal : QList<fiscal::EmulatedDocument>()) {
            if (d.kind == kind && d.closed && !d.cancelled)
                list.append(d);
        }
        return list;
    }
};

// The request's answer once the program has written that it is done.
WebAnswer finished(Served &s, WebClient &c, const QString &uuid)
{
    s.waitFor(QStringLiteral("Web Requests: задание %1 выполнено").arg(uuid).toUtf8());
    return c.get(uuid);
}

} // namespace

class TestWebRequestsServe : public QObject {
    Q_OBJECT
private slots:
    // The vendor's examples against the served listener, checked with the register's journal.
    void examplesAgainstServe()
    {
        Served s;
        QVERIFY2(s.start(), s.out.constData());
        WebClient c(s.port);
        const QString sale = WebClient::newUuid();
        QVERIFY(accepted(c.post(sale, {test::sellTwoByTwo()}), 201));
        QVERIFY(accepted(c.post(sale, {test::sellTwoByTwo()}), 409));
        const QString returned = WebClient::newUuid();
        QVERIFY(accepted(c.post(returned, {test::sellTwoByTwo(QStringLiteral("sellReturn"))}), 201));
        const QString shift = WebClient::newUuid();
        QCOMPARE(c.post(shift, {test::cashTask(QStringLiteral("cashIn"), 500), test::simpleTask(QStringLiteral("reportX")),
                                test::cashTask(QStringLiteral("cashOut"), 100), test::simpleTask(QStringLiteral("closeShift")),
                                test::simpleTask(QStringLiteral("openShift"))})
                     .status,
                 201);
        const WebAnswer bad = c.post(WebClient::newUuid(), {test::simpleTask(QStringLiteral("setDateTime"))});
        QCOMPARE(bad.status, 420);
        QVERIFY(bad.body.value("error").toObject().value("description").toString().startsWith(QStringLiteral("request[0].type")));

        const WebAnswer sold = finished(s, c, sale);
        QVERIFY2(sold.status_(0) == QStringLiteral("ready"), sold.raw.constData());
        QCOMPARE(finished(s, c, returned).status_(0), QStringLiteral("ready"));
        const WebAnswer closed = finished(s, c, shift);
        for (int i = 0; i < 5; ++i)
            QVERIFY2(closed.status_(i) == QStringLiteral("ready"), closed.raw.constData());
        const QList<fiscal::EmulatedDocument> receipts = s.documents(fiscal::DocumentKind::Receipt);
        QCOMPARE(receipts.size(), 2);
        QCOMPARE(receipts.at(0).receiptType, fiscal::Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(receipts.at(1).receiptType, fiscal::Libfptr::LIBFPTR_RT_SELL_RETURN);
        QCOMPARE(sold.results().first().toObject().value("result").toObject().value("fiscalParams").toObject()
                     .value("fiscalDocumentNumber").toInteger(),
                 receipts.at(0).number);
        QCOMPARE(s.documents(fiscal::DocumentKind::CashIncome).size(), 1);
        QCOMPARE(s.documents(fiscal::DocumentKind::CashOutcome).size(), 1);
        QCOMPARE(s.documents(fiscal::DocumentKind::Report).size(), 2);
        QCOMPARE(s.documents(fiscal::DocumentKind::ShiftOpening).size(), 2); // by the first receipt, by the task
    }

    // SIGKILL right after the 201, while the register prints (1.5 s a receipt): the next run makes
    // one receipt in all and answers the same uuid with that receipt.
    void killedAfterTheAnswerPrintsOnce_data()
    {
        QTest::addColumn<bool>("receiptOpen"); // killed once the register's state changed (the receipt opened)
        QTest::newRow("at once") << false;
        QTest::newRow("receipt open on the register") << true;
    }
    void killedAfterTheAnswerPrintsOnce()
    {
#ifdef Q_OS_WIN
        QSKIP("SIGKILL is a Unix signal");
#else
        QFETCH(bool, receiptOpen);
        Served s;
        fiscal::EmulatorFaults slow;
        slow.printDelayMs = 1500;
        QString why;
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(s.registerDir(), slow, &why), qPrintable(why));
        QVERIFY2(s.start(), s.out.constData());
        WebClient c(s.port);
        const QString uuid = WebClient::newUuid();
        // The register made before: its state file is there to be watched.
        {
            fiscal::RegisterEmulator made(s.registerDir(), SystemClock::instance());
            QCOMPARE(made.open(), 0);
            made.close();
        }
        QFileSystemWatcher watcher{QStringList{QDir(s.registerDir()).filePath(QStringLiteral("state.json"))}};
        QSignalSpy changed(&watcher, &QFileSystemWatcher::fileChanged);
        QVERIFY(accepted(c.post(uuid, {test::sellTwoByTwo()}), 201));
        if (receiptOpen)
            QVERIFY(changed.wait(20000)); // the register wrote its state: the receipt is open, closing takes 1.5 s
        s.kill9();
        QVERIFY(s.documents(fiscal::DocumentKind::Receipt).size() <= 1);

        QVERIFY2(s.start(), s.out.constData());
        const WebAnswer done = finished(s, c, uuid);
        QVERIFY2(done.status_(0) == QStringLiteral("ready"), done.raw.constData());
        const QList<fiscal::EmulatedDocument> receipts = s.documents(fiscal::DocumentKind::Receipt);
        QCOMPARE(receipts.size(), 1);
        const QJsonObject params = done.results().first().toObject().value("result").toObject().value("fiscalParams").toObject();
        QCOMPARE(params.value("fiscalDocumentNumber").toInteger(), receipts.first().number);
        QCOMPARE(params.value("fiscalDocumentSign").toString(), receipts.first().fiscalSign);
        QVERIFY(accepted(c.post(uuid, {test::sellTwoByTwo()}), 409));
#endif
    }
};

QTEST_GUILESS_MAIN(TestWebRequestsServe)
#include "tst_webrequestsserve.moc"
