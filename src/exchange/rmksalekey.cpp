#include "exchange/rmksalekey.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

QString rmkFolderIdentity(const QString &dbFolder)
{
    const QFileInfo info(dbFolder);
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
#if defined(Q_OS_WIN)
    path = path.toCaseFolded();
#endif
    return path;
}

QString rmkSaleKey(const QString &dbFolder, qint64 number)
{
    return rmkFolderIdentity(dbFolder) + QLatin1Char('#') + QString::number(number);
}

} // namespace zarvel::exchange
