#pragma once

// Blobs: the values of memo, blob and graphic columns. A short value stands in the record itself;
// a longer one lives in the table's blob file ("<table>.MB"), which the record's blob descriptor
// points into.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

namespace zarvel::cashdb {

// The blob file beside a table, opened read-only and shared like the table.
class BlobFile {
public:
    // The blob file of table `tablePath` ("<name>.mb", else "<name>.MB"), or nullptr when there is
    // none or it does not open.
    static std::unique_ptr<BlobFile> openBeside(const QString &tablePath);

    // `length` bytes of the value the address of a blob descriptor points at; empty when the
    // address or the length leaves the file. A graphic stored in a block of its own comes with the
    // "bmp" prefix the dataset delivers.
    QByteArray read(quint32 address, qint32 length, bool graphic) const;

private:
    explicit BlobFile(std::unique_ptr<QFile> file) : m_file(std::move(file)) {}
    std::unique_ptr<QFile> m_file;
};

// The value of a blob column from its `size` bytes in a record (`column`), whose last 10 bytes are
// the blob descriptor: address (index in the low byte, block offset in the rest), length,
// modification number. Empty for a blank value, or for one in the blob file when `blobs` is
// nullptr.
QByteArray readBlobValue(const uchar *column, int size, bool graphic, const BlobFile *blobs);

} // namespace zarvel::cashdb
