// register --settings <command> [--json]: the register the "[driver]" settings of the working
// folder name (a real register through the vendor's library, or the emulator), so an installer can
// check the connection without the window.
#include "main/cli/cli.h"

#include "app/desk.h"
#include "app/inifile.h"
#include "app/settingsstore.h"
#include "core/clock.h"
#include "fiscal/driverfactory.h"
#include "fiscal/libfptrdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

using fiscal::FiscalDriver;
using fiscal::Libfptr;

void printJson(const QJsonObject &o)
{
    outBytes(QJsonDocument(o).toJson(QJsonDocument::Indented));
}

// The connection settings the library has in force, without the passwords.
QString connectionText(fiscal::LibfptrDriver &d)
{
    QJsonObject o = QJsonDocument::fromJson(d.settingsText().toUtf8()).object();
    o.remove(QStringLiteral("AccessPassword"));
    o.remove(QStringLiteral("UserPassword"));
    QStringList parts;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value().toVariant().toString();
    return parts.join(QLatin1Char(' '));
}

class Connection {
public:
    fiscal::DriverSettings settings;
    std::unique_ptr<FiscalDriver> driver;

    // Reads the settings file of the working folder and connects; prints why not and returns false.
    bool connect()
    {
        // The program's own folders (the emulator's default state folder among them).
        QCoreApplication::setApplicationName(QStringLiteral("zarvel_simple"));
        QCoreApplication::setOrganizationName(QStringLiteral("Zarvel"));
        const QString path = QDir::current().filePath(app::Desk::defaultSettingsFileName());
        app::IniFile ini;
        ini.read(path); // a missing file: the defaults; an unreadable one raises
        QStringList problems;
        settings = app::settings::readDriver(ini, app::Desk::defaultEmulatorDir(), &problems);
        for (const QString &p : problems)
            err(p + QLatin1Char('\n'));
        driver = fiscal::createDriver(settings, SystemClock::instance());
        driver->setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, settings.accessPassword);
        driver->setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, settings.userPassword);
        driver->applySingleSettings();
        if (driver->open() != 0) {
            err(QStringLiteral("Нет связи с ККМ: ") + driver->errorDescription() + QLatin1Char('\n'));
            return false;
        }
        return true;
    }

    ~Connection()
    {
        if (!driver)
            return;
        try {
            driver->close();
            driver->free();
        } catch (const Error &) {
            // leaving anyway
        }
    }

    fiscal::LibfptrDriver *library() const { return dynamic_cast<fiscal::LibfptrDriver *>(driver.get()); }
};

// A refused question told on standard error; true when the register answered.
bool answered(FiscalDriver &d, int result, const QString &question)
{
    if (result == 0)
        return true;
    err(QStringLiteral("ККМ не ответила на запрос ") + question + QStringLiteral(": ") + d.errorDescription() +
        QLatin1Char('\n'));
    return false;
}

int status(bool json)
{
    Connection c;
    if (!c.connect())
        return 1;
    FiscalDriver &d = *c.driver;
    d.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
    if (!answered(d, d.queryData(), QStringLiteral("состояния")))
        return 1;
    const int documents = d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT);
    // The last fiscal document (the status's own document number counts every document).
    d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
    if (!answered(d, d.fnQueryData(), QStringLiteral("последнего документа")))
        return 1;
    const int lastDocument = d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
    fiscal::LibfptrDriver *lib = c.library();
    if (json) {
        QJsonObject o{{QStringLiteral("backend"), c.settings.backend},
                      {QStringLiteral("connected"), true},
                      {QStringLiteral("driver_version"), d.version()},
                      {QStringLiteral("last_document_number"), lastDocument},
                      {QStringLiteral("documents_count"), documents}};
        if (lib) {
            o.insert(QStringLiteral("library"), QDir::toNativeSeparators(lib->libraryFile()));
            o.insert(QStringLiteral("connection"), connectionText(*lib));
        }
        printJson(o);
        return 0;
    }
    out(QStringLiteral("backend: ") + c.settings.backend + QLatin1Char('\n'));
    if (lib) {
        out(QStringLiteral("library: ") + QDir::toNativeSeparators(lib->libraryFile()) + QLatin1Char('\n'));
        out(QStringLiteral("connection: ") + connectionText(*lib) + QLatin1Char('\n'));
    }
    out(QStringLiteral("driver version: ") + d.version() + QLatin1Char('\n'));
    out(QStringLiteral("connected: yes\n"));
    out(QStringLiteral("last document: ") + QString::number(lastDocument) + QLatin1Char('\n'));
    out(QStringLiteral("documents: ") + QString::number(documents) + QLatin1Char('\n'));
    return 0;
}

int xReport(bool json)
{
    Connection c;
    if (!c.connect())
        return 1;
    FiscalDriver &d = *c.driver;
    d.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr::LIBFPTR_RT_X);
    if (d.report() != 0) {
        err(QStringLiteral("Отчет не напечатан: ") + d.errorDescription() + QLatin1Char('\n'));
        return 1;
    }
    if (json)
        printJson(
            QJsonObject{{QStringLiteral("report"), QStringLiteral("x")}, {QStringLiteral("printed"), true}});
    else
        out(QStringLiteral("X report printed.\n"));
    return 0;
}

int lastDocument(bool json)
{
    Connection c;
    if (!c.connect())
        return 1;
    FiscalDriver &d = *c.driver;
    d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
    if (!answered(d, d.fnQueryData(), QStringLiteral("последнего документа")))
        return 1;
    const int number = d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
    const QString sign = d.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
    if (json) {
        printJson(QJsonObject{{QStringLiteral("number"), number}, {QStringLiteral("fiscal_sign"), sign}});
        return 0;
    }
    out(QStringLiteral("last document: ") + QString::number(number) + QLatin1Char('\n'));
    out(QStringLiteral("fiscal sign: ") + sign + QLatin1Char('\n'));
    return 0;
}

} // namespace

int registerWithSettings(const QString &command, bool json)
{
    try {
        if (command == QLatin1String("status"))
            return status(json);
        if (command == QLatin1String("x-report"))
            return xReport(json);
        if (command == QLatin1String("last-document"))
            return lastDocument(json);
    } catch (const Error &e) {
        err(e.message() + QLatin1Char('\n'));
        return 1;
    }
    err(QStringLiteral("usage: zarvel-cli register --settings status|x-report|last-document [--json]\n"));
    return 2;
}

} // namespace zarvel::cli
