#include "gui/printedpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace zarvel::gui {

namespace {

// The cashier's actions on the selected sale: the button, its caption, the Desk's action and the hint.
struct SaleAction {
    const char *name;
    const char *caption;
    void (app::Desk::*act)(qint64 id);
    const char *hint;
};

const SaleAction kSaleActions[] = {
    {"btn_sale_print_now", "Печатать сейчас", &app::Desk::printSaleNow,
     "Ждущий чек — попробовать ККМ сейчас; не напечатанный — поставить в очередь снова"},
    {"btn_sale_mark_printed", "Отметить напечатанным", &app::Desk::markSalePrinted,
     "Чек уже есть в ККМ: укажите номер документа, программа сверит его с чеком"},
    {"btn_sale_drop", "Снять с очереди", &app::Desk::dropSale, "Чек не будет напечатан"},
};

} // namespace

PrintedPage::PrintedPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->addWidget(label(QStringLiteral("Продажи из журнала: файлы обмена, чеки РМК, чеки кассира")));
    v->addLayout(buildDayBar());
    QTableView *table = buildTable();
    v->addWidget(table, 1);

    QLabel *error = label(QString(), "L_lst_files_error");
    m_binder.addRenderer([this, error] {
        error->setText(m_desk.lst_filesError());
        error->setVisible(!m_desk.lst_filesError().isEmpty());
    });
    v->addWidget(error);
    v->addLayout(buildActions(table));
}

// The day whose sales are shown (today at start; older days from the journal) and which of its
// sales: all, or those that still need the cashier's eye.
QHBoxLayout *PrintedPage::buildDayBar()
{
    auto *days = new QHBoxLayout;
    days->addWidget(label(QStringLiteral("Продажи за день")));
    QDateEdit *day = m_binder.date(
        "de_lst_files", [this] { return m_desk.lst_filesDay(); },
        [this](QDate d) { m_desk.setLst_filesDay(d); });
    day->setCalendarPopup(true);
    days->addWidget(day);
    days->addWidget(m_binder.button(
        "btn_lst_files_prev", QStringLiteral("◀"),
        [this] { m_desk.setLst_filesDay(m_desk.lst_filesDay().addDays(-1)); },
        QStringLiteral("Предыдущий день")));
    days->addWidget(m_binder.button(
        "btn_lst_files_next", QStringLiteral("▶"),
        [this] { m_desk.setLst_filesDay(m_desk.lst_filesDay().addDays(1)); },
        QStringLiteral("Следующий день")));
    days->addWidget(m_binder.button("btn_lst_files_refresh", QStringLiteral("Обновить"),
                                    [this] { m_desk.refreshLst_files(); }));
    days->addWidget(label(QStringLiteral("Показать")));
    auto *filter = new QComboBox;
    filter->setObjectName(QStringLiteral("cb_lst_files_filter"));
    filter->addItems(sales::salesFilterCaptions());
    connect(filter, &QComboBox::activated, this, [this](int index) {
        m_binder.run([this, index] { m_desk.setLst_filesFilter(sales::SalesFilter(index)); });
    });
    m_binder.addRenderer([this, filter] {
        if (filter->currentIndex() != int(m_desk.lst_filesFilter()))
            filter->setCurrentIndex(int(m_desk.lst_filesFilter()));
    });
    days->addWidget(filter);
    days->addStretch(1);
    return days;
}

// The journal's sales of the day (`lst_files`), one row each; read again only while the page is
// shown.
QTableView *PrintedPage::buildTable()
{
    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("lst_files"));
    table->setModel(&m_desk.lst_files());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    connect(&m_desk.lst_files(), &QAbstractItemModel::modelReset, table, [table] {
        table->resizeColumnsToContents();
        table->scrollToBottom();
    });
    m_binder.addRenderer([this] {
        if (isVisible())
            m_desk.lst_files();
    });
    return table;
}

// The actions on the sale selected in `table`.
QHBoxLayout *PrintedPage::buildActions(QTableView *table)
{
    const auto selected = [this, table]() -> qint64 {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        const sales::Sale *sale = rows.isEmpty() ? nullptr : m_desk.lst_files().saleAt(rows.first().row());
        return sale ? sale->id : 0;
    };
    auto *actions = new QHBoxLayout;
    for (const SaleAction &a : kSaleActions) {
        const auto act = a.act;
        actions->addWidget(m_binder.button(
            a.name, QString::fromUtf8(a.caption),
            [this, selected, act] {
                if (const qint64 id = selected())
                    (m_desk.*act)(id);
            },
            QString::fromUtf8(a.hint)));
    }
    actions->addStretch(1);
    return actions;
}

void PrintedPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_desk.lst_files();
}

} // namespace zarvel::gui
