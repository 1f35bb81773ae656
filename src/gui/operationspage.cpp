#include "gui/operationspage.h"

#include "app/desk.h"
#include "app/settingsstore.h"
#include "core/protocols.h"
#include "gui/binder.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvel::gui {

using receipt::ListId;

OperationsPage::OperationsPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 4);
    v->setSpacing(2);
    m_groupBox2 = buildSettingsBlock();
    m_groupBox9 = buildParameters();
    v->addWidget(m_groupBox2);
    v->addWidget(m_groupBox9);
    v->addWidget(buildManualEntry());

    receipt::ReceiptForm &form = m_desk.receipt();
    m_vrtgrd1 = new QTableView;
    m_vrtgrd1->setObjectName(QStringLiteral("vrtgrd1"));
    m_receiptModel = new receipt::ReceiptTableModel(form.vrtgrd1(), this);
    m_vrtgrd1->setModel(m_receiptModel);
    m_vrtgrd1->verticalHeader()->hide();
    m_vrtgrd1->verticalHeader()->setDefaultSectionSize(m_vrtgrd1->fontMetrics().height() + 6);
    m_vrtgrd1->setMinimumHeight(192);
    m_vrtgrd1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    for (int c = 0; c < receipt::ReceiptTable::ColCount; ++c)
        m_vrtgrd1->setColumnWidth(c, receipt::ReceiptTable::designWidth(c));
    m_vrtgrd1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_binder.addReceiptGrid(m_vrtgrd1);
    connect(m_vrtgrd1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_receiptMenu->exec(m_vrtgrd1->mapToGlobal(pos)); });
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OperationsPage::syncGridCursor);
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OperationsPage::syncGridCursor);
    v->addWidget(m_vrtgrd1, 1);

    // The receipt table's pop-up menu (also offered by the non-fiscal document table).
    m_receiptMenu = new QMenu(this);
    m_receiptMenu->setObjectName(QStringLiteral("PopupMenu1"));
    auto *paste = m_receiptMenu->addAction(QStringLiteral("Вставить из Excel"));
    paste->setObjectName(QStringLiteral("MenuItem1"));
    connect(paste, &QAction::triggered, this,
            [this] { m_binder.run([this] { m_desk.receipt().MenuItem1Click(); }); });
    auto *del = m_receiptMenu->addAction(QStringLiteral("Удалить строку"));
    del->setObjectName(QStringLiteral("MenuItem2"));
    connect(del, &QAction::triggered, this,
            [this] { m_binder.run([this] { m_desk.receipt().MenuItem2Click(); }); });
    auto *access = m_receiptMenu->addAction(QStringLiteral("Вставить из Access"));
    access->setObjectName(QStringLiteral("MenuItem3"));
    connect(access, &QAction::triggered, this,
            [this] { m_binder.run([this] { m_desk.receipt().MenuItem3Click(); }); });

    v->addWidget(buildBottomPanel());

    connect(&m_desk.receipt(), &receipt::ReceiptForm::columnsSizingRequested, m_vrtgrd1,
            &QTableView::resizeColumnsToContents);
    const auto renderLog = [this] {
        const QString &line = m_desk.protocols().e_log();
        if (m_eLog->text() != line)
            m_eLog->setText(line);
    };
    connect(&m_desk.protocols(), &Protocols::sessionLineAdded, this, renderLog);
    connect(&m_desk.protocols(), &Protocols::operationsLineAdded, this, renderLog);
    m_binder.addRenderer([this, renderLog] {
        m_groupBox2->setVisible(m_desk.GroupBox2Visible());
        m_groupBox9->setEnabled(m_desk.GroupBox9Enabled());
        m_eLog->setVisible(m_desk.e_logVisible());
        renderLog();
    });
}

