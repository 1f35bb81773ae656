#include "exchange/filesettling.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QDir>

#include <windows.h>

namespace zarvel::exchange {

bool heldByWriter(const QString &path)
{
    // Opened for reading while refusing others the right to write: this fails with a sharing
    // violation exactly while a writer still has the file open.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE h = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return false;
}

} // namespace zarvel::exchange

#endif
