#include "fiscal/syncedfile.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QDir>

#include <windows.h>

namespace zarvel::fiscal {

bool writeSyncedAt(const QString &path, qint64 at, const QByteArray &bytes, QString *error)
{
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    auto failed = [error, h] {
        if (error)
            *error = QStringLiteral("ошибка Windows ") + QString::number(GetLastError());
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return false;
    };
    if (h == INVALID_HANDLE_VALUE)
        return failed();
    LARGE_INTEGER offset, size;
    offset.QuadPart = at;
    if (!GetFileSizeEx(h, &size) || !SetFilePointerEx(h, offset, nullptr, FILE_BEGIN) ||
        (size.QuadPart != at && !SetEndOfFile(h)))
        return failed();
    qint64 done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(qMin<qint64>(bytes.size() - done, 1 << 30));
        if (!WriteFile(h, bytes.constData() + done, chunk, &written, nullptr))
            return failed();
        done += written;
    }
    if (!FlushFileBuffers(h))
        return failed();
    CloseHandle(h);
    return true;
}

} // namespace zarvel::fiscal

#endif