QGroupBox *OperationsPage::buildSettingsBlock()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *box = new QGroupBox;
    box->setObjectName(QStringLiteral("GroupBox2"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(4, 2, 4, 2);

    // "Импорт данных "
    auto *import = new QGroupBox(QStringLiteral("Импорт данных "));
    auto *g = new QGridLayout(import);
    g->setContentsMargins(4, 2, 4, 2);
    g->setVerticalSpacing(2);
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
    g->addWidget(rg1, 0, 0, 2, 1);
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
    auto *dirInRow = new QWidget;
    auto *dr = new QHBoxLayout(dirInRow);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->addWidget(dirIn, 1);
    auto *bitBtn1 = m_binder.button("BitBtn1", QStringLiteral("..."), [&d] { d.BitBtn1Click(); });
    bitBtn1->setMaximumWidth(28);
    dr->addWidget(bitBtn1);
    g->addWidget(dirInRow, 1, 2, 1, 2);
    h->addWidget(import, 6);

    // Archive folder, protocol and receipt check boxes.
    auto *middle = new QWidget;
    auto *m = new QGridLayout(middle);
    m->setContentsMargins(0, 0, 0, 0);
    m->setVerticalSpacing(2);
    m->addWidget(label(QStringLiteral("Папка архива")), 0, 0);
    auto *dirArchive = m_binder.edit(
        "e_dir_archive", [&d] { return d.e_dir_archive(); },
        [&d](const QString &t) { d.setE_dir_archive(t); });
    auto *bitBtn2 = m_binder.button("BitBtn2", QStringLiteral("..."), [&d] { d.BitBtn2Click(); });
    bitBtn2->setMaximumWidth(28);
    auto *archiveRow = new QWidget;
    auto *ar = new QHBoxLayout(archiveRow);
    ar->setContentsMargins(0, 0, 0, 0);
    ar->addWidget(dirArchive, 1);
    ar->addWidget(bitBtn2);
    m->addWidget(archiveRow, 1, 0, 1, 3);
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
        m_binder.combo(ListId::cb_sno, {},
                       QStringLiteral("Выбирать в соответствии с зарегистрированной СНО в налоговой")),
        4, 2);
    h->addWidget(middle, 2);

    // "Данные кассира "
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
    h->addWidget(cashier, 2);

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
    h->addWidget(right, 0);
    return box;
}

