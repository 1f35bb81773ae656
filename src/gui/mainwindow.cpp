#include "gui/mainwindow.h"

#include "app/desk.h"
#include "core/protocols.h"
#include "gui/appicon.h"
#include "printing/nonfiscaltablemodel.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvel::gui {

using receipt::ListId;

namespace {

QLabel *label(const QString &text, const char *name = nullptr)
{
    auto *l = new QLabel(text);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

// A caption above its control.
QWidget *titled(const QString &text, QWidget *control)
{
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    v->addWidget(label(text));
    v->addWidget(control);
    return box;
}

bool isInside(const QWidget *w, const QWidget *container)
{
    for (; w; w = w->parentWidget())
        if (w == container)
            return true;
    return false;
}

QPlainTextEdit *memo(const char *name)
{
    auto *m = new QPlainTextEdit;
    m->setObjectName(QString::fromLatin1(name));
    m->setReadOnly(true);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

} // namespace

QString MainWindow::caption()
{
    return QStringLiteral("Zarvel7QX_simple_32a_") + QStringLiteral(ZARVEL_VERSION);
}

MainWindow::MainWindow(app::Desk &desk, QWidget *parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(caption());
    setWindowIcon(builtInIcon());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();

    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_tab1 = buildOperationsPage();
    m_tab2 = buildProtocolsPage();
    m_tab3 = buildPrintedPage();
    m_tab4 = buildRmkDebugPage();
    m_tab5 = buildCashReportPage();
    m_tab1->setObjectName(QStringLiteral("TabSheet1"));
    m_tab2->setObjectName(QStringLiteral("TabSheet2"));
    m_tab3->setObjectName(QStringLiteral("TabSheet3"));
    m_tab4->setObjectName(QStringLiteral("TabSheet4"));
    m_tab5->setObjectName(QStringLiteral("TabSheet5"));
    m_pages->addTab(m_tab1, QStringLiteral("Операции"));
    m_pages->addTab(m_tab2, QStringLiteral("Протоколы"));
    m_pages->addTab(m_tab3, QStringLiteral("Отпечатано"));
    m_pages->addTab(m_tab4, QStringLiteral("БД РМК АТОЛ (отладка)"));
    m_pages->addTab(m_tab5, QStringLiteral("Отчеты кассира РМК АТОЛ"));
    // The page "Операции" sets the window's size; the other pages take the room it leaves.
    for (QWidget *page : {m_tab2, m_tab3, m_tab4, m_tab5})
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_pages);
    // A fixed dialog border: the window takes the size its contents ask for, so hiding the settings
    // block shrinks it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    m_pages->setFixedWidth(1049);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    connect(&m_desk, &app::Desk::changed, this, &MainWindow::render);
    connect(&m_desk, &app::Desk::Btn_to_tryRequested, this, &MainWindow::Btn_to_tryClick);
    connect(&m_desk.protocols(), &Protocols::sessionLineAdded, this, &MainWindow::renderProtocols);
    connect(&m_desk.protocols(), &Protocols::operationsLineAdded, this, &MainWindow::renderProtocols);
    connect(&m_desk.receipt(), &receipt::ReceiptForm::columnsSizingRequested, m_vrtgrd1,
            &QTableView::resizeColumnsToContents);

    // Leaving a grid recomputes the receipt (the grids' shared exit handler).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!old || !now || now->window() != this)
            return;
        for (QWidget *grid : {static_cast<QWidget *>(m_vrtgrd1), static_cast<QWidget *>(m_vrtgrd2),
                              static_cast<QWidget *>(m_vrtgrd3)}) {
            if (isInside(old, grid) && !isInside(now, grid)) {
                QMetaObject::invokeMethod(
                    this, [this] { run([this] { m_desk.receipt().vrtgrd1Exit(); }); }, Qt::QueuedConnection);
                break;
            }
        }
    });

    m_pages->setCurrentWidget(m_tab1);
    render();
}

MainWindow::~MainWindow() = default;

void MainWindow::run(const std::function<void()> &handler)
{
    m_desk.guarded(handler);
}

// ---- Binding factories

QLineEdit *MainWindow::edit(const char *name, std::function<QString()> get,
                            std::function<void(const QString &)> set, const QString &hint)
{
    auto *e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        e->setToolTip(hint);
    if (set)
        connect(e, &QLineEdit::textEdited, this,
                [this, set](const QString &text) { run([&] { set(text); }); });
    else
        e->setReadOnly(true);
    m_renderers.push_back([e, get] {
        const QString v = get();
        if (e->text() != v)
            e->setText(v);
    });
    return e;
}

QCheckBox *MainWindow::check(const char *name, const QString &text, std::function<bool()> get,
                             std::function<void(bool)> set, const QString &hint)
{
    auto *c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        c->setToolTip(hint);
    connect(c, &QCheckBox::clicked, this, [this, set](bool on) { run([&] { set(on); }); });
    m_renderers.push_back([c, get] {
        const bool v = get();
        if (c->isChecked() != v) {
            const QSignalBlocker block(c);
            c->setChecked(v);
        }
    });
    return c;
}

