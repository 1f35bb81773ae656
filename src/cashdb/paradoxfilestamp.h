#pragma once

#include <QtGlobal>

class QFile;

namespace zarvel::cashdb {

// What tells one state of an open file from another: the file's identity on its volume, its size
// and its last write time in the finest unit the platform keeps.
struct FileStamp {
    quint64 volume = 0;
    quint64 fileId = 0;
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds (POSIX) or 100-nanosecond ticks (Windows)
    qint64 changed = 0;  // status change time in nanoseconds (POSIX only)
    bool valid = false;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// The stamp of an open file, taken from its handle; `valid` is false when the platform gives none.
FileStamp fileStamp(const QFile &file);

} // namespace zarvel::cashdb
