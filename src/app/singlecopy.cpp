#include "app/singlecopy.h"

#include "core/ownerlock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace zarvel::app {

namespace {

const QByteArray kShow = QByteArrayLiteral("show\n");

QString sanitized(const QString &key)
{
    QString out;
    for (QChar c : key)
        if ((c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') || c == QLatin1Char('-'))
            out += c;
    return out.left(80);
}

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        name = QDir::home().dirName();
    return name;
}

} // namespace

SingleCopy::SingleCopy(const QString &key, QObject *parent) : QObject(parent), m_key(sanitized(key))
{
    if (m_key.isEmpty())
        m_key = sanitized(defaultKey());
}

SingleCopy::~SingleCopy()
{
    if (m_server)
        m_server->close();
    if (m_lock)
        m_lock->unlock();
}

QString SingleCopy::defaultKey()
{
    const QString user = sanitized(userName());
    return QStringLiteral("zarvel_simple-") + (user.isEmpty() ? QStringLiteral("user") : user);
}

QString SingleCopy::keyFromEnvironment()
{
    const QString key = sanitized(qEnvironmentVariable("ZARVEL_SINGLE_COPY_KEY"));
    return key.isEmpty() ? defaultKey() : key;
}

QString SingleCopy::defaultLockFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString SingleCopy::lockFilePath() const
{
    return QDir(m_lockFolder).filePath(m_key + QStringLiteral(".lock"));
}

SingleCopy::Claim SingleCopy::claim()
{
    if (m_server)
        return Claim::First;
    m_error.clear();
    auto lock = std::make_unique<QLockFile>(lockFilePath());
    // The program runs for days: the lock never goes stale by age, only when its owner is gone.
    if (!takeOwnerLock(*lock)) {
        if (lock->error() == QLockFile::LockFailedError)
            return Claim::OtherCopyRuns;
        m_error = QStringLiteral("Не удалось проверить, не запущена ли программа уже: нет доступа к файлу %1")
                      .arg(QDir::toNativeSeparators(lockFilePath()));
        return Claim::Failed;
    }
    m_lock = std::move(lock);

    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket left behind by a crashed copy can be removed safely.
    if (!m_server->listen(m_key)) {
        QLocalServer::removeServer(m_key);
        m_server->listen(m_key);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (socket->canReadLine() && socket->readLine() == kShow) {
                    emit showRequested();
                    socket->disconnectFromServer();
                }
            });
        }
    });
    return Claim::First;
}

bool SingleCopy::askPrimaryToShow(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_key);
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShow);
            const bool sent = socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
            // Wait until the first copy has read the request and hung up.
            socket.waitForDisconnected(int(std::max<qint64>(1, deadline.remainingTime())));
            return sent;
        }
        // The first copy holds the lock but is not listening yet: wait for it on its lock file.
        QLockFile probe(lockFilePath());
        probe.setStaleLockTime(0);
        if (probe.tryLock(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())))) {
            probe.unlock();
            return false; // nobody holds the lock any more
        }
    }
    return false;
}

} // namespace zarvel::app
