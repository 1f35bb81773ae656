// The system's request to stop reaches the event loop as a signal of StopSignals (Unix: SIGTERM
// and SIGINT sent to this process).
#include "core/stopsignals.h"

#include <QSignalSpy>
#include <QtTest>
#include <csignal>

using namespace zarvel;

class TestStopSignals : public QObject {
    Q_OBJECT
private slots:
    void requestReachesTheLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("what");
        QTest::newRow("SIGTERM") << int(SIGTERM) << QStringLiteral("SIGTERM");
        QTest::newRow("SIGINT") << int(SIGINT) << QStringLiteral("SIGINT");
    }
    void requestReachesTheLoop()
    {
#ifdef Q_OS_WIN
        QSKIP("the console's events are not sent to a test");
#else
        QFETCH(int, signal);
        QFETCH(QString, what);
        StopSignals stop;
        QSignalSpy spy(&stop, &StopSignals::requested);
        std::raise(signal);
        // The pipe's byte is read on the event loop (a socket's deadline, never a pause).
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), what);
#endif
    }
};

QTEST_GUILESS_MAIN(TestStopSignals)
#include "tst_stopsignals.moc"
