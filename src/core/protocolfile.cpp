#include "core/protocolfile.h"

#include <QFileInfo>

namespace zarvel {

bool ProtocolFile::open(const QString &path, qint64 maxBytes, int keep, QString *why)
{
    m_file.close();
    m_file.setFileName(path);
    m_maxBytes = qMax<qint64>(4096, maxBytes);
    m_keep = qMax(0, keep);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *why = m_file.errorString();
        return false;
    }
    return true;
}

void ProtocolFile::write(const QString &line)
{
    if (!m_file.isOpen())
        return;
    const QByteArray bytes = line.toUtf8() + "\r\n";
    if (m_file.size() > 0 && m_file.size() + bytes.size() > m_maxBytes)
        rotate();
    m_file.write(bytes);
    m_file.flush();
}

void ProtocolFile::rotate()
{
    const QString path = m_file.fileName();
    m_file.close();
    QFile::remove(path + QLatin1Char('.') + QString::number(m_keep));
    for (int i = m_keep - 1; i >= 1; --i)
        QFile::rename(path + QLatin1Char('.') + QString::number(i), path + QLatin1Char('.') + QString::number(i + 1));
    if (m_keep > 0)
        QFile::rename(path, path + QStringLiteral(".1"));
    else
        QFile::remove(path);
    m_file.setFileName(path);
    m_file.open(QIODevice::WriteOnly | QIODevice::Append); // a failure leaves it closed: lines are kept in memory
}

} // namespace zarvel
