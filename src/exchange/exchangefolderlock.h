#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace zarvel {
class Protocols;
}

namespace zarvel::exchange {

// The lock file that keeps a second copy of the program out of an exchange folder.
QString exchangeFolderLockName();

// One program per exchange folder: automatic mode holds the folder's lock file before it takes a
// file. A folder the lock cannot be made in (a share given read-only) is still served, said once;
// a folder another copy holds is refused, naming the holder.
class ExchangeFolderLock {
public:
    explicit ExchangeFolderLock(Protocols &protocols) : m_protocols(protocols) {}

    // Holds `folder` (the one held before is let go). True when it is held or cannot be locked
    // at all; false with `holder` the cashier's text when another copy holds it.
    bool hold(const QString &folder, QString *holder);
    void release();
    bool holds() const { return m_lock != nullptr; }

private:
    Protocols &m_protocols;
    std::unique_ptr<QLockFile> m_lock;
    QString m_folder;
    QString m_warnedFolder; // a folder the lock could not be created in, said once
};

} // namespace zarvel::exchange
