#include "exchange/exchangefolderlock.h"

#include "core/protocols.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

QString exchangeFolderLockName()
{
    return QStringLiteral("zarvel-simple.lock");
}

bool ExchangeFolderLock::hold(const QString &given, QString *holder)
{
    const QString folder = QDir::cleanPath(given.trimmed());
    if (m_lock && folder == m_folder)
        return true;
    release();
    if (given.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return true; // no folder, no files: nothing to share
    const QString lockPath = QDir(folder).filePath(exchangeFolderLockName());
    auto lock = std::make_unique<QLockFile>(lockPath);
    // Held as long as its owner runs, however long that is; taken over once the owner is gone.
    lock->setStaleLockTime(0);
    const QString shown = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (!lock->tryLock(0)) {
        const bool noLockFile = QFileInfo::exists(lockPath) && !QFileInfo(lockPath).isFile();
        if (lock->error() != QLockFile::LockFailedError || noLockFile) {
            // A folder this program may not write in: it still works there, but cannot tell
            // another copy it does. Said once per folder.
            if (m_warnedFolder != folder)
                m_protocols.writelogAlways(
                    QStringLiteral("Не удалось создать файл %1 в папке обмена %2: другая копия программы на этой "
                                   "папке не будет замечена")
                        .arg(exchangeFolderLockName(), shown));
            m_warnedFolder = folder;
            return true;
        }
        qint64 pid = 0;
        QString host;
        QString app;
        const QString who = lock->getLockInfo(&pid, &host, &app)
                                ? QStringLiteral("процесс %1 на компьютере %2").arg(pid).arg(host)
                                : QStringLiteral("файл %1").arg(QDir::toNativeSeparators(lockPath));
        *holder = QStringLiteral("Папку обмена %1 уже обрабатывает другая копия программы, %2").arg(shown, who);
        return false;
    }
    m_lock = std::move(lock);
    m_folder = folder;
    return true;
}

void ExchangeFolderLock::release()
{
    m_lock.reset();
    m_folder.clear();
}

} // namespace zarvel::exchange
