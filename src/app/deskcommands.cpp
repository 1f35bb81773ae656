#include "app/desk.h"

// The commands of the subsystems that build on the application shell. Each is reached from its
// button, menu entry or timer through Desk::guarded; each is empty until its subsystem fills it in.

namespace zarvel::app {

// ---- Register link: shift reports and service commands, the session end on close.
void Desk::btn5Click()
{
}
void Desk::btn4Click()
{
}
void Desk::btn6Click()
{
}
void Desk::Button3Click()
{
}
void Desk::btn7Click()
{
}
void Desk::Button4Click()
{
}
void Desk::Button5Click()
{
}
void Desk::FormClose()
{
}

// ---- Printing: the print command and the non-fiscal document.
void Desk::btn_print_checkClick()
{
}
void Desk::btn_make_nonfiscdocClick()
{
}
void Desk::Button6Click()
{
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
