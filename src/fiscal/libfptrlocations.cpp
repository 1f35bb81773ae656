// Where the vendor's installer puts its library, per system.
#include "fiscal/libfptrlibrary.h"

#include "fiscal/libfptrconstants.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace zarvel::fiscal {

QStringList LibfptrLibrary::searchLocations()
{
    const QString name = libfptr::libraryFileName();
    QStringList places;
    if (QCoreApplication::instance())
        places << QDir(QCoreApplication::applicationDirPath()).filePath(name);
#if defined(Q_OS_WIN)
    // The driver's installer records its folder here; the library is in its "bin" folder. A 32-bit
    // program is shown the 32-bit view of the key, which is the driver of its own bitness.
    const QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ATOL\\Drivers\\10.0\\KKT"),
                        QSettings::NativeFormat);
    const QString installDir = key.value(QStringLiteral("INSTALL_DIR")).toString();
    if (!installDir.isEmpty())
        places << QDir(QDir(installDir).filePath(QStringLiteral("bin"))).filePath(name);
#endif
    // The system's library search path (LD_LIBRARY_PATH, the linker cache; PATH on Windows).
    places << name;
    return places;
}

} // namespace zarvel::fiscal