QGroupBox *OperationsPage::buildParameters()
{
    receipt::ReceiptForm &form = m_desk.receipt();
    auto *box = new QGroupBox(QStringLiteral("Параметры"));
    box->setObjectName(QStringLiteral("GroupBox9"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(titled(QStringLiteral("Тип чека"), m_binder.combo(ListId::cb_type_check, {})), 2);
    h->addWidget(titled(QStringLiteral("Способ расчета"),
                        m_binder.combo(ListId::cb_type_raschet, [&form] { form.cb_type_raschetChange(); })),
                 2);
    h->addWidget(titled(QStringLiteral("Секция"),
                        m_binder.spin(
                            "se_otdel", app::settings::kSeOtdelLimits.min, app::settings::kSeOtdelLimits.max,
                            [&form] { return form.se_otdel(); }, [&form](int v) { form.setSe_otdel(v); })),
                 0);
    h->addWidget(
        titled(QStringLiteral("НДС"), m_binder.combo(ListId::cb_nds, [&form] { form.cb_ndsChange(); })), 1);
    h->addWidget(titled(QStringLiteral("Оплата"),
                        m_binder.combo(ListId::cb_sposob, [&form] { form.cb_sposobChange(); })),
                 2);
    return box;
}

QGroupBox *OperationsPage::buildManualEntry()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *box = new QGroupBox(QStringLiteral("В чек (ручной ввод)"));
    box->setObjectName(QStringLiteral("GroupBox8"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(
        titled(QStringLiteral("Операция"), m_binder.edit(
                                               "e_numberoper", [&form] { return form.e_numberoper(); },
                                               [&form](const QString &t) { form.setE_numberoper(t); })),
        1);
    auto *tovar = m_binder.edit(
        "e_tovar", [&form] { return form.e_tovar(); }, [&form](const QString &t) { form.setE_tovar(t); });
    // In RMK mode the name edit offers a ware name from the cashier database.
    tovar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tovar, &QWidget::customContextMenuRequested, this, [this, tovar](const QPoint &pos) {
        QMenu *menu = tovar->createStandardContextMenu();
        if (m_desk.e_tovarRmkMenu()) {
            menu->addSeparator();
            QAction *a = menu->addAction(QStringLiteral("Вставить из РМК АТОЛ"));
            a->setObjectName(QStringLiteral("MenuItem5"));
            connect(a, &QAction::triggered, this,
                    [this] { m_binder.run([this] { m_desk.MenuItem5Click(); }); });
        }
        menu->exec(tovar->mapToGlobal(pos));
        delete menu;
    });
    h->addWidget(titled(QStringLiteral("Наименование"), tovar), 3);
    h->addWidget(titled(QStringLiteral("Кол-во"), m_binder.edit(
                                                      "e_quantity", [&form] { return form.e_quantity(); },
                                                      [&form](const QString &t) { form.setE_quantity(t); })),
                 1);
    h->addWidget(titled(QStringLiteral("цена"), m_binder.edit(
                                                    "e_price", [&form] { return form.e_price(); },
                                                    [&form](const QString &t) { form.setE_price(t); })),
                 1);
    h->addWidget(titled(QStringLiteral("Предмет"),
                        m_binder.combo(ListId::cb_predmet, [&form] { form.cb_predmetChange(); })),
                 2);
    auto *mark = m_binder.edit(
        "e_mark", [&form] { return form.e_mark(); }, [&form](const QString &t) { form.setE_mark(t); },
        QStringLiteral("Вводится сформированное значение "));
    m_binder.addRenderer([mark, &form] { mark->setEnabled(form.e_markEnabled()); });
    h->addWidget(titled(QStringLiteral("Маркировка"), mark), 3);
    return box;
}

QGroupBox *OperationsPage::buildBottomPanel()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *box = new QWidget;
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);

    // Register reports and service commands.
    auto *reports = new QWidget;
    auto *rl = new QGridLayout(reports);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setVerticalSpacing(2);
    rl->addWidget(m_binder.button("btn5", QStringLiteral("Свести кассу (X-отчет)"), [&d] { d.btn5Click(); }),
                  0, 0);
    rl->addWidget(
        m_binder.button("btn4", QStringLiteral("Закрыть  смену (Z-отчет)"), [&d] { d.btn4Click(); }), 1, 0);
    rl->addWidget(m_binder.button("btn6", QStringLiteral("Продолжить печать чека"), [&d] { d.btn6Click(); }),
                  2, 0);
    rl->addWidget(
        m_binder.button("Button3", QStringLiteral("Последний документ"), [&d] { d.Button3Click(); }), 3, 0);
    rl->addWidget(m_binder.button("btn7", QStringLiteral("Отчет по кассирам"), [&d] { d.btn7Click(); }), 4,
                  0);
    rl->addWidget(m_binder.button("Button4", QStringLiteral("Отчет по секциям "), [&d] { d.Button4Click(); }),
                  5, 0);
    rl->addWidget(m_binder.button(
                      "Button5", QStringLiteral("Не отправлено"), [&d] { d.Button5Click(); },
                      QStringLiteral("Печать информации о неотправленных документах")),
                  6, 0);
    rl->addWidget(label(QStringLiteral("Смена открывается при первой операции")), 7, 0);
    h->addWidget(reports);

    // The receipt: add, clear, totals and payment fields.
    auto *sums = new QWidget;
    auto *s = new QGridLayout(sums);
    s->setContentsMargins(0, 0, 0, 0);
    s->setVerticalSpacing(2);
    s->addWidget(m_binder.button(
                     "btn_add_to_check", QStringLiteral("В чек"), [&form] { form.btn_add_to_checkClick(); },
                     QStringLiteral("Ручной ввод товара в таблицу чека")),
                 0, 0, 1, 2);
    s->addWidget(m_binder.button(
                     "btn_clear_check", QStringLiteral("Очистить чек"),
                     [&form] { form.btn_clear_checkClick(); }, QStringLiteral("Очистить таблицу чека")),
                 1, 0, 1, 2);
    s->addWidget(label(QStringLiteral("итого")), 2, 0);
    s->addWidget(m_binder.edit(
                     "e_itogo", [&form] { return form.e_itogo(); },
                     [&form](const QString &t) { form.setE_itogo(t); }, QStringLiteral("Сумма итого")),
                 2, 1);
    s->addWidget(label(QStringLiteral("всего")), 3, 0);
    s->addWidget(m_binder.edit(
                     "e_sum_plusnds", [&form] { return form.e_sum_plusnds(); },
                     [&form](const QString &t) { form.setE_sum_plusnds(t); }, QStringLiteral("Полная сумма")),
                 3, 1);
    s->addWidget(label(QStringLiteral("н.д.с.")), 4, 0);
    s->addWidget(m_binder.edit(
                     "e_sumnds", [&form] { return form.e_sumnds(); },
                     [&form](const QString &t) { form.setE_sumnds(t); }, QStringLiteral("в т.ч. НДС")),
                 4, 1);
    h->addWidget(sums);

    auto *paid = new QWidget;
    auto *p = new QGridLayout(paid);
    p->setContentsMargins(0, 0, 0, 0);
    p->setVerticalSpacing(2);
    p->addWidget(label(QStringLiteral("ВНЕСЕНО:")), 0, 0, 1, 2);
    p->addWidget(label(QStringLiteral("Аванс")), 1, 0);
    auto *avans = m_binder.edit(
        "e_sum_avans", [&form] { return form.e_sum_avans(); },
        [&form](const QString &t) {
            form.setE_sum_avans(t);
            form.e_sum_avansChange();
        });
    p->addWidget(avans, 1, 1);
    p->addWidget(label(QStringLiteral("Безналично")), 2, 0);
    p->addWidget(m_binder.edit(
                     "e_sum_beznal", [&form] { return form.e_sum_beznal(); },
                     [&form](const QString &t) { form.setE_sum_beznal(t); }),
                 2, 1);
    p->addWidget(label(QStringLiteral("Наличными")), 3, 0);
    auto *client = m_binder.edit(
        "e_sumclient", [&form] { return form.e_sumclient(); },
        [&form](const QString &t) { form.setE_sumclient(t); });
    p->addWidget(client, 3, 1);
    for (QLineEdit *e : {avans, client})
        connect(e, &QLineEdit::returnPressed, this,
                [this] { m_binder.run([this] { m_desk.receipt().e_sumclientKeyDown(Qt::Key_Return); }); });
    h->addWidget(paid);

    // Loading and printing, modes.
    auto *work = new QWidget;
    auto *w = new QGridLayout(work);
    w->setContentsMargins(0, 0, 0, 0);
    w->setVerticalSpacing(2);
    w->addWidget(
        m_binder.button("btn_loaddata", QStringLiteral("Закачать  в чек"), [&d] { d.btn_loaddataClick(); }),
        0, 0, 1, 2);
    w->addWidget(
        m_binder.edit(
            "e_numcheck", [&d] { return d.e_numcheck(); }, [&d](const QString &t) { d.setE_numcheck(t); }),
        1, 0);
    w->addWidget(m_binder.button(
                     "btn_loaddata1", QStringLiteral("В чек по номеру"), [&d] { d.btn_loaddata1Click(); },
                     QStringLiteral("Закачать  в чек по номеру документа")),
                 1, 1);
    auto *print = m_binder.button("btn_print_check", QStringLiteral("Пробить чек ККМ"),
                                  [&d] { d.btn_print_checkClick(); });
    print->setMinimumHeight(40);
    QFont bold = print->font();
    bold.setBold(true);
    print->setFont(bold);
    w->addWidget(print, 2, 0, 1, 2);
    auto *speed = new QToolButton;
    speed->setObjectName(QStringLiteral("SpeedButton1"));
    speed->setText(QStringLiteral("Мануал"));
    speed->setToolTip(QStringLiteral("Вызов инструкции (manual.pdf)"));
    speed->setAutoRaise(true);
    connect(speed, &QToolButton::clicked, this,
            [this] { m_binder.run([this] { m_desk.SpeedButton1Click(); }); });
    w->addWidget(speed, 3, 0);
    auto *del = m_binder.button("btn_del", QStringLiteral("Удаление файла"), [&d] { d.btn_delClick(); });
    del->hide();
    w->addWidget(del, 3, 1);
    auto *toTray = m_binder.button("Btn_to_try", QString(), [this] { emit Btn_to_tryClicked(); });
    toTray->hide();
    w->addWidget(toTray, 3, 1);
    h->addWidget(work, 1);

    auto *modes = new QWidget;
    auto *ml = new QGridLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setVerticalSpacing(2);
    ml->addWidget(m_binder.check(
                      "chbx_show_opt", QStringLiteral("Настройки"), [&d] { return d.chbx_show_opt(); },
                      [&d](bool on) { d.setChbx_show_opt(on); }),
                  0, 0);
    ml->addWidget(m_binder.check(
                      "chbx_pauto", QStringLiteral("Полуавтомат"), [&d] { return d.chbx_pauto(); },
                      [&d](bool on) { d.setChbx_pauto(on); }),
                  1, 0);
    ml->addWidget(m_binder.check(
                      "chbx_movefile", QStringLiteral("Перемещать"), [&d] { return d.chbx_movefile(); },
                      [&d](bool on) { d.setChbx_movefile(on); }),
                  2, 0);
    ml->addWidget(m_binder.check(
                      "chbx_auto", QStringLiteral("автомат"), [&d] { return d.chbx_auto(); },
                      [&d](bool on) { d.setChbx_auto(on); }),
                  3, 0);
    ml->addWidget(m_binder.check(
                      "chbx_email", QStringLiteral("e-mail"), [&d] { return d.chbx_email(); },
                      [&d](bool on) { d.setChbx_email(on); }),
                  4, 0);
    auto *mail = m_binder.edit(
        "e_mail", [&d] { return d.e_mail(); }, [&d](const QString &t) { d.setE_mail(t); });
    m_binder.addRenderer([mail, &d] { mail->setVisible(d.e_mailVisible()); });
    ml->addWidget(mail, 5, 0);
    ml->addWidget(m_binder.check(
                      "chbx_otladka", QStringLiteral("Отладка ККМ"), [&d] { return d.chbx_otladka(); },
                      [&d](bool on) { d.setChbx_otladka(on); },
                      QStringLiteral("Каждый шаг печати с выводом сообщения")),
                  6, 0);
    h->addWidget(modes);

    // The last protocol line, across the foot of the panel.
    auto *outer = new QGroupBox;
    outer->setObjectName(QStringLiteral("GroupBox1"));
    auto *ov = new QVBoxLayout(outer);
    ov->setContentsMargins(4, 2, 4, 2);
    ov->setSpacing(2);
    ov->addWidget(box);
    m_eLog = new QLineEdit;
    m_eLog->setObjectName(QStringLiteral("e_log"));
    m_eLog->setReadOnly(true);
    m_eLog->setAlignment(Qt::AlignCenter);
    QPalette grey = m_eLog->palette();
    grey.setColor(QPalette::Base, QColor(0xd4, 0xd0, 0xc8));
    m_eLog->setPalette(grey);
    ov->addWidget(m_eLog);
    // Under it, only while a sale waits for the register: why, and a try at once.
    auto *waiting = new QWidget;
    waiting->setObjectName(QStringLiteral("pnl_queue"));
    auto *wl = new QHBoxLayout(waiting);
    wl->setContentsMargins(0, 0, 0, 0);
    QLabel *queue = label(QString(), "L_queue");
    QPalette red = queue->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    queue->setPalette(red);
    wl->addWidget(queue, 1);
    wl->addWidget(m_binder.button("btn_queue_retry", QStringLiteral("Печатать сейчас"), [&d] { d.retryQueue(); },
                                  QStringLiteral("Попробовать ККМ сейчас")));
    ov->addWidget(waiting);
    waiting->hide();
    m_binder.addRenderer([waiting, queue, &d] {
        const QString text = d.queueStateText();
        queue->setText(text);
        queue->setToolTip(text);
        waiting->setVisible(!text.isEmpty());
    });
    return outer;
}

void OperationsPage::syncGridCursor()
{
    receipt::ReceiptTable &table = m_desk.receipt().vrtgrd1();
    const QModelIndex current = m_vrtgrd1->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    table.setCurrentCell(receipt::ReceiptTableModel::gridRow(current), current.column());
    int top = receipt::ReceiptTableModel::gridRow(current);
    int left = current.column();
    for (const QModelIndex &i : m_vrtgrd1->selectionModel()->selectedIndexes()) {
        top = std::min(top, receipt::ReceiptTableModel::gridRow(i));
        left = std::min(left, i.column());
    }
    table.setSelectionTopLeft(top, left);
}

} // namespace zarvel::gui
