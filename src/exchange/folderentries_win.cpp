#include "exchange/filesettling.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <chrono>
#include <filesystem>
#include <system_error>

namespace zarvel::exchange {

namespace {

namespace fs = std::filesystem;

qint64 msOf(fs::file_time_type t)
{
    const auto system = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

fs::path pathOf(const QString &path)
{
    return fs::path(path.toStdWString());
}

QString nameOf(const fs::path &path)
{
    return QString::fromStdWString(path.filename().wstring());
}

} // namespace

// The directory listing of Windows gives each entry's size and time with its name.
QList<FolderEntry> listEntries(const QString &folder, const QString &prefix)
{
    QList<FolderEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(pathOf(folder), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = nameOf(it->path());
        if (!name.startsWith(prefix, Qt::CaseInsensitive)) // as the file system matches names
            continue;
        std::error_code e;
        const fs::file_status link = it->symlink_status(e);
        if (e)
            continue;
        const fs::file_status target = it->status(e);
        if (e) {
            // A link to nothing is listed (it cannot be read, and is told of as such).
            if (fs::is_symlink(link))
                out.append(FolderEntry{name, FileSettling::Stamp{0, 0}});
            continue;
        }
        // Folders, pipes and devices are no exchange files (a pipe would hold the reader).
        if (!fs::is_regular_file(target))
            continue;
        const std::uintmax_t size = it->file_size(e);
        if (e)
            continue;
        const fs::file_time_type time = it->last_write_time(e);
        if (e)
            continue;
        const FileSettling::Stamp stamp{qint64(size), msOf(time)};
        out.append(FolderEntry{name, stamp});
    }
    return out;
}

FileSettling::Stamp stampOfFile(const QString &path)
{
    std::error_code e;
    const fs::path p = pathOf(path);
    const std::uintmax_t size = fs::file_size(p, e);
    if (e)
        return FileSettling::Stamp{-1, 0};
    const fs::file_time_type time = fs::last_write_time(p, e);
    if (e)
        return FileSettling::Stamp{-1, 0};
    return FileSettling::Stamp{qint64(size), msOf(time)};
}

} // namespace zarvel::exchange

#endif
