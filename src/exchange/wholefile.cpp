#include "exchange/wholefile.h"

#include <QFile>

namespace zarvel::exchange {

std::optional<QByteArray> readWholeFile(const QString &path, QString *why)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    return bytes;
}

} // namespace zarvel::exchange