QComboBox *MainWindow::combo(ListId id, std::function<void()> onChange, const QString &hint)
{
    auto *c = new QComboBox;
    c->setObjectName(receipt::listName(id));
    // Editable with a read-only text: a list can show a text that is none of its entries
    // ("1-Чек прихода", "0 - По умолчанию") as the system's lists do.
    c->setEditable(true);
    c->lineEdit()->setReadOnly(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->addItems(receipt::listEntries(id));
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(12);
    c->setMaxVisibleItems(30);
    if (!hint.isEmpty())
        c->setToolTip(hint);
    connect(c, &QComboBox::activated, this, [this, id, onChange](int index) {
        run([&] {
            m_desk.receipt().setListIndex(id, index);
            if (onChange)
                onChange();
        });
    });
    m_renderers.push_back([this, c, id] {
        const receipt::CodeList &list = m_desk.receipt().list(id);
        const QSignalBlocker block(c);
        if (c->currentIndex() != list.itemIndex())
            c->setCurrentIndex(list.itemIndex());
        if (c->currentText() != list.text())
            c->setEditText(list.text());
        c->setEnabled(list.enabled());
    });
    return c;
}

QSpinBox *MainWindow::spin(const char *name, int min, int max, std::function<int()> get,
                           std::function<void(int)> set, const QString &hint)
{
    auto *s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(min, max);
    s->setMinimumWidth(s->fontMetrics().horizontalAdvance(QStringLiteral("100000")) + 24);
    if (!hint.isEmpty())
        s->setToolTip(hint);
    connect(s, &QSpinBox::valueChanged, this, [this, set](int v) { run([&] { set(v); }); });
    m_renderers.push_back([s, get] {
        const int v = get();
        if (s->value() != v) {
            const QSignalBlocker block(s);
            s->setValue(v);
        }
    });
    return s;
}

QPushButton *MainWindow::button(const char *name, const QString &text, std::function<void()> action,
                                const QString &hint)
{
    auto *b = new QPushButton(text);
    b->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        b->setToolTip(hint);
    connect(b, &QPushButton::clicked, this, [this, action] { run(action); });
    return b;
}

// ---- Page "Операции"

QWidget *MainWindow::buildOperationsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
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
    m_vrtgrd1->installEventFilter(this);
    connect(m_vrtgrd1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showReceiptMenu(m_vrtgrd1, pos); });
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::syncGridCursor);
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::syncGridCursor);
    v->addWidget(m_vrtgrd1, 1);

    // The receipt table's pop-up menu (also offered by the non-fiscal document table).
    m_receiptMenu = new QMenu(this);
    m_receiptMenu->setObjectName(QStringLiteral("PopupMenu1"));
    auto *paste = m_receiptMenu->addAction(QStringLiteral("Вставить из Excel"));
    paste->setObjectName(QStringLiteral("MenuItem1"));
    connect(paste, &QAction::triggered, this, [this] { run([this] { m_desk.receipt().MenuItem1Click(); }); });
    auto *del = m_receiptMenu->addAction(QStringLiteral("Удалить строку"));
    del->setObjectName(QStringLiteral("MenuItem2"));
    connect(del, &QAction::triggered, this, [this] { run([this] { m_desk.receipt().MenuItem2Click(); }); });
    auto *access = m_receiptMenu->addAction(QStringLiteral("Вставить из Access"));
    access->setObjectName(QStringLiteral("MenuItem3"));
    connect(access, &QAction::triggered, this,
            [this] { run([this] { m_desk.receipt().MenuItem3Click(); }); });

    v->addWidget(buildBottomPanel());
    return page;
}

