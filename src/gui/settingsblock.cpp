#include "gui/settingsblock.h"

#include "app/desk.h"
#include "app/settingsstore.h"
#include "gui/binder.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zarvel::gui {

namespace {

// A folder edit with its "..." button beside it.
QWidget *folderRow(QLineEdit *edit, QPushButton *browse)
{
    browse->setMaximumWidth(28);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    return row;
}

} // namespace

SettingsBlock::SettingsBlock(Binder &binder, QWidget *parent)
    : QGroupBox(parent), m_binder(binder), m_desk(binder.desk())
{
    setObjectName(QStringLiteral("GroupBox2"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(buildImport(), 6);
    h->addWidget(buildArchiveAndReceiptBoxes(), 2);
    h->addWidget(buildCashier(), 2);
    h->addWidget(buildSaveColumn(), 0);
}

// "Импорт данных ": the encoding, the timers, the separator and the exchange folder.
QWidget *SettingsBlock::buildImport()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *import = new QGroupBox(QStringLiteral("Импорт данных "));
    auto *g = new QGridLayout(import);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
    g->addWidget(buildEncoding(), 0, 0, 2, 1);
    g->addWidget(titled(QStringLiteral("Период"),
                        m_binder.spin(
                            "se_timer", app::settings::kSeTimerLimits.min, app::settings::kSeTimerLimits.max,
                            [&d] { return d.se_timer(); }, [&d](int v) { d.setSe_timer(v); },
                            QStringLiteral("Периодичность проверки нового чека"))),
                 0, 1);
    auto *delays = new QWidget;
    auto *dl = new QHBoxLayout(delays);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(m_binder.spin(
        "se_timer_delay", app::settings::kSeTimerDelayLimits.min, app::settings::kSeTimerDelayLimits.max,
        [&d] { return d.se_timer_delay(); }, [&d](int v) { d.setSe_timer_delay(v); },
        QStringLiteral("Задержка перед распечаткой чека")));
    dl->addWidget(m_binder.spin(
        "se_timer_delay1", app::settings::kSeTimerDelayLimits.min, app::settings::kSeTimerDelayLimits.max,
        [&d] { return d.se_timer_delay1(); }, [&d](int v) { d.setSe_timer_delay1(v); },
        QStringLiteral("Задержка на распечатку чека")));
    g->addWidget(titled(QStringLiteral("Задержки"), delays), 0, 2);
    auto *delimitter = m_binder.edit(
        "E_delimitter", [&form] { return form.E_delimitter(); },
        [&form](const QString &t) { form.setE_delimitter(t); },
        QStringLiteral("Символ отделяющий дробную часть"));
    delimitter->setMaximumWidth(40);
    g->addWidget(titled(QStringLiteral("Р-тель"), delimitter), 0, 3);
    auto *label19 = label(QString(), "Label19");
    m_binder.addRenderer([label19, &d] { label19->setText(d.Label19()); });
    g->addWidget(label19, 1, 1);
    auto *dirIn = m_binder.edit(
        "e_dir_in", [&d] { return d.e_dir_in(); }, [&d](const QString &t) { d.setE_dir_in(t); });
    m_binder.addRenderer([dirIn, &d] { dirIn->setToolTip(d.e_dir_inHint()); });
    auto *bitBtn1 = m_binder.button("BitBtn1", QStringLiteral("..."), [&d] { d.BitBtn1Click(); });
    g->addWidget(folderRow(dirIn, bitBtn1), 1, 2, 1, 2);
    return import;
}

// "Кодировка текста" (`rg1`): one radio button per encoding.
QWidget *SettingsBlock::buildEncoding()
{
    auto *rg1 = new QGroupBox(QStringLiteral("Кодировка текста"));
    rg1->setObjectName(QStringLiteral("rg1"));
    auto *rgLayout = new QVBoxLayout(rg1);
    rgLayout->setContentsMargins(4, 0, 4, 0);
    rgLayout->setSpacing(0);
    auto *group = new QButtonGroup(rg1);
    const QStringList items = app::Desk::rg1Items();
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i]);
        radio->setObjectName(QStringLiteral("rg1_%1").arg(i));
        group->addButton(radio, i);
        rgLayout->addWidget(radio);
    }
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { m_binder.run([&] { m_desk.setRg1(id); }); });
    m_binder.addRenderer([this, group] {
        const int index = m_desk.rg1();
        if (group->checkedId() == index)
            return;
        group->setExclusive(false);
        for (QAbstractButton *b : group->buttons())
            b->setChecked(group->id(b) == index);
        group->setExclusive(true);
    });
    rg1->setMinimumWidth(rg1->fontMetrics().horizontalAdvance(rg1->title()) + 16);
    return rg1;
}

