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

PrintedPage::PrintedPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->addWidget(label(QStringLiteral("Продажи из журнала: файлы обмена, чеки РМК, чеки кассира")));

    // The day whose sales are shown: today at start; older days from the journal.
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
    days->addStretch(1);
    v->addLayout(days);

    // Which sales: all, or those that still need the cashier's eye.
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
    days->insertWidget(days->count() - 1, label(QStringLiteral("Показать")));
    days->insertWidget(days->count() - 1, filter);

    // The journal's sales of the day, one row each.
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
    // Read again only while the page is shown.
    m_binder.addRenderer([this] {
        if (isVisible())
            m_desk.lst_files();
    });
    v->addWidget(table, 1);

    QLabel *error = label(QString(), "L_lst_files_error");
    m_binder.addRenderer([this, error] {
        error->setText(m_desk.lst_filesError());
        error->setVisible(!m_desk.lst_filesError().isEmpty());
    });
    v->addWidget(error);

    // The actions on the selected sale.
    const auto selected = [this, table]() -> qint64 {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        const sales::Sale *sale = rows.isEmpty() ? nullptr : m_desk.lst_files().saleAt(rows.first().row());
        return sale ? sale->id : 0;
    };
    auto *actions = new QHBoxLayout;
    actions->addWidget(m_binder.button(
        "btn_sale_print_now", QStringLiteral("Печатать сейчас"),
        [this, selected] {
            if (const qint64 id = selected())
                m_desk.printSaleNow(id);
        },
        QStringLiteral("Ждущий чек — попробовать ККМ сейчас; не напечатанный — поставить в очередь снова")));
    actions->addWidget(m_binder.button(
        "btn_sale_mark_printed", QStringLiteral("Отметить напечатанным"),
        [this, selected] {
            if (const qint64 id = selected())
                m_desk.markSalePrinted(id);
        },
        QStringLiteral("Чек уже есть в ККМ: укажите номер документа, программа сверит его с чеком")));
    actions->addWidget(m_binder.button(
        "btn_sale_drop", QStringLiteral("Снять с очереди"),
        [this, selected] {
            if (const qint64 id = selected())
                m_desk.dropSale(id);
        },
        QStringLiteral("Чек не будет напечатан")));
    actions->addStretch(1);
    v->addLayout(actions);
}

void PrintedPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_desk.lst_files();
}

} // namespace zarvel::gui
