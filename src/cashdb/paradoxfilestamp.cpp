#include "cashdb/paradoxfilestamp.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace zarvel::cashdb {

FileStamp fileStamp(const QFile &file)
{
    FileStamp s;
    const int fd = file.handle();
    if (fd < 0)
        return s;
#ifdef Q_OS_WIN
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info))
        return s;
    s.volume = info.dwVolumeSerialNumber;
    s.fileId = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    s.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    s.modified =
        qint64((quint64(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
#else
    struct stat st;
    if (fstat(fd, &st) != 0)
        return s;
    s.volume = quint64(st.st_dev);
    s.fileId = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // The status change time moves on every write, also one that sets the modification time back.
    s.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#endif
    s.valid = true;
    return s;
}

} // namespace zarvel::cashdb
