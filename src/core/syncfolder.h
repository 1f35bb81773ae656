#pragma once

#include <QString>

namespace zarvel {

// Makes a rename or a new file in the folder of `path` durable: the folder itself is synced to
// the disk (POSIX; on Windows the file system journals renames, and nothing is done). Failures
// are ignored: the file is in place either way, only its survival of a power cut is at stake.
void syncFolderOf(const QString &path);

} // namespace zarvel
