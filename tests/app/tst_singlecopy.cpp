#include "app/singlecopy.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;

namespace {

QString uniqueKey(const char *name)
{
    return QStringLiteral("zarvel-test-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QLatin1String(name));
}

// Starts the probe program as the first copy and waits until it says so.
bool startFirst(QProcess &process, const QString &key)
{
    process.start(QStringLiteral(SINGLECOPY_PROBE), {key});
    if (!process.waitForStarted(10000))
        return false;
    while (!process.canReadLine())
        if (!process.waitForReadyRead(10000))
            return false;
    return process.readLine() == "first\n";
}

bool waitForLine(QProcess &process, const QByteArray &line)
{
    while (!process.canReadLine())
        if (!process.waitForReadyRead(10000))
            return false;
    return process.readLine() == line;
}

void finish(QProcess &process)
{
    process.closeWriteChannel();
    if (!process.waitForFinished(10000))
        process.kill();
}

} // namespace

class TestSingleCopy : public QObject {
    Q_OBJECT
private slots:
    // The program itself, started while a copy runs: it ends at once with no window and no
    // settings file, and the running copy is asked to show itself.
    void secondProgramEndsAndShowsTheFirst()
    {
        const QString key = uniqueKey("program");
        QProcess first;
        QVERIFY(startFirst(first, key));

        QTemporaryDir work;
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZARVEL_SINGLE_COPY_KEY"), key);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(work.path());
        second.start(QStringLiteral(ZARVEL_SIMPLE), {QStringLiteral("start")});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QVERIFY(!QFile::exists(work.filePath(QStringLiteral("Zarvel_simple_a.ini"))));

        QVERIFY(waitForLine(first, "show\n"));
        QCOMPARE(first.state(), QProcess::Running);
        finish(first);
    }

    void everyLaterCopyIsRefused()
    {
        const QString key = uniqueKey("probes");
        QProcess first;
        QVERIFY(startFirst(first, key));
        for (int i = 0; i < 2; ++i) {
            QProcess later;
            later.start(QStringLiteral(SINGLECOPY_PROBE), {key});
            QVERIFY(later.waitForFinished(10000));
            QCOMPARE(later.exitCode(), 3);
            QVERIFY(waitForLine(first, "show\n"));
        }
        finish(first);

        // Once the first copy has ended, the next start is a first copy again.
        QProcess next;
        QVERIFY(startFirst(next, key));
        finish(next);
    }

    // A copy that crashed leaves its lock and socket behind; the next start takes them over.
    void lockOfACrashedCopyIsTakenOver()
    {
        const QString key = uniqueKey("crash");
        QProcess crashed;
        QVERIFY(startFirst(crashed, key));
        crashed.kill();
        QVERIFY(crashed.waitForFinished(10000));

        QProcess next;
        QVERIFY(startFirst(next, key));
        QProcess later;
        later.start(QStringLiteral(SINGLECOPY_PROBE), {key});
        QVERIFY(later.waitForFinished(10000));
        QCOMPARE(later.exitCode(), 3);
        QVERIFY(waitForLine(next, "show\n"));
        finish(next);
    }

    // The lock sits in the user's runtime folder, not in the shared temporary folder.
    void lockIsInTheRuntimeFolder()
    {
#if defined(Q_OS_LINUX)
        QTemporaryDir runtime;
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        app::SingleCopy copy(QStringLiteral("zarvel_test_runtime"));
        const QString path = copy.lockFilePath();
        qputenv("XDG_RUNTIME_DIR", saved);
        QCOMPARE(path, runtime.filePath(QStringLiteral("zarvel_test_runtime.lock")));
#else
        QSKIP("the runtime folder is checked where it has a fixed place");
#endif
    }

    // A lock that cannot be made is an error, not "another copy runs".
    void lockThatCannotBeMadeIsAnError()
    {
        QTemporaryDir dir;
        const QString notAFolder = dir.filePath(QStringLiteral("file"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        app::SingleCopy copy(QStringLiteral("zarvel_test_nolock"));
        copy.setLockFolder(notAFolder);
        QCOMPARE(copy.claim(), app::SingleCopy::Claim::Failed);
        QVERIFY(copy.errorText().contains(QDir::toNativeSeparators(copy.lockFilePath())));

        app::SingleCopy first(QStringLiteral("zarvel_test_nolock"));
        first.setLockFolder(dir.path());
        QCOMPARE(first.claim(), app::SingleCopy::Claim::First);
    }

    void keysAreSafeNames()
    {
        app::SingleCopy copy(QStringLiteral("../../etc/passwd x"));
        QCOMPARE(copy.serverName(), QStringLiteral("etcpasswdx"));
        QVERIFY(app::SingleCopy::defaultKey().startsWith(QStringLiteral("zarvel_simple-")));
    }
};

QTEST_GUILESS_MAIN(TestSingleCopy)
#include "tst_singlecopy.moc"