// The archive folder, the protocol and the receipt's check boxes.
QWidget *SettingsBlock::buildArchiveAndReceiptBoxes()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *middle = new QWidget;
    auto *m = new QGridLayout(middle);
    m->setContentsMargins(0, 0, 0, 0);
    m->setVerticalSpacing(2);
    m->addWidget(label(QStringLiteral("Папка архива")), 0, 0);
    auto *dirArchive = m_binder.edit(
        "e_dir_archive", [&d] { return d.e_dir_archive(); },
        [&d](const QString &t) { d.setE_dir_archive(t); });
    auto *bitBtn2 = m_binder.button("BitBtn2", QStringLiteral("..."), [&d] { d.BitBtn2Click(); });
    m->addWidget(folderRow(dirArchive, bitBtn2), 1, 0, 1, 3);
    m->addWidget(m_binder.check(
                     "chbx_protokol", QStringLiteral("Вести протокол "), [&d] { return d.chbx_protokol(); },
                     [&d](bool on) { d.setChbx_protokol(on); },
                     QStringLiteral("Используется при отладке программы")),
                 2, 0);
    m->addWidget(m_binder.check(
                     "chbx_mark", QStringLiteral("Перерабатывать штрих код маркировки"),
                     [&form] { return form.chbx_mark(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_mark"), on); },
                     QStringLiteral("Форматирование щтрих кода в массив ")),
                 3, 0, 1, 3);
    m->addWidget(m_binder.check(
                     "chbx_nds", QStringLiteral("НДС"), [&form] { return form.chbx_nds(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_nds"), on); },
                     QStringLiteral("При настроенной работе с НДС")),
                 4, 0);
    m->addWidget(m_binder.check(
                     "chbx_sno", QStringLiteral("СНО"), [&form] { return form.chbx_sno(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_sno"), on); },
                     QStringLiteral("При нескольких зарегистрированных в налоговой СНО")),
                 4, 1);
    m->addWidget(
        m_binder.combo(receipt::ListId::cb_sno, {},
                       QStringLiteral("Выбирать в соответствии с зарегистрированной СНО в налоговой")),
        4, 2);
    return middle;
}

// "Данные кассира ": the cashier's name and INN.
QWidget *SettingsBlock::buildCashier()
{
    app::Desk &d = m_desk;
    auto *cashier = new QGroupBox(QStringLiteral("Данные кассира "));
    auto *c = new QGridLayout(cashier);
    c->setContentsMargins(4, 2, 4, 2);
    c->setVerticalSpacing(2);
    c->addWidget(label(QStringLiteral("Ф.И.О.")), 0, 0);
    auto *fio = m_binder.edit(
        "e_fio_cash", [&d] { return d.e_fio_cash(); }, [&d](const QString &t) { d.setE_fio_cash(t); });
    fio->setMinimumWidth(110);
    c->addWidget(fio, 0, 1);
    c->addWidget(label(QStringLiteral("ИНН")), 1, 0);
    c->addWidget(
        m_binder.edit(
            "e_inn_cash", [&d] { return d.e_inn_cash(); }, [&d](const QString &t) { d.setE_inn_cash(t); }),
        1, 1);
    return cashier;
}

// "Записать настройки", the tested driver version and "РМК АТОЛ".
QWidget *SettingsBlock::buildSaveColumn()
{
    app::Desk &d = m_desk;
    auto *right = new QWidget;
    auto *r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(2);
    r->addWidget(m_binder.button(
        "btn_saveoptions", QStringLiteral("Записать настройки"), [&d] { d.btn_saveoptionsClick(); },
        QStringLiteral("Записать значения по умолчанию")));
    r->addWidget(label(QStringLiteral("Тестировалось с DTO10.8")));
    r->addWidget(m_binder.check(
        "chbx_rmk_atol", QStringLiteral("РМК АТОЛ"), [&d] { return d.chbx_rmk_atol(); },
        [&d](bool on) { d.setChbx_rmk_atol(on); }, QStringLiteral("Использовать для РМК АТОЛ")));
    r->addStretch();
    return right;
}

} // namespace zarvel::gui
