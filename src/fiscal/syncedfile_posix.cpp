#include "fiscal/syncedfile.h"

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvel::fiscal {

bool writeSyncedAt(const QString &path, qint64 at, const QByteArray &bytes, QString *error)
{
    auto failed = [error](int fd) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return failed(fd);
    // Cut only when there is something past `at`: cutting a large file costs time even when its
    // size stays the same.
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failed(fd);
    if (st.st_size != off_t(at) && ::ftruncate(fd, off_t(at)) != 0)
        return failed(fd);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(at + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(fd);
        }
        done += n;
    }
    if (::fsync(fd) != 0)
        return failed(fd);
    if (::close(fd) != 0)
        return failed(-1);
    return true;
}

} // namespace zarvel::fiscal

#endif
