#include "core/ownerlock.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>

namespace zarvel {

bool takeOwnerLock(QLockFile &lock, int unnamedAfterMs)
{
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        return true;
    if (lock.error() != QLockFile::LockFailedError)
        return false;
    qint64 pid = 0;
    QString host;
    QString app;
    if (lock.getLockInfo(&pid, &host, &app) && pid > 0)
        return false; // a named owner: QLockFile already took it over if that owner is gone
    const QFileInfo file(lock.fileName());
    const qint64 age = file.lastModified().msecsTo(QDateTime::currentDateTime());
    if (!file.exists() || qAbs(age) < unnamedAfterMs)
        return false;
    lock.removeStaleLockFile();
    return lock.tryLock(0);
}

} // namespace zarvel
