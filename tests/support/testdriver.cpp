#include "testdriver.h"

#include "fiscal/driverfactory.h"
#include "fiscal/libfptrdriver.h"
#include "fiscal/registeremulator.h"

#include <QLibrary>

namespace zarvel::test {

bool onLibraryBackend()
{
    return qEnvironmentVariable("ZARVEL_TEST_BACKEND") == QLatin1String("atol");
}

QString standinLibrary()
{
    return qEnvironmentVariable("ZARVEL_TEST_LIBFPTR");
}

QString testDriverVersion()
{
    return onLibraryBackend() ? QStringLiteral("10.10.8.0")
                              : QStringLiteral("zarvel-emulator " ZARVEL_VERSION);
}

bool isConnected(fiscal::FiscalDriver *driver)
{
    if (auto *reg = dynamic_cast<fiscal::RegisterEmulator *>(driver))
        return reg->isConnected();
    if (auto *lib = dynamic_cast<fiscal::LibfptrDriver *>(driver))
        return lib->isOpened();
    return false;
}

void configureStandin(const QString &dir, const Clock *clock)
{
    if (!onLibraryBackend())
        return;
    QLibrary lib(standinLibrary());
    using Configure = void (*)(const wchar_t *, const Clock *);
    auto configure = reinterpret_cast<Configure>(lib.resolve("zarvel_standin_configure"));
    if (!configure)
        throw fiscal::DriverError(QStringLiteral("stand-in library not usable: ") + lib.errorString());
    configure(dir.toStdWString().c_str(), clock);
}

std::unique_ptr<fiscal::FiscalDriver> makeTestDriver(const QString &dir, const Clock &clock)
{
    if (!onLibraryBackend())
        return std::make_unique<fiscal::RegisterEmulator>(dir, clock);
    configureStandin(dir, &clock);
    fiscal::DriverSettings settings;
    settings.backend = QStringLiteral("atol");
    settings.library = standinLibrary();
    return std::make_unique<fiscal::LibfptrDriver>(settings);
}

fiscal::DriverFactory testDriverFactory(std::function<QString()> dir, const Clock &clock)
{
    return [dir = std::move(dir), &clock](const fiscal::DriverSettings &settings) {
        if (!onLibraryBackend() ||
            (!settings.backend.isEmpty() && settings.backend != QLatin1String("emulator")))
            return fiscal::createDriver(settings, clock);
        const QString folder = settings.emulatorDir.isEmpty() ? dir() : settings.emulatorDir;
        configureStandin(folder, &clock);
        fiscal::DriverSettings s = settings;
        s.backend = QStringLiteral("atol");
        s.library = standinLibrary();
        return fiscal::createDriver(s, clock);
    };
}

} // namespace zarvel::test
