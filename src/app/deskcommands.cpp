#include "app/desk.h"

#include "app/busyscope.h"
#include "cashdb/cashreportfile.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "printing/printsnothing.h"

#include <QDir>
#include <QStandardPaths>

// The commands of the window: the register's reports, printing, the exchange cycle and the cashier
// report. Each is reached from its button, menu entry or timer through Desk::guarded. The prints
// and reports hold a BusyScope: while one runs, guarded() ignores every other command.

namespace zarvel::app {

// ---- Register link: shift reports and service commands, the session end on close.
void Desk::runReport(void (fiscal::ReportCommands::*command)())
{
    const BusyScope busy(m_commandRunning);
    if (busy)
        m_queue->withRegister([command](fiscal::DriverSession &session, Dialogs &dialogs) {
            fiscal::ReportCommands reports(session, dialogs);
            (reports.*command)();
        });
}
void Desk::btn5Click()
{
    runReport(&fiscal::ReportCommands::printXReport);
}
void Desk::btn4Click()
{
    runReport(&fiscal::ReportCommands::printZReport);
}
void Desk::btn6Click()
{
    runReport(&fiscal::ReportCommands::continuePrinting);
}
void Desk::Button3Click()
{
    runReport(&fiscal::ReportCommands::reprintLastDocument);
}
void Desk::btn7Click()
{
    runReport(&fiscal::ReportCommands::printCashiersReport);
}
void Desk::Button4Click()
{
    runReport(&fiscal::ReportCommands::printDepartmentsReport);
}
void Desk::Button5Click()
{
    runReport(&fiscal::ReportCommands::printUnsentDocumentsReport);
}
void Desk::FormClose()
{
    // Closing the window ends the session; a failing close is of no further use to anybody.
    m_queue->withRegister([](fiscal::DriverSession &session, Dialogs &) {
        try {
            session.disconnect_kkm();
        } catch (const Error &) {
        }
    });
}

// ---- Printing: the print command and the non-fiscal document.
// The cashier's print: automatic mode off, the print step stopped; test mode or a total of "0"
// print nothing; else the receipt on the screen becomes its sale of the journal (the sale of its
// exchange file or cashier-database receipt when it was loaded from one) and the queue prints it
// at once, with the cashier at the screen.
printing::PrintResult Desk::btn_print_checkClick()
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return printing::notPrintedResult(QStringLiteral("Чек не отправлен в ККМ: идет печать другого документа."));
    setChbx_auto(false);
    m_protocols.writelog(QStringLiteral("Выключаем автомат"));
    Timer_printcheck.setEnabled(false);
    if (printing::printsNothing(m_test, m_receipt)) {
        const QString text = QStringLiteral("Отмена.Включен тест - режим для отладки автомата.");
        m_protocols.writelog(text);
        return printing::notPrintedResult(text);
    }
    printing::PrintResult result;
    try {
        result = m_queue->printAttended(m_cycle.screenSale());
    } catch (const Error &e) {
        const QString text = QStringLiteral("Чек не отправлен в ККМ: ") + e.message();
        m_protocols.writelogAlways(text);
        m_dialogs.showMessage(text);
        result = printing::notPrintedResult(text);
    }
    m_protocols.writelog(QStringLiteral("Печатаем в ручном режиме"));
    return result;
}
void Desk::btn_make_nonfiscdocClick()
{
    m_printer.btn_make_nonfiscdocClick();
}
void Desk::btn_clear_nonfiscdocClick()
{
    m_printer.btn_clear_nonfiscdocClick();
}
void Desk::Button6Click()
{
    const BusyScope busy(m_commandRunning);
    if (busy)
        m_queue->withRegister([this](fiscal::DriverSession &, Dialogs &) { m_printer.Button6Click(); });
}

