// A lock that only its owner's death frees: a lock file left without an owner's name (the owner
// killed between making it and writing it) is taken over once it is old enough, never while it
// may be being written, and never when it names a live owner.

#include "core/ownerlock.h"

#include <QDateTime>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvel;

class TestOwnerLock : public QObject {
    Q_OBJECT
private slots:
    void unnamedLockFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageS");
        QTest::addColumn<bool>("taken");
        QTest::newRow("empty, a minute old") << QByteArray() << 60 << true;
        QTest::newRow("garbage, a minute old") << QByteArray("\x01\x02zz") << 60 << true;
        QTest::newRow("empty, just made") << QByteArray() << 0 << false;
        // The clock was set back after the owner died: the file must not wait for ever.
        QTest::newRow("empty, dated a minute ahead") << QByteArray() << -60 << true;
    }
    void unnamedLockFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, ageS);
        QFETCH(bool, taken);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.lock"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            QVERIFY(f.flush());
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageS), QFileDevice::FileModificationTime));
        }
        QLockFile lock(path);
        QCOMPARE(takeOwnerLock(lock), taken);
        if (!taken)
            QCOMPARE(lock.error(), QLockFile::LockFailedError);
    }

    // A lock held by a live owner (this process) is never taken, however old its file.
    void aLiveOwnerKeepsItsLock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("x.lock"));
        QLockFile owner(path);
        QVERIFY(takeOwnerLock(owner));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        QLockFile other(path);
        QVERIFY(!takeOwnerLock(other));
        QCOMPARE(other.error(), QLockFile::LockFailedError);
        owner.unlock();
        QVERIFY(takeOwnerLock(other));
    }
};

QTEST_GUILESS_MAIN(TestOwnerLock)
#include "tst_ownerlock.moc"
