// The settings file at start and on "Записать настройки", the folder buttons, the manual and the
// saving of the protocols.

#include "app/desk.h"

#include "app/settingsstore.h"
#include "core/dialogs.h"
#include "core/error.h"

#include <QDir>
#include <QSaveFile>

namespace zarvel::app {

using receipt::ListId;

void Desk::loadSettings()
{
    applySettings(settings::read(m_settingsPath, defaultEmulatorDir(), m_defaultJournalPath));
}

// In the order of loading: a check box set here runs its handlers when its state changes; lists,
// the radio group, spin edits and texts are set without handlers.
void Desk::applySettings(const Settings &s)
{
    for (const QString &message : s.messages)
        m_dialogs.showMessage(message);
    applyControls(s.controls);
    settings = s.program;
    applyProtocolSettings();
}

// [protocol]: the lines kept in memory, and the file of the whole protocol (opened once; a file
// that cannot be opened is said in the protocol, whose lines stay in memory).
void Desk::applyProtocolSettings()
{
    m_protocols.setMaxLines(settings.protocolMaxLines);
    if (settings.protocolFile.isEmpty() || m_protocolFile.isOpen())
        return;
    QString why;
    if (!m_protocolFile.open(settings.protocolFile, qint64(settings.protocolFileMaxKb) * 1024, settings.protocolFiles, &why)) {
        m_protocols.writelogAlways(QStringLiteral("Файл протокола %1 не открыт: %2").arg(settings.protocolFile, why));
        return;
    }
    connect(&m_protocols, &Protocols::operationsLineAdded, this, [this](const QString &line) { m_protocolFile.write(line); });
    connect(&m_protocols, &Protocols::sessionLineAdded, this,
            [this](const QString &line) { m_protocolFile.write(QStringLiteral("ККМ: ") + line); });
}

void Desk::applyControls(const ControlSettings &c)
{
    receipt::ReceiptForm &form = m_receipt;
    form.setE_delimitter(c.delimitter);
    m_seTimer = c.se_timer.value_or(m_seTimer);
    m_seTimerDelay = c.se_timer_delay.value_or(m_seTimerDelay);
    m_seTimerDelay1 = c.se_timer_delay1.value_or(m_seTimerDelay1);
    applyTimerIntervals();
    m_dirIn = c.e_dir_in.value_or(m_dirIn);
    m_dirArchive = c.e_dir_archive.value_or(m_dirArchive);
    form.loadChbx(QStringLiteral("chbx_mark"), c.chbx_mark);
    setChbx_test(c.chbx_test);
    setChbx_rmk_atol(c.chbx_rmk_atol);
    chbx_rmk_atolClick(); // label, hint, RmkDbFolder and the report page follow the loaded state
    form.loadChbx(QStringLiteral("chbx_nds"), c.chbx_nds);
    setChbx_auto(c.chbx_auto);
    setChbx_protokol(c.chbx_protokol);
    setChbx_otladka(c.chbx_otladka);
    setChbx_show_opt(c.chbx_show_opt);
    setChbx_pauto(c.chbx_pauto);
    setChbx_movefile(c.chbx_movefile);
    setChbx_email(c.chbx_email);
    m_mail = c.e_mail_text;
    if (m_email)
        m_mailVisible = true;
    form.loadChbx(QStringLiteral("chbx_sno"), c.chbx_sno);
    if (!c.chbx_sno)
        form.setListIndex(ListId::cb_sno, 0);
    form.chbx_snoChange();
    if (c.cb_predmet)
        form.setListIndex(ListId::cb_predmet, *c.cb_predmet);
    m_fioCash = c.e_fio_cash.value_or(m_fioCash);
    m_innCash = c.e_inn_cash.value_or(m_innCash);
    m_cashReportTitle = c.e_cash_report_title.value_or(m_cashReportTitle);
    m_cashReportFile = c.e_cash_report_file.value_or(m_cashReportFile);
    if (c.rg1)
        setRg1(*c.rg1);
    if (c.se_otdel)
        form.setSe_otdel(*c.se_otdel);
    const std::pair<ListId, std::optional<int>> lists[] = {{ListId::cb_nds, c.cb_nds},
                                                           {ListId::cb_sno, c.cb_sno},
                                                           {ListId::cb_type_raschet, c.cb_type_raschet},
                                                           {ListId::cb_type_check, c.cb_type_check}};
    for (const auto &[list, index] : lists) {
        if (index)
            form.setListIndex(list, *index);
    }
    form.loadChbx(QStringLiteral("chbx_mark"), c.chbx_mark);
    form.chbx_markChange();
}

// ---- Settings commands

void Desk::btn_saveoptionsClick()
{
    SavedOptions o;
    o.delimitter = m_receipt.E_delimitter();
    o.se_timer = m_seTimer;
    o.se_timer_delay = m_seTimerDelay;
    o.se_timer_delay1 = m_seTimerDelay1;
    o.e_dir_in = m_dirIn;
    o.e_dir_archive = m_dirArchive;
    o.checks = {
        {QStringLiteral("chbx_test"), m_test},          {QStringLiteral("chbx_mark"), m_receipt.chbx_mark()},
        {QStringLiteral("chbx_rmk_atol"), m_rmkAtol},   {QStringLiteral("chbx_nds"), m_receipt.chbx_nds()},
        {QStringLiteral("chbx_auto"), m_auto},          {QStringLiteral("chbx_protokol"), chbx_protokol()},
        {QStringLiteral("chbx_otladka"), m_otladka},    {QStringLiteral("chbx_sno"), m_receipt.chbx_sno()},
        {QStringLiteral("chbx_movefile"), m_movefile},  {QStringLiteral("chbx_show_opt"), m_showOpt},
        {QStringLiteral("chbx_pauto"), m_pauto},        {QStringLiteral("chbx_email"), m_email},
    };
    o.e_mail_text = m_mail;
    o.cb_predmet = m_receipt.cb_predmet().itemIndex();
    o.rg1 = m_rg1;
    o.se_otdel = m_receipt.se_otdel();
    o.cb_nds = m_receipt.cb_nds().itemIndex();
    o.cb_sno = m_receipt.cb_sno().itemIndex();
    o.cb_type_raschet = m_receipt.cb_type_raschet().itemIndex();
    o.cb_type_check = m_receipt.cb_type_check().itemIndex();
    o.e_fio_cash = m_fioCash;
    o.e_inn_cash = m_innCash;
    settings::saveOptions(m_settingsPath, o, [this] {
        applyTimerIntervals();
        m_mailVisible = m_email;
    });
    m_dialogs.showMessage(QStringLiteral("Записано"));
}

void Desk::BitBtn6Click()
{
    settings::saveCashReport(m_settingsPath, m_cashReportTitle, m_cashReportFile);
}

void Desk::BitBtn1Click()
{
    const QString folder = m_dialogs.chooseFolder(m_dirIn);
    if (!folder.isEmpty())
        m_dirIn = QDir::toNativeSeparators(folder);
}

void Desk::BitBtn2Click()
{
    const QString folder = m_dialogs.chooseFolder(m_dirArchive);
    if (!folder.isEmpty())
        m_dirArchive = QDir::toNativeSeparators(folder);
}

void Desk::SpeedButton1Click()
{
    m_dialogs.openDocument(m_programFolder + QStringLiteral("manual.pdf"));
}

// ---- Protocols

void Desk::BitBtn3Click()
{
    saveProtocol(m_protocols.mmo1());
}

void Desk::BitBtn5Click()
{
    saveProtocol(m_protocols.mmo2());
}

void Desk::saveProtocol(const QStringList &lines)
{
    const QString path =
        m_dialogs.saveFileName(QStringLiteral("Сохранить протокол как"),
                               {QStringLiteral("Текстовые файлы|*.txt"), QStringLiteral("Все|*")},
                               QStringLiteral(".txt"), QString());
    if (path.isEmpty())
        return;
    saveLines(path, lines);
}

void Desk::saveLines(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    const auto fail = [&] {
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8() + "\r\n";
        if (file.write(bytes) != bytes.size())
            fail();
    }
    if (!file.commit())
        fail();
}

} // namespace zarvel::app
