// The check boxes and spin edits of the settings block and the bottom panel: setting one from code
// works like the cashier's click (its handlers run when its state changes).

#include "app/desk.h"

namespace zarvel::app {

namespace {

const QString kExchangeLabel = QStringLiteral("Папка обмена");
const QString kExchangeHint =
    QStringLiteral("Папка с файлом. Имя файла - obmen_123.csv, где 123 = номер продажи ");
const QString kRmkLabel = QStringLiteral("Папка БД РМК");
const QString kRmkHint = QStringLiteral("Папка с файлами базы данных РМК АТОЛ (см. в настройках РМК)");

} // namespace

// ---- Settings block

void Desk::setRg1(int index)
{
    if (index >= -1 && index < rg1Items().size())
        m_rg1 = index;
}

void Desk::applyTimerIntervals()
{
    Timer_loaddata.setInterval(m_seTimer);
    Timer_printcheck.setInterval(m_seTimerDelay);
    Timer_delay.setInterval(m_seTimerDelay1);
    Timer_movefile.setInterval(m_seTimerDelay1);
}

void Desk::setChbx_rmk_atol(bool on)
{
    if (on == m_rmkAtol)
        return;
    m_rmkAtol = on;
    chbx_rmk_atolClick();
}

void Desk::chbx_rmk_atolClick()
{
    if (m_rmkAtol) {
        m_label19 = kRmkLabel;
        m_dirInHint = kRmkHint;
        RmkDbFolder = m_dirIn;
        m_tab5 = true;
        m_tovarRmkMenu = true;
    } else {
        m_label19 = kExchangeLabel;
        m_dirInHint = kExchangeHint;
        m_tab4 = false;
        m_tab5 = false;
        m_tovarRmkMenu = false;
    }
}

void Desk::setChbx_protokol(bool on)
{
    if (on == m_protocols.chbx_protokol())
        return;
    m_protocols.setChbx_protokol(on);
    chbx_protokolChange();
}

void Desk::chbx_protokolChange()
{
    const bool on = m_protocols.chbx_protokol();
    m_tab2 = on;
    m_tab3 = on;
    m_tab4 = on;
    m_eLogVisible = on;
}

// ---- Bottom panel

void Desk::setChbx_show_opt(bool on)
{
    if (on == m_showOpt)
        return;
    m_showOpt = on;
    chbx_show_optChange();
}

void Desk::chbx_show_optChange()
{
    m_groupBox2Visible = m_showOpt;
    if (!m_showOpt)
        m_tab4 = false;
}

void Desk::setChbx_pauto(bool on)
{
    if (on == m_pauto)
        return;
    m_pauto = on;
    chbx_pautoChange();
}

void Desk::setChbx_movefile(bool on)
{
    if (on == m_movefile)
        return;
    m_movefile = on;
    chbx_pautoChange();
}

void Desk::chbx_pautoChange()
{
    // The semi-automatic layout: the parameter group moves to the top, disabled, and the settings
    // block goes. Leaving it brings the settings block back only while "Настройки" is ticked, so
    // the box and the block always agree.
    m_groupBox9Enabled = !m_pauto;
    m_groupBox2Visible = !m_pauto && m_showOpt;
}

void Desk::setChbx_auto(bool on)
{
    if (on == m_auto)
        return;
    m_auto = on;
    chbx_autoChange();
    chbx_autoClick();
}

void Desk::chbx_autoChange()
{
    Timer_loaddata.setEnabled(m_auto);
    m_cycle.automaticModeChanged(m_auto);
}

void Desk::chbx_autoClick()
{
    if (m_auto && !m_rmkAtol)
        setChbx_movefile(true);
}

void Desk::setChbx_email(bool on)
{
    if (on == m_email)
        return;
    m_email = on;
    chbx_emailClick();
}

void Desk::chbx_emailClick()
{
    m_mailVisible = m_email;
}

} // namespace zarvel::app
