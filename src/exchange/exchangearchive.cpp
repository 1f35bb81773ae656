#include "exchange/exchangearchive.h"

#include "core/error.h"
#include "core/syncfolder.h"
#include "exchange/exchangefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace zarvel::exchange {

bool moveIntoArchive(const QString &source, const QString &target)
{
    if (!QFile::rename(source, target))
        return false;
    // Both folders changed: the rename survives a power cut.
    syncFolderOf(target);
    syncFolderOf(source);
    return true;
}

bool moveBackFromArchive(const QString &target, const QString &source)
{
    if (QFile::exists(source) || !QFile::rename(target, source))
        return false;
    syncFolderOf(source);
    syncFolderOf(target);
    return true;
}

QString markArchivedFileFailed(const QString &archivePath)
{
    if (archivePath.isEmpty() || !QFile::exists(archivePath))
        return QString();
    const QFileInfo info(archivePath);
    if (info.fileName().contains(QStringLiteral("_ОШИБКА")))
        return QString();
    const QString target = QDir::toNativeSeparators(info.dir().filePath(failedArchiveName(info.fileName())));
    if (!QFile::rename(archivePath, target))
        return QString();
    syncFolderOf(target);
    return target;
}

void writeArchiveCopy(const QString &folder, const QDateTime &now, const receipt::ReceiptForm &form)
{
    if (folder.trimmed().isEmpty())
        return;
    const QString path = QDir(folder.trimmed()).filePath(archiveCopyName(now));
    QSaveFile file(path);
    const QByteArray bytes = archiveCopy(form);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace zarvel::exchange
