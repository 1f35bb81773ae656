#pragma once

#include <QByteArray>
#include <QString>

namespace zarvel::fiscal {

// Writes `bytes` into the file at `path` at offset `at`, cutting off whatever the file held from
// there on (the file is created when missing), and returns only once the data is on the disk
// (fsync / FlushFileBuffers). With empty `bytes` it only cuts the file. The one place that needs
// the operating system's own calls: syncedfile_posix.cpp and syncedfile_win.cpp.
bool writeSyncedAt(const QString &path, qint64 at, const QByteArray &bytes, QString *error);

} // namespace zarvel::fiscal
