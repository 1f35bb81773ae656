#include "cashdb/paradoxblob.h"

#include "cashdb/paradoxheader.h"

#include <QFileInfo>

namespace zarvel::cashdb {

std::unique_ptr<BlobFile> BlobFile::openBeside(const QString &tablePath)
{
    const QFileInfo info(tablePath);
    for (const QString &ext : {QStringLiteral("mb"), QStringLiteral("MB")}) {
        const QString blobPath =
            info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + ext;
        if (QFileInfo(blobPath).isFile()) {
            auto file = std::make_unique<QFile>(blobPath);
            if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return nullptr;
            return std::unique_ptr<BlobFile>(new BlobFile(std::move(file)));
        }
    }
    return nullptr;
}

QByteArray BlobFile::read(quint32 address, qint32 length, bool graphic) const
{
    QFile &mb = *m_file;
    const qint64 mbSize = mb.size();
    const quint32 index = address & 0xFF;
    const qint64 blockOffset = address & ~quint32(0xFF);
    qint64 start = 0;
    if (index == 0xFF) {
        start = blockOffset + 9;
    } else {
        const qint64 entry = blockOffset + 12 + qint64(index) * 5;
        uchar first = 0;
        if (entry + 5 > mbSize || !mb.seek(entry) || mb.read(reinterpret_cast<char *>(&first), 1) != 1)
            return QByteArray();
        start = blockOffset + qint64(first) * 16;
    }
    if (start + length > mbSize || !mb.seek(start))
        return QByteArray();
    QByteArray data = mb.read(length);
    if (data.size() != length)
        return QByteArray();
    if (graphic && index == 0xFF) {
        // A picture stored in a block of its own: a length-prefixed "bmp" ahead of the image
        // without its first 8 bytes.
        QByteArray out("\x03\x00\x00\x00"
                       "bmp",
                       7);
        out += data.mid(8);
        return out;
    }
    return data;
}

QByteArray readBlobValue(const uchar *column, int size, bool graphic, const BlobFile *blobs)
{
    const uchar *descriptor = column + size - kBlobDescriptorSize;
    const quint32 address = readLittleEndian32(descriptor);
    const qint32 length = qint32(readLittleEndian32(descriptor + 4));
    if (length <= 0)
        return QByteArray();
    if (length <= size - kBlobDescriptorSize)
        return QByteArray(reinterpret_cast<const char *>(column), length);
    if (!blobs)
        return QByteArray();
    return blobs->read(address, length, graphic);
}

} // namespace zarvel::cashdb
