#include "exchange/filesettling.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QFile>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zarvel::exchange {

namespace {

qint64 msOf(const struct stat &st)
{
#if defined(__APPLE__)
    return qint64(st.st_mtimespec.tv_sec) * 1000 + st.st_mtimespec.tv_nsec / 1000000;
#else
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
#endif
}

} // namespace

// One stat per entry (the folder is read at every poll, ten thousand files and more).
QList<FolderEntry> listEntries(const QString &folder, const QString &prefix)
{
    QList<FolderEntry> out;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return out;
    const int fd = ::dirfd(dir);
    const QByteArray start = QFile::encodeName(prefix);
    while (const struct dirent *e = ::readdir(dir)) {
        if (::strncmp(e->d_name, start.constData(), size_t(start.size())) != 0)
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, 0) != 0) {
            // A link to nothing is listed (it cannot be read, and is told of as such).
            struct stat link;
            if (::fstatat(fd, e->d_name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
                out.append(FolderEntry{QFile::decodeName(e->d_name), FileSettling::Stamp{0, 0}});
            continue;
        }
        // Folders, pipes and devices are no exchange files (a pipe would hold the reader).
        if (!S_ISREG(st.st_mode))
            continue;
        out.append(FolderEntry{QFile::decodeName(e->d_name), FileSettling::Stamp{qint64(st.st_size), msOf(st)}});
    }
    ::closedir(dir);
    return out;
}

FileSettling::Stamp stampOfFile(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileSettling::Stamp{-1, 0};
    return FileSettling::Stamp{qint64(st.st_size), msOf(st)};
}

} // namespace zarvel::exchange

#endif
