#include "fiscal/driverfactory.h"

#include "fiscal/libfptrdriver.h"
#include "fiscal/registeremulator.h"

#include <QDir>
#include <QStandardPaths>

namespace zarvel::fiscal {

QString defaultEmulatorDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.zarvel");
    return QDir(base).filePath(QStringLiteral("register"));
}

std::unique_ptr<FiscalDriver> createDriver(const DriverSettings &settings, const Clock &clock)
{
    if (settings.backend.isEmpty() || settings.backend == QLatin1String("emulator")) {
        const QString dir = settings.emulatorDir.isEmpty() ? defaultEmulatorDir() : settings.emulatorDir;
        return std::make_unique<RegisterEmulator>(dir, clock);
    }
    if (settings.backend == QLatin1String("atol"))
        return std::make_unique<LibfptrDriver>(settings);
    throw DriverError(QStringLiteral("Неизвестный драйвер ККМ «") + settings.backend +
                      QStringLiteral("» в разделе [driver] настроек"));
}

DriverFactory driverFactory(const Clock &clock)
{
    return [&clock](const DriverSettings &settings) { return createDriver(settings, clock); };
}

} // namespace zarvel::fiscal
