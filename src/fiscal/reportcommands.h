#pragma once

#include <QString>

namespace zarvel {
class Dialogs;
}

namespace zarvel::fiscal {

class DriverSession;

// The commands of the seven report and service buttons of the "Операции" page.
class ReportCommands {
public:
    ReportCommands(DriverSession &session, Dialogs &dialogs);

    // What a guard shows when the driver failed.
    static const QString kDeviceMessage;
    // "Продолжить печать чека" without a driver object.
    static const QString kNoConnectionMessage;

    // The commands of the buttons (the window's handlers call them: btn5Click, btn4Click,
    // Button3Click, Button4Click, btn7Click, Button5Click, btn6Click).
    void printXReport();               // "Свести кассу (X-отчет)": the session stays open
    void printZReport();               // "Закрыть  смену (Z-отчет)": the session stays open
    void reprintLastDocument();        // "Последний документ"
    void printDepartmentsReport();     // "Отчет по секциям "
    void printCashiersReport();        // "Отчет по кассирам"
    void printUnsentDocumentsReport(); // "Не отправлено"
    void continuePrinting();           // "Продолжить печать чека"

    // The guarded report requests; false when the guard caught a driver failure.
    bool x_report();
    bool z_report();
    bool PrintLastDoc();

private:
    // The session start of a report command. False when it failed half-way: the cashier is shown
    // why, and the command sends nothing (the driver object is released).
    bool startSession();
    // Sends one report request to the current driver object; no guard.
    void requestReport(int reportType);
    // The same, guarded: a driver failure shows kDeviceMessage.
    bool guardedReport(int reportType);
    // Session start, report, session end, all guarded.
    void guardedSessionReport(int reportType);

    DriverSession &m_session;
    Dialogs &m_dialogs;
};

} // namespace zarvel::fiscal
