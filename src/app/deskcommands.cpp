#include "app/desk.h"

#include "core/error.h"

// The commands of the subsystems that build on the application shell. Each is reached from its
// button, menu entry or timer through Desk::guarded; the ones still empty wait for their subsystem.

namespace zarvel::app {

// ---- Register link: shift reports and service commands, the session end on close.
void Desk::btn5Click()
{
    m_reports.btn5Click();
}
void Desk::btn4Click()
{
    m_reports.btn4Click();
}
void Desk::btn6Click()
{
    m_reports.btn6Click();
}
void Desk::Button3Click()
{
    m_reports.Button3Click();
}
void Desk::btn7Click()
{
    m_reports.btn7Click();
}
void Desk::Button4Click()
{
    m_reports.Button4Click();
}
void Desk::Button5Click()
{
    m_reports.Button5Click();
}
void Desk::FormClose()
{
    // Closing the window ends the session; a failing close is of no further use to anybody.
    try {
        m_session.disconnect_kkm();
    } catch (const Error &) {
    }
}

// ---- Printing: the print command and the non-fiscal document.
printing::PrintResult Desk::btn_print_checkClick()
{
    return m_printer.btn_print_checkClick();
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
    m_printer.Button6Click();
}

// ---- Exchange files and the automatic cycle.
void Desk::btn_loaddataClick()
{
}
void Desk::btn_delClick()
{
}
void Desk::Timer_loaddataTimer()
{
}
void Desk::Timer_movefileTimer()
{
}
void Desk::Timer_printcheckTimer()
{
}
void Desk::Timer_delayTimer()
{
}

// ---- Cashier workstation database: import by number, debug tools, cashier report.
void Desk::btn_loaddata1Click()
{
}
void Desk::btn_addlastnumposClick()
{
}
void Desk::btn_addlastnumpos1Click()
{
}
void Desk::btn_get_last_posnumClick()
{
}
void Desk::btn_filtreClick()
{
}
void Desk::btn_filtre2Click()
{
}
void Desk::btn_test2Click()
{
}
void Desk::MenuItem4Click()
{
}
void Desk::MenuItem5Click()
{
}
void Desk::btn_calc_cashClick()
{
}
void Desk::BitBtn7Click()
{
}
void Desk::MenuItem7Click()
{
}

} // namespace zarvel::app
