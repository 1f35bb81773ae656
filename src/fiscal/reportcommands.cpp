#include "fiscal/reportcommands.h"

#include "core/dialogs.h"
#include "fiscal/driversession.h"

namespace zarvel::fiscal {

const QString ReportCommands::kDeviceMessage =
    QStringLiteral("Возможно устройство не включено или заблокировано другой программой .");
const QString ReportCommands::kNoConnectionMessage =
    QStringLiteral("Нет связи с ККМ: продолжать нечего, ни одна команда не подключала ККМ.");

ReportCommands::ReportCommands(DriverSession &session, Dialogs &dialogs)
    : m_session(session), m_dialogs(dialogs)
{
}

bool ReportCommands::startSession()
{
    m_session.driverinitial();
    if (m_session.startFailure().isEmpty())
        return true;
    m_dialogs.showMessage(m_session.startFailure());
    return false;
}

void ReportCommands::requestReport(int reportType)
{
    FiscalDriver *driver = m_session.driver();
    // No driver object: the session start has already told the cashier why.
    if (!driver)
        return;
    driver->setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr(reportType));
    driver->report();
}

bool ReportCommands::guardedReport(int reportType)
{
    try {
        requestReport(reportType);
        return true;
    } catch (const DriverError &) {
        m_dialogs.showMessage(kDeviceMessage);
        return false;
    }
}

void ReportCommands::guardedSessionReport(int reportType)
{
    try {
        if (!startSession())
            return;
        requestReport(reportType);
        m_session.disconnect_kkm();
    } catch (const DriverError &) {
        m_dialogs.showMessage(kDeviceMessage);
    }
}

bool ReportCommands::x_report()
{
    return guardedReport(int(Libfptr::LIBFPTR_RT_X));
}

bool ReportCommands::z_report()
{
    return guardedReport(int(Libfptr::LIBFPTR_RT_CLOSE_SHIFT));
}

bool ReportCommands::PrintLastDoc()
{
    return guardedReport(int(Libfptr::LIBFPTR_RT_LAST_DOCUMENT));
}

void ReportCommands::printXReport()
{
    if (!startSession())
        return;
    if (FiscalDriver *driver = m_session.driver())
        driver->operatorLogin(); // unguarded: a failure goes to the error box
    x_report();
}

void ReportCommands::printZReport()
{
    if (!startSession())
        return;
    z_report();
}

void ReportCommands::reprintLastDocument()
{
    if (!startSession())
        return;
    // A failure caught by the guard ends the command with the session left as it is.
    if (PrintLastDoc())
        m_session.disconnect_kkm();
}

void ReportCommands::printDepartmentsReport()
{
    guardedSessionReport(int(Libfptr::LIBFPTR_RT_DEPARTMENTS));
}

void ReportCommands::printCashiersReport()
{
    guardedSessionReport(int(Libfptr::LIBFPTR_RT_OPERATORS));
}

void ReportCommands::printUnsentDocumentsReport()
{
    guardedSessionReport(int(Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS));
}

void ReportCommands::continuePrinting()
{
    FiscalDriver *driver = m_session.driver();
    if (!driver) {
        m_dialogs.showMessage(kNoConnectionMessage);
        return;
    }
    if (driver->continuePrint() < 0) {
        m_dialogs.showMessage(QStringLiteral("Не удалось напечатать документ (Ошибка \"") +
                              driver->errorDescription() +
                              QStringLiteral("\"). Устраните неполадку и повторите."));
    }
}

} // namespace zarvel::fiscal
