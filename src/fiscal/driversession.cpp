#include "fiscal/driversession.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "core/timer.h"

namespace zarvel::fiscal {

namespace {

const QString kNotLoaded = QStringLiteral("ККМ не загружена, возможно она заблокирована тест-драйвером.");

} // namespace

DriverSession::DriverSession(Dependencies deps) : m_deps(std::move(deps))
{
}

DriverSession::~DriverSession() = default;

void DriverSession::dropOldDriver()
{
    if (!m_driver)
        return;
    // A new session start never leaves the previous connection open behind a forgotten object.
    try {
        closeDriver(QStringLiteral("Драйвер ККМ: прежнее соединение не закрылось: "));
    } catch (const DriverError &) {
        m_driver.reset();
    }
}

void DriverSession::closeDriver(const QString &failureLine)
{
    if (m_released) {
        m_driver.reset();
        return;
    }
    try {
        m_driver->close();
    } catch (const DriverError &e) {
        m_deps.protocols.writelog(failureLine + e.message());
        throw;
    }
    m_driver.reset();
}

bool DriverSession::driverinitial()
{
    Protocols &log = m_deps.protocols;
    log.session(QStringLiteral("Драйвер.Создаем объект"));
    dropOldDriver();
    m_released = false;
    m_startFailure.clear();
    const DriverSettings settings = m_deps.settings ? m_deps.settings() : DriverSettings();
    try {
        m_driver = m_deps.factory(settings);
        if (!m_driver)
            throw DriverError(QStringLiteral("драйвер ККМ не создан"));
    } catch (const DriverError &e) {
        m_driver.reset();
        log.writelog(kNotLoaded);
        log.writelog(QStringLiteral("Драйвер ККМ не создан: ") + e.message());
        m_deps.dialogs.showMessage(QStringLiteral("Не удалось загрузить драйвер ККМ: ") + e.message());
        return false;
    }

    try {
        m_driver->setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, settings.accessPassword);
        m_driver->setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, settings.userPassword);
        m_driver->applySingleSettings();
        log.session(QStringLiteral("Драйвер.Создали объект"));
        log.session(QStringLiteral("Драйвер.Проверили версию-") + m_driver->version());
        log.session(QStringLiteral("Драйвер.открываем доступ к ККМ"));
        const int opened = m_driver->open();
        if (opened != 0) {
            AnswerDriver(opened);
            log.session(QStringLiteral("Драйвер.Не подключились"));
            if (m_deps.timerPrintcheck)
                m_deps.timerPrintcheck->setEnabled(false);
            return false;
        }
        log.session(QStringLiteral("Драйвер.Открыли доступ к ККМ"));
        const int status = m_driver->setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        if (m_deps.chbx_otladka && m_deps.chbx_otladka())
            m_deps.dialogs.showMessage(QStringLiteral("Получили статус ") + m_driver->errorDescription());
        if (status != 0)
            log.session(QStringLiteral("Error - ") + QString::number(status));
        const int queried = m_driver->queryData();
        if (queried != 0)
            log.session(QStringLiteral("Error - ") + QString::number(queried));
        return true;
    } catch (const DriverError &failure) {
        try {
            m_driver->free();
            m_released = true;
            m_startFailure = QStringLiteral("Не удалось подключиться к ККМ: ") + failure.message();
        } catch (const DriverError &e) {
            // The object cannot even be released: drop it, so the next command starts afresh.
            m_driver.reset();
            log.writelog(QStringLiteral("Драйвер ККМ не освобожден: ") + e.message());
        }
        log.writelog(kNotLoaded);
        log.writelog(QStringLiteral("Сбой драйвера ККМ: ") + failure.message());
        if (!m_driver)
            m_deps.dialogs.showMessage(QStringLiteral("Не удалось загрузить драйвер ККМ: ") +
                                       failure.message());
        return false;
    }
}

void DriverSession::AnswerDriver(int code)
{
    if (code == 0)
        return;
    const QString description = m_driver ? m_driver->errorDescription() : QString();
    m_deps.protocols.writelog(QStringLiteral("Ответ драйвера ККМ DTO10 ") + QStringLiteral(" - ") +
                              description);
}

void DriverSession::disconnect_kkm()
{
    if (m_driver)
        closeDriver(QStringLiteral("Драйвер ККМ: соединение не закрылось: "));
}

} // namespace zarvel::fiscal
