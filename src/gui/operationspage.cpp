#include "gui/operationspage.h"

#include "app/desk.h"
#include "app/settingsstore.h"
#include "gui/binder.h"
#include "gui/bottompanel.h"
#include "gui/columnfit.h"
#include "gui/settingsblock.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace zarvel::gui {

using receipt::ListId;

OperationsPage::OperationsPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 2, 4, 4);
    v->setSpacing(2);
    m_groupBox2 = new SettingsBlock(m_binder);
    m_groupBox9 = buildParameters();
    v->addWidget(m_groupBox2);
    v->addWidget(m_groupBox9);
    v->addWidget(buildManualEntry());
    v->addWidget(buildReceiptGrid(), 1);
    buildReceiptMenu();
    auto *bottom = new BottomPanel(m_binder);
    connect(bottom, &BottomPanel::Btn_to_tryClicked, this, &OperationsPage::Btn_to_tryClicked);
    v->addWidget(bottom);

    connect(&m_desk.receipt(), &receipt::ReceiptForm::columnsSizingRequested, m_columns,
            &ColumnFit::sizeToContents);
    m_binder.addRenderer([this] {
        m_groupBox2->setVisible(m_desk.GroupBox2Visible());
        m_groupBox9->setEnabled(m_desk.GroupBox9Enabled());
    });
}

// The receipt table `vrtgrd1`: its keys go to the receipt, its cursor follows the receipt's.
QTableView *OperationsPage::buildReceiptGrid()
{
    m_vrtgrd1 = new QTableView;
    m_vrtgrd1->setObjectName(QStringLiteral("vrtgrd1"));
    m_receiptModel = new receipt::ReceiptTableModel(m_desk.receipt().vrtgrd1(), this);
    m_vrtgrd1->setModel(m_receiptModel);
    m_vrtgrd1->verticalHeader()->hide();
    m_vrtgrd1->verticalHeader()->setDefaultSectionSize(m_vrtgrd1->fontMetrics().height() + 6);
    m_vrtgrd1->setMinimumHeight(192);
    m_vrtgrd1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    std::vector<int> designWidths;
    for (int c = 0; c < receipt::ReceiptTable::ColCount; ++c)
        designWidths.push_back(receipt::ReceiptTable::designWidth(c));
    m_columns = new ColumnFit(*m_vrtgrd1, std::move(designWidths), receipt::ColName);
    m_vrtgrd1->setContextMenuPolicy(Qt::CustomContextMenu);
    m_binder.addReceiptGrid(m_vrtgrd1);
    connect(m_vrtgrd1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_receiptMenu->exec(m_vrtgrd1->mapToGlobal(pos)); });
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OperationsPage::syncGridCursor);
    connect(m_vrtgrd1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &OperationsPage::syncGridCursor);
    return m_vrtgrd1;
}

// The receipt table's pop-up menu `PopupMenu1` (also offered by the non-fiscal document table).
void OperationsPage::buildReceiptMenu()
{
    struct Item {
        const char *name;
        const char *caption;
        void (receipt::ReceiptForm::*handler)();
    };
    static const Item kItems[] = {
        {"MenuItem1", "Вставить из Excel", &receipt::ReceiptForm::MenuItem1Click},
        {"MenuItem2", "Удалить строку", &receipt::ReceiptForm::MenuItem2Click},
        {"MenuItem3", "Вставить из Access", &receipt::ReceiptForm::MenuItem3Click},
    };
    m_receiptMenu = new QMenu(this);
    m_receiptMenu->setObjectName(QStringLiteral("PopupMenu1"));
    for (const Item &item : kItems) {
        QAction *action = m_receiptMenu->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        const auto handler = item.handler;
        connect(action, &QAction::triggered, this,
                [this, handler] { m_binder.run([this, handler] { (m_desk.receipt().*handler)(); }); });
    }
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