QGroupBox *MainWindow::buildSettingsBlock()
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
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { run([&] { m_desk.setRg1(id); }); });
    m_renderers.push_back([this, group] {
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
    g->addWidget(titled(QStringLiteral("Период"), spin(
                                                      "se_timer", 1000, 10000, [&d] { return d.se_timer(); },
                                                      [&d](int v) { d.setSe_timer(v); },
                                                      QStringLiteral("Периодичность проверки нового чека"))),
                 0, 1);
    auto *delays = new QWidget;
    auto *dl = new QHBoxLayout(delays);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(spin(
        "se_timer_delay", 100, 10000, [&d] { return d.se_timer_delay(); },
        [&d](int v) { d.setSe_timer_delay(v); }, QStringLiteral("Задержка перед распечаткой чека")));
    dl->addWidget(spin(
        "se_timer_delay1", 100, 10000, [&d] { return d.se_timer_delay1(); },
        [&d](int v) { d.setSe_timer_delay1(v); }, QStringLiteral("Задержка на распечатку чека")));
    g->addWidget(titled(QStringLiteral("Задержки"), delays), 0, 2);
    auto *delimitter = edit(
        "E_delimitter", [&form] { return form.E_delimitter(); },
        [&form](const QString &t) { form.setE_delimitter(t); },
        QStringLiteral("Символ отделяющий дробную часть"));
    delimitter->setMaximumWidth(40);
    g->addWidget(titled(QStringLiteral("Р-тель"), delimitter), 0, 3);
    auto *label19 = label(QString(), "Label19");
    m_renderers.push_back([label19, &d] { label19->setText(d.Label19()); });
    g->addWidget(label19, 1, 1);
    auto *dirIn = edit(
        "e_dir_in", [&d] { return d.e_dir_in(); }, [&d](const QString &t) { d.setE_dir_in(t); });
    m_renderers.push_back([dirIn, &d] { dirIn->setToolTip(d.e_dir_inHint()); });
    auto *dirInRow = new QWidget;
    auto *dr = new QHBoxLayout(dirInRow);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->addWidget(dirIn, 1);
    auto *bitBtn1 = button("BitBtn1", QStringLiteral("..."), [&d] { d.BitBtn1Click(); });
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
    auto *dirArchive = edit(
        "e_dir_archive", [&d] { return d.e_dir_archive(); },
        [&d](const QString &t) { d.setE_dir_archive(t); });
    auto *bitBtn2 = button("BitBtn2", QStringLiteral("..."), [&d] { d.BitBtn2Click(); });
    bitBtn2->setMaximumWidth(28);
    auto *archiveRow = new QWidget;
    auto *ar = new QHBoxLayout(archiveRow);
    ar->setContentsMargins(0, 0, 0, 0);
    ar->addWidget(dirArchive, 1);
    ar->addWidget(bitBtn2);
    m->addWidget(archiveRow, 1, 0, 1, 3);
    m->addWidget(check(
                     "chbx_protokol", QStringLiteral("Вести протокол "), [&d] { return d.chbx_protokol(); },
                     [&d](bool on) { d.setChbx_protokol(on); },
                     QStringLiteral("Используется при отладке программы")),
                 2, 0);
    m->addWidget(check(
                     "chbx_mark", QStringLiteral("Перерабатывать штрих код маркировки"),
                     [&form] { return form.chbx_mark(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_mark"), on); },
                     QStringLiteral("Форматирование щтрих кода в массив ")),
                 3, 0, 1, 3);
    m->addWidget(check(
                     "chbx_nds", QStringLiteral("НДС"), [&form] { return form.chbx_nds(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_nds"), on); },
                     QStringLiteral("При настроенной работе с НДС")),
                 4, 0);
    m->addWidget(check(
                     "chbx_sno", QStringLiteral("СНО"), [&form] { return form.chbx_sno(); },
                     [&form](bool on) { form.loadChbx(QStringLiteral("chbx_sno"), on); },
                     QStringLiteral("При нескольких зарегистрированных в налоговой СНО")),
                 4, 1);
    m->addWidget(combo(ListId::cb_sno, {},
                       QStringLiteral("Выбирать в соответствии с зарегистрированной СНО в налоговой")),
                 4, 2);
    h->addWidget(middle, 2);

    // "Данные кассира "
    auto *cashier = new QGroupBox(QStringLiteral("Данные кассира "));
    auto *c = new QGridLayout(cashier);
    c->setContentsMargins(4, 2, 4, 2);
    c->setVerticalSpacing(2);
    c->addWidget(label(QStringLiteral("Ф.И.О.")), 0, 0);
    auto *fio = edit(
        "e_fio_cash", [&d] { return d.e_fio_cash(); }, [&d](const QString &t) { d.setE_fio_cash(t); });
    fio->setMinimumWidth(110);
    c->addWidget(fio, 0, 1);
    c->addWidget(label(QStringLiteral("ИНН")), 1, 0);
    c->addWidget(
        edit(
            "e_inn_cash", [&d] { return d.e_inn_cash(); }, [&d](const QString &t) { d.setE_inn_cash(t); }),
        1, 1);
    h->addWidget(cashier, 2);

    auto *right = new QWidget;
    auto *r = new QVBoxLayout(right);
    r->setContentsMargins(0, 0, 0, 0);
    r->setSpacing(2);
    r->addWidget(button(
        "btn_saveoptions", QStringLiteral("Записать настройки"), [&d] { d.btn_saveoptionsClick(); },
        QStringLiteral("Записать значения по умолчанию")));
    r->addWidget(label(QStringLiteral("Тестировалось с DTO10.8")));
    r->addWidget(check(
        "chbx_rmk_atol", QStringLiteral("РМК АТОЛ"), [&d] { return d.chbx_rmk_atol(); },
        [&d](bool on) { d.setChbx_rmk_atol(on); }, QStringLiteral("Использовать для РМК АТОЛ")));
    r->addStretch();
    h->addWidget(right, 0);
    return box;
}

QGroupBox *MainWindow::buildParameters()
{
    receipt::ReceiptForm &form = m_desk.receipt();
    auto *box = new QGroupBox(QStringLiteral("Параметры"));
    box->setObjectName(QStringLiteral("GroupBox9"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(titled(QStringLiteral("Тип чека"), combo(ListId::cb_type_check, {})), 2);
    h->addWidget(titled(QStringLiteral("Способ расчета"),
                        combo(ListId::cb_type_raschet, [&form] { form.cb_type_raschetChange(); })),
                 2);
    h->addWidget(titled(QStringLiteral("Секция"), spin(
                                                      "se_otdel", 0, 999, [&form] { return form.se_otdel(); },
                                                      [&form](int v) { form.setSe_otdel(v); })),
                 0);
    h->addWidget(titled(QStringLiteral("НДС"), combo(ListId::cb_nds, [&form] { form.cb_ndsChange(); })), 1);
    h->addWidget(
        titled(QStringLiteral("Оплата"), combo(ListId::cb_sposob, [&form] { form.cb_sposobChange(); })), 2);
    return box;
}

QGroupBox *MainWindow::buildManualEntry()
{
    app::Desk &d = m_desk;
    receipt::ReceiptForm &form = d.receipt();
    auto *box = new QGroupBox(QStringLiteral("В чек (ручной ввод)"));
    box->setObjectName(QStringLiteral("GroupBox8"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(4, 2, 4, 2);
    h->addWidget(
        titled(QStringLiteral("Операция"), edit(
                                               "e_numberoper", [&form] { return form.e_numberoper(); },
                                               [&form](const QString &t) { form.setE_numberoper(t); })),
        1);
    auto *tovar = edit(
        "e_tovar", [&form] { return form.e_tovar(); }, [&form](const QString &t) { form.setE_tovar(t); });
    // In RMK mode the name edit offers a ware name from the cashier database.
    tovar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tovar, &QWidget::customContextMenuRequested, this, [this, tovar](const QPoint &pos) {
        QMenu *menu = tovar->createStandardContextMenu();
        if (m_desk.e_tovarRmkMenu()) {
            menu->addSeparator();
            QAction *a = menu->addAction(QStringLiteral("Вставить из РМК АТОЛ"));
            a->setObjectName(QStringLiteral("MenuItem5"));
            connect(a, &QAction::triggered, this, [this] { run([this] { m_desk.MenuItem5Click(); }); });
        }
        menu->exec(tovar->mapToGlobal(pos));
        delete menu;
    });
    h->addWidget(titled(QStringLiteral("Наименование"), tovar), 3);
    h->addWidget(titled(QStringLiteral("Кол-во"), edit(
                                                      "e_quantity", [&form] { return form.e_quantity(); },
                                                      [&form](const QString &t) { form.setE_quantity(t); })),
                 1);
    h->addWidget(titled(QStringLiteral("цена"), edit(
                                                    "e_price", [&form] { return form.e_price(); },
                                                    [&form](const QString &t) { form.setE_price(t); })),
                 1);
    h->addWidget(
        titled(QStringLiteral("Предмет"), combo(ListId::cb_predmet, [&form] { form.cb_predmetChange(); })),
        2);
    auto *mark = edit(
        "e_mark", [&form] { return form.e_mark(); }, [&form](const QString &t) { form.setE_mark(t); },
        QStringLiteral("Вводится сформированное значение "));
    m_renderers.push_back([mark, &form] { mark->setEnabled(form.e_markEnabled()); });
    h->addWidget(titled(QStringLiteral("Маркировка"), mark), 3);
    return box;
}

QGroupBox *MainWindow::buildBottomPanel()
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
    rl->addWidget(button("btn5", QStringLiteral("Свести кассу (X-отчет)"), [&d] { d.btn5Click(); }), 0, 0);
    rl->addWidget(button("btn4", QStringLiteral("Закрыть  смену (Z-отчет)"), [&d] { d.btn4Click(); }), 1, 0);
    rl->addWidget(button("btn6", QStringLiteral("Продолжить печать чека"), [&d] { d.btn6Click(); }), 2, 0);
    rl->addWidget(button("Button3", QStringLiteral("Последний документ"), [&d] { d.Button3Click(); }), 3, 0);
    rl->addWidget(button("btn7", QStringLiteral("Отчет по кассирам"), [&d] { d.btn7Click(); }), 4, 0);
    rl->addWidget(button("Button4", QStringLiteral("Отчет по секциям "), [&d] { d.Button4Click(); }), 5, 0);
    rl->addWidget(button(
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
    s->addWidget(button(
                     "btn_add_to_check", QStringLiteral("В чек"), [&form] { form.btn_add_to_checkClick(); },
                     QStringLiteral("Ручной ввод товара в таблицу чека")),
                 0, 0, 1, 2);
    s->addWidget(button(
                     "btn_clear_check", QStringLiteral("Очистить чек"),
                     [&form] { form.btn_clear_checkClick(); }, QStringLiteral("Очистить таблицу чека")),
                 1, 0, 1, 2);
    s->addWidget(label(QStringLiteral("итого")), 2, 0);
    s->addWidget(edit(
                     "e_itogo", [&form] { return form.e_itogo(); },
                     [&form](const QString &t) { form.setE_itogo(t); }, QStringLiteral("Сумма итого")),
                 2, 1);
    s->addWidget(label(QStringLiteral("всего")), 3, 0);
    s->addWidget(edit(
                     "e_sum_plusnds", [&form] { return form.e_sum_plusnds(); },
                     [&form](const QString &t) { form.setE_sum_plusnds(t); }, QStringLiteral("Полная сумма")),
                 3, 1);
    s->addWidget(label(QStringLiteral("н.д.с.")), 4, 0);
    s->addWidget(edit(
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
    auto *avans = edit(
        "e_sum_avans", [&form] { return form.e_sum_avans(); },
        [&form](const QString &t) {
            form.setE_sum_avans(t);
            form.e_sum_avansChange();
        });
    p->addWidget(avans, 1, 1);
    p->addWidget(label(QStringLiteral("Безналично")), 2, 0);
    p->addWidget(edit(
                     "e_sum_beznal", [&form] { return form.e_sum_beznal(); },
                     [&form](const QString &t) { form.setE_sum_beznal(t); }),
                 2, 1);
    p->addWidget(label(QStringLiteral("Наличными")), 3, 0);
    auto *client = edit(
        "e_sumclient", [&form] { return form.e_sumclient(); },
        [&form](const QString &t) { form.setE_sumclient(t); });
    p->addWidget(client, 3, 1);
    for (QLineEdit *e : {avans, client})
        connect(e, &QLineEdit::returnPressed, this,
                [this] { run([this] { m_desk.receipt().e_sumclientKeyDown(Qt::Key_Return); }); });
    h->addWidget(paid);

    // Loading and printing, modes.
    auto *work = new QWidget;
    auto *w = new QGridLayout(work);
    w->setContentsMargins(0, 0, 0, 0);
    w->setVerticalSpacing(2);
    w->addWidget(button("btn_loaddata", QStringLiteral("Закачать  в чек"), [&d] { d.btn_loaddataClick(); }),
                 0, 0, 1, 2);
    w->addWidget(
        edit(
            "e_numcheck", [&d] { return d.e_numcheck(); }, [&d](const QString &t) { d.setE_numcheck(t); }),
        1, 0);
    w->addWidget(button(
                     "btn_loaddata1", QStringLiteral("В чек по номеру"), [&d] { d.btn_loaddata1Click(); },
                     QStringLiteral("Закачать  в чек по номеру документа")),
                 1, 1);
    auto *print =
        button("btn_print_check", QStringLiteral("Пробить чек ККМ"), [&d] { d.btn_print_checkClick(); });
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
    connect(speed, &QToolButton::clicked, this, [this] { run([this] { m_desk.SpeedButton1Click(); }); });
    w->addWidget(speed, 3, 0);
    auto *del = button("btn_del", QStringLiteral("Удаление файла"), [&d] { d.btn_delClick(); });
    del->hide();
    w->addWidget(del, 3, 1);
    auto *toTray = button("Btn_to_try", QString(), [this] { Btn_to_tryClick(); });
    toTray->hide();
    w->addWidget(toTray, 3, 1);
    h->addWidget(work, 1);

    auto *modes = new QWidget;
    auto *ml = new QGridLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setVerticalSpacing(2);
    ml->addWidget(check(
                      "chbx_show_opt", QStringLiteral("Настройки"), [&d] { return d.chbx_show_opt(); },
                      [&d](bool on) { d.setChbx_show_opt(on); }),
                  0, 0);
    ml->addWidget(check(
                      "chbx_pauto", QStringLiteral("Полуавтомат"), [&d] { return d.chbx_pauto(); },
                      [&d](bool on) { d.setChbx_pauto(on); }),
                  1, 0);
    ml->addWidget(check(
                      "chbx_movefile", QStringLiteral("Перемещать"), [&d] { return d.chbx_movefile(); },
                      [&d](bool on) { d.setChbx_movefile(on); }),
                  2, 0);
    ml->addWidget(check(
                      "chbx_auto", QStringLiteral("автомат"), [&d] { return d.chbx_auto(); },
                      [&d](bool on) { d.setChbx_auto(on); }),
                  3, 0);
    ml->addWidget(check(
                      "chbx_email", QStringLiteral("e-mail"), [&d] { return d.chbx_email(); },
                      [&d](bool on) { d.setChbx_email(on); }),
                  4, 0);
    auto *mail = edit(
        "e_mail", [&d] { return d.e_mail(); }, [&d](const QString &t) { d.setE_mail(t); });
    m_renderers.push_back([mail, &d] { mail->setVisible(d.e_mailVisible()); });
    ml->addWidget(mail, 5, 0);
    ml->addWidget(check(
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
    return outer;
}

// ---- Page "Протоколы"

QWidget *MainWindow::buildProtocolsPage()
{
    app::Desk &d = m_desk;
    auto *page = new QWidget;
    auto *g = new QGridLayout(page);
    g->setContentsMargins(4, 4, 4, 4);
    g->addWidget(label(QStringLiteral("Протокол сессии   ККМ")), 0, 0);
    m_mmo1 = memo("mmo1");
    g->addWidget(m_mmo1, 1, 0);
    g->addWidget(button("BitBtn3", QStringLiteral("Сохранить в файл"), [&d] { d.BitBtn3Click(); }), 2, 0,
                 Qt::AlignLeft);
    g->addWidget(label(QStringLiteral("Протокол операций с данными")), 0, 1);
    m_mmo2 = memo("mmo2");
    g->addWidget(m_mmo2, 1, 1);
    g->addWidget(button("BitBtn5", QStringLiteral("Сохранить в файл"), [&d] { d.BitBtn5Click(); }), 2, 1,
                 Qt::AlignLeft);

    auto *side = new QWidget;
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->addWidget(check(
        "chbx_test", QStringLiteral("Тестовый режим (без ККМ)"), [&d] { return d.chbx_test(); },
        [&d](bool on) { d.setChbx_test(on); }, QStringLiteral("Отключение печати")));
    auto *nonfiscal = new QGroupBox(QStringLiteral("Не фискальный документ"));
    auto *nv = new QVBoxLayout(nonfiscal);
    nv->addWidget(edit(
        "Edit1", [&d] { return d.Edit1(); }, [&d](const QString &t) { d.setEdit1(t); }));
    nv->addWidget(button("btn_make_nonfiscdoc", QStringLiteral("Создать таблицу нефискального документа"),
                         [&d] { d.btn_make_nonfiscdocClick(); }));
    nv->addWidget(button("btn_clear_nonfiscdoc", QStringLiteral("Очистить таблицу"),
                         [&d] { d.btn_clear_nonfiscdocClick(); }));
    m_vrtgrd3 = new QTableView;
    m_vrtgrd3->setObjectName(QStringLiteral("vrtgrd3"));
    m_vrtgrd3->setModel(new printing::NonfiscalTableModel(d.nonfiscal(), m_vrtgrd3));
    m_vrtgrd3->horizontalHeader()->setStretchLastSection(true);
    m_vrtgrd3->setContextMenuPolicy(Qt::CustomContextMenu);
    m_vrtgrd3->installEventFilter(this);
    connect(m_vrtgrd3, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { showReceiptMenu(m_vrtgrd3, pos); });
    nv->addWidget(m_vrtgrd3, 1);
    nv->addWidget(button(
        "Button6", QStringLiteral("Печать (ручная) не фискального документа"), [&d] { d.Button6Click(); },
        QStringLiteral("Печать не фискального документа с перечнем товаров из чека")));
    sv->addWidget(nonfiscal, 1);
    g->addWidget(side, 0, 2, 3, 1);
    g->setColumnStretch(0, 3);
    g->setColumnStretch(1, 3);
    g->setColumnStretch(2, 2);
    return page;
}

// ---- Page "Отпечатано"

QWidget *MainWindow::buildPrintedPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->addWidget(label(QStringLiteral("Обработанные файлы в режиме автомат")));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("lst_files"));
    m_renderers.push_back([this, list] {
        const QStringList &files = m_desk.lst_files;
        if (list->count() == files.size())
            return;
        list->clear();
        list->addItems(files);
    });
    v->addWidget(list, 1);
    return page;
}

// ---- Page "БД РМК АТОЛ (отладка)"

QWidget *MainWindow::buildRmkDebugPage()
{
    app::Desk &d = m_desk;
    const auto plainEdit = [](const char *name, const QString &hint = QString()) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            e->setToolTip(hint);
        return e;
    };
    auto *page = new QWidget;
    auto *h = new QHBoxLayout(page);

    auto *grids = new QWidget;
    auto *gv = new QVBoxLayout(grids);
    gv->setContentsMargins(0, 0, 0, 0);
    auto *dbGrid1 = new QTableView;
    dbGrid1->setObjectName(QStringLiteral("DBGrid1"));
    gv->addWidget(dbGrid1, 3);
    auto *dbGrid2 = new QTableView;
    dbGrid2->setObjectName(QStringLiteral("DBGrid2"));
    gv->addWidget(dbGrid2, 1);
    auto *sg2 = new QTableWidget(0, 12);
    sg2->setObjectName(QStringLiteral("sg2"));
    gv->addWidget(sg2, 2);
    h->addWidget(grids, 3);

    auto *tools = new QWidget;
    auto *t = new QGridLayout(tools);
    t->setContentsMargins(0, 0, 0, 0);
    t->setVerticalSpacing(2);
    int row = 0;
    t->addWidget(button("btn_get_last_posnum", QStringLiteral("Определить последний номер чека"),
                        [&d] { d.btn_get_last_posnumClick(); }),
                 row, 0);
    t->addWidget(plainEdit("e_lastposnum"), row++, 1);
    t->addWidget(label(QStringLiteral("Номер чека")), row, 0);
    t->addWidget(plainEdit("E_posnum"), row++, 1);
    t->addWidget(
        button("btn_filtre", QStringLiteral("Фильтровать по номеру чека"), [&d] { d.btn_filtreClick(); }),
        row++, 0, 1, 2);
    t->addWidget(plainEdit("E_warecode"), row, 0);
    t->addWidget(plainEdit("E_warename"), row++, 1);
    t->addWidget(
        button("btn_filtre2", QStringLiteral("Фильтровать по коду товара"), [&d] { d.btn_filtre2Click(); }),
        row++, 0, 1, 2);
    t->addWidget(label(QStringLiteral("Тест автозагрузки")), row, 0);
    t->addWidget(plainEdit("e_testcheck", QStringLiteral("Тест автозагрузки по номеру чека")), row++, 1);
    t->addWidget(button("btn_test2", QStringLiteral("Test2"), [&d] { d.btn_test2Click(); }), row, 0);
    t->addWidget(plainEdit("e_numcheck2"), row++, 1);
    t->addWidget(label(QStringLiteral("Номера чеков ")), row++, 0, 1, 2);
    auto *posnum = new QListWidget;
    posnum->setObjectName(QStringLiteral("lst_posnum"));
    posnum->setSelectionMode(QAbstractItemView::ExtendedSelection);
    posnum->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *del = new QAction(QStringLiteral("Удалить строку"), posnum);
    del->setObjectName(QStringLiteral("MenuItem4"));
    connect(del, &QAction::triggered, this, [this] { run([this] { m_desk.MenuItem4Click(); }); });
    posnum->addAction(del);
    m_renderers.push_back([this, posnum] {
        const QStringList &numbers = m_desk.lst_posnum;
        bool same = posnum->count() == numbers.size();
        for (int i = 0; same && i < numbers.size(); ++i)
            same = posnum->item(i)->text() == numbers[i];
        if (!same) {
            posnum->clear();
            posnum->addItems(numbers);
        }
    });
    t->addWidget(posnum, row++, 0, 1, 2);
    t->addWidget(button("btn_addlastnumpos", QStringLiteral("Добавить последний"),
                        [&d] { d.btn_addlastnumposClick(); }),
                 row++, 0, 1, 2);
    t->addWidget(
        button("btn_addlastnumpos1", QStringLiteral("Добавить"), [&d] { d.btn_addlastnumpos1Click(); }), row,
        0);
    t->addWidget(plainEdit("e_numcheck3"), row++, 1);
    t->setRowStretch(row, 1);
    t->setColumnStretch(0, 1);
    t->setColumnStretch(1, 1);
    h->addWidget(tools, 1);
    return page;
}

// ---- Page "Отчеты кассира РМК АТОЛ"

QWidget *MainWindow::buildCashReportPage()
{
    app::Desk &d = m_desk;
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);

    auto *head = new QWidget;
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    const auto dateEdit = [this](const char *name, std::function<QDate()> get,
                                 std::function<void(QDate)> set) {
        auto *e = new QDateEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        connect(e, &QDateEdit::dateChanged, this, [this, set](QDate date) { run([&] { set(date); }); });
        m_renderers.push_back([e, get] {
            const QDate date = get();
            if (date.isValid() && e->date() != date) {
                const QSignalBlocker block(e);
                e->setDate(date);
            }
        });
        return e;
    };
    hh->addWidget(label(QStringLiteral("с")));
    hh->addWidget(dateEdit(
        "DateEdit2", [&d] { return d.DateEdit2(); }, [&d](QDate date) { d.setDateEdit2(date); }));
    hh->addWidget(label(QStringLiteral("по")));
    hh->addWidget(dateEdit(
        "DateEdit3", [&d] { return d.DateEdit3(); }, [&d](QDate date) { d.setDateEdit3(date); }));
    hh->addWidget(button("btn_calc_cash", QStringLiteral("Рассчитать"), [&d] { d.btn_calc_cashClick(); }));
    hh->addWidget(titled(QStringLiteral("Шапка отчета"),
                         edit(
                             "e_cash_report_title", [&d] { return d.e_cash_report_title(); },
                             [&d](const QString &t) { d.setE_cash_report_title(t); })),
                  2);
    hh->addWidget(
        titled(QStringLiteral("Имя файла"), edit(
                                                "e_cash_report_file", [&d] { return d.e_cash_report_file(); },
                                                [&d](const QString &t) { d.setE_cash_report_file(t); })),
        2);
    auto *bitBtn6 = new QToolButton;
    bitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    bitBtn6->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bitBtn6->setToolTip(QStringLiteral("Записать в настройки"));
    connect(bitBtn6, &QToolButton::clicked, this, [this] { run([this] { m_desk.BitBtn6Click(); }); });
    hh->addWidget(bitBtn6, 0, Qt::AlignBottom);
    hh->addWidget(button(
        "BitBtn7", QStringLiteral("В файл - отчет"), [&d] { d.BitBtn7Click(); },
        QStringLiteral("Сохранение в csv - файл для Excel")));
    auto *wait = label(QStringLiteral("Минуточку, мы считаем ...."), "L_taim");
    wait->hide();
    hh->addWidget(wait);
    v->addWidget(head);

    v->addWidget(label(QStringLiteral("Операции с товаром")));
    m_vrtgrd2 = new QTableWidget(0, 10);
    m_vrtgrd2->setObjectName(QStringLiteral("vrtgrd2"));
    m_vrtgrd2->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("N чека в БД"), QStringLiteral("Операция"), QStringLiteral("Дата, время"),
         QStringLiteral("Кол-во"), QStringLiteral("Цена"), QStringLiteral("Сумма"), QStringLiteral("Оплата"),
         QStringLiteral("Код товара"), QStringLiteral("Наименование товара")});
    m_vrtgrd2->verticalHeader()->hide();
    m_vrtgrd2->installEventFilter(this);
    m_vrtgrd2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *toReceipt = new QAction(QStringLiteral("Распечатать чек в ККМ"), m_vrtgrd2);
    toReceipt->setObjectName(QStringLiteral("MenuItem7"));
    connect(toReceipt, &QAction::triggered, this, [this] { run([this] { m_desk.MenuItem7Click(); }); });
    m_vrtgrd2->addAction(toReceipt);
    v->addWidget(m_vrtgrd2, 3);

    v->addWidget(label(QStringLiteral("Итого")));
    auto *memo3 = memo("Memo3");
    v->addWidget(memo3, 1);
    // The report's file lines and head, kept out of sight.
    for (const char *name : {"Memo1", "Memo4"}) {
        QPlainTextEdit *hidden = memo(name);
        hidden->hide();
        v->addWidget(hidden);
    }
    auto *sg1 = new QTableWidget(0, 12);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->hide();
    v->addWidget(sg1);
    return page;
}

// ---- Rendering

void MainWindow::setPageVisible(QWidget *page, bool visible)
{
    const int index = m_pages->indexOf(page);
    if (index >= 0 && m_pages->isTabVisible(index) != visible)
        m_pages->setTabVisible(index, visible);
}

void MainWindow::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    for (const auto &r : m_renderers)
        r();
    m_groupBox2->setVisible(m_desk.GroupBox2Visible());
    m_groupBox9->setEnabled(m_desk.GroupBox9Enabled());
    setPageVisible(m_tab2, m_desk.TabSheet2Visible());
    setPageVisible(m_tab3, m_desk.TabSheet3Visible());
    setPageVisible(m_tab4, m_desk.TabSheet4Visible());
    setPageVisible(m_tab5, m_desk.TabSheet5Visible());
    m_eLog->setVisible(m_desk.e_logVisible());
    renderProtocols();
    m_rendering = false;
}

void MainWindow::renderProtocols()
{
    const Protocols &p = m_desk.protocols();
    for (; m_mmo1Shown < p.mmo1().size(); ++m_mmo1Shown)
        m_mmo1->appendPlainText(p.mmo1().at(m_mmo1Shown));
    for (; m_mmo2Shown < p.mmo2().size(); ++m_mmo2Shown)
        m_mmo2->appendPlainText(p.mmo2().at(m_mmo2Shown));
    if (m_eLog->text() != p.e_log())
        m_eLog->setText(p.e_log());
}

// ---- The receipt table

void MainWindow::syncGridCursor()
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

void MainWindow::showReceiptMenu(QWidget *grid, const QPoint &pos)
{
    m_receiptMenu->exec(grid->mapToGlobal(pos));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        (watched == m_vrtgrd1 || watched == m_vrtgrd2 || watched == m_vrtgrd3)) {
        auto *key = static_cast<QKeyEvent *>(event);
        bool handled = false;
        run([&] { handled = m_desk.receipt().vrtgrd1KeyDown(key->key(), key->modifiers()); });
        if (handled)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Showing, the tray, closing

void MainWindow::showAtStart()
{
    m_pages->setCurrentWidget(m_tab1);
    if (m_desk.startMode() == app::Desk::StartMode::Minimized) {
        m_startingMinimized = true;
        showMinimized();
    } else {
        show();
    }
}

QIcon MainWindow::trayPicture() const
{
    const QString path = m_desk.ProgramFolder() + QStringLiteral("atol.ico");
    if (QFileInfo::exists(path)) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    return builtInIcon();
}

void MainWindow::ApplicationProperties1Minimize()
{
    // Without a tray the window stays minimised on the task bar, where the cashier can find it.
    if (!m_trayAvailable)
        return;
    hide();
    m_tray->setIcon(trayPicture());
    m_tray->setToolTip(QStringLiteral("Zarvel_simple"));
    m_tray->show();
}

void MainWindow::Btn_to_tryClick()
{
    if (!m_trayAvailable) {
        showMinimized();
        return;
    }
    show();
    m_tray->setIcon(trayPicture());
    m_tray->setToolTip(QStringLiteral("Zarvel_simple"));
    m_tray->show();
    hide();
}

void MainWindow::TrayIcon1Click()
{
    m_startingMinimized = false;
    showNormal();
    raise();
    activateWindow();
    m_tray->hide();
}

void MainWindow::showFromOutside()
{
    TrayIcon1Click();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized()) {
        m_startingMinimized = false;
        return;
    }
    if (m_startingMinimized)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                ApplicationProperties1Minimize();
        },
        Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the register connection must never keep the window open.
    try {
        m_desk.FormClose();
    } catch (...) {
    }
    m_tray->hide();
    event->accept();
}

} // namespace zarvel::gui