// ---- Exchange files and the automatic cycle.
void Desk::btn_loaddataClick()
{
    m_cycle.loadNext();
}
void Desk::btn_delClick()
{
    m_cycle.moveTakenFileToArchive();
}
void Desk::Timer_loaddataTimer()
{
    m_cycle.pollTick();
}
void Desk::Timer_movefileTimer()
{
    m_cycle.moveTick();
}
void Desk::Timer_printcheckTimer()
{
    const BusyScope busy(m_commandRunning);
    if (busy)
        m_cycle.printTick();
}
void Desk::Timer_delayTimer()
{
    m_cycle.pauseTick();
}

// ---- Cashier workstation database: the import by number and the debug tools are in
// deskcashdb.cpp.

// ---- The cashier report. The calculation runs off the window thread, one at a time; the
// window stays responsive and shows its progress and a cancel button meanwhile.
void Desk::btn_calc_cashClick()
{
    if (m_cashJob.isRunning())
        return;
    cashdb::CashReportInput input;
    input.dbFolder = RmkDbFolder;
    input.from = m_date2;
    input.to = m_date3;
    input.fromText = cashdb::dateEditText(m_date2);
    input.toText = cashdb::dateEditText(m_date3);
    input.title = m_cashReportTitle;
    input.separator = m_receipt.systemSeparator();
    // Each calculation starts from empty memos and an empty grid.
    setCashReport(cashdb::CashReport());
    m_lTaim = true;
    m_cashProgress = 0;
    m_cashJob.start(input);
}

void Desk::btn_cancel_cashClick()
{
    m_cashJob.cancel();
}

void Desk::setCashReport(cashdb::CashReport report)
{
    m_vrtgrd2.setReport(nullptr);
    m_cashReport = std::move(report);
    m_vrtgrd2.setReport(&m_cashReport);
    m_vrtgrd2Row = 0;
    emit cashReportChanged();
}

void Desk::cashReportFinished(cashdb::CashReportOutcome &outcome)
{
    m_lTaim = false;
    switch (outcome.status) {
    case cashdb::CashReportOutcome::Status::Done:
        m_cashProgress = 1000;
        setCashReport(std::move(*outcome.report));
        break;
    case cashdb::CashReportOutcome::Status::Cancelled:
        m_cashProgress = 0;
        writelog(QStringLiteral("Расчет отчета кассира прерван"));
        break;
    case cashdb::CashReportOutcome::Status::Failed: {
        m_cashProgress = 0;
        const QString text = QStringLiteral("Отчет кассира не рассчитан: ") + outcome.error;
        writelog(text);
        m_dialogs.showError(text);
        break;
    }
    }
}

QString Desk::cashReportProposedPath() const
{
    const QString name = m_cashReportFile.trimmed() + QLatin1Char('_') + cashdb::dateEditText(m_date2) +
                         QLatin1Char('-') + cashdb::dateEditText(m_date3);
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? name : QDir(desktop).filePath(name);
}

void Desk::BitBtn7Click()
{
    const QString path =
        m_dialogs.saveFileName(QStringLiteral("Сохранить файл отчета РМК как"),
                               {QStringLiteral("CSV - файлы (Excel)|*.csv"), QStringLiteral("Все|*")},
                               QStringLiteral(".csv"), cashReportProposedPath());
    if (path.isEmpty())
        return;
    const qsizetype replaced = cashdb::writeCashReportFile(path, m_cashReport);
    m_dialogs.showMessage(cashdb::cashReportSavedText(QDir::toNativeSeparators(path)));
    if (replaced > 0)
        m_dialogs.showMessage(cashdb::cashReportReplacedText(replaced));
}

void Desk::MenuItem7Click()
{
    if (m_vrtgrd2Row < 1 || m_vrtgrd2Row > m_cashReport.gridRowCount())
        return;
    const QString number = m_cashReport.gridText(m_vrtgrd2Row - 1, cashdb::ColCheque).trimmed();
    if (number.isEmpty())
        return;
    m_numcheck = number;
    btn_loaddata1Click();
}

} // namespace zarvel::app
