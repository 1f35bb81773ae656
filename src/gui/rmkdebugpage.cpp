#include "gui/rmkdebugpage.h"

#include "app/desk.h"
#include "cashdb/rmkrecords.h"
#include "gui/binder.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zarvel::gui {

namespace {

// Receipt numbers are whole numbers: anything else is refused as it is typed.
QLineEdit *wholeNumbers(QLineEdit *e)
{
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(" *-?[0-9]* *")), e));
    return e;
}

} // namespace

RmkDebugPage::RmkDebugPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *h = new QHBoxLayout(this);
    h->addWidget(buildGrids(), 3);

    auto *tools = new QWidget;
    auto *t = new QGridLayout(tools);
    t->setContentsMargins(0, 0, 0, 0);
    t->setVerticalSpacing(2);
    int row = addLookups(t, 0);
    row = addNumberList(t, row);
    t->setRowStretch(row, 1);
    t->setColumnStretch(0, 1);
    t->setColumnStretch(1, 1);
    h->addWidget(tools, 1);
}

// The tables of the cashier database (`DBGrid1`, `DBGrid2`) and the records of a receipt (`sg2`).
QWidget *RmkDebugPage::buildGrids()
{
    app::Desk &d = m_desk;
    auto *grids = new QWidget;
    auto *gv = new QVBoxLayout(grids);
    gv->setContentsMargins(0, 0, 0, 0);
    auto *dbGrid1 = new QTableView;
    dbGrid1->setObjectName(QStringLiteral("DBGrid1"));
    dbGrid1->setModel(&d.DBGrid1());
    gv->addWidget(dbGrid1, 3);
    auto *dbGrid2 = new QTableView;
    dbGrid2->setObjectName(QStringLiteral("DBGrid2"));
    dbGrid2->setModel(&d.DBGrid2());
    gv->addWidget(dbGrid2, 1);
    auto *sg2 = new QTableWidget(0, cashdb::Sg2ColumnCount);
    sg2->setObjectName(QStringLiteral("sg2"));
    sg2->horizontalHeader()->hide();
    sg2->verticalHeader()->hide();
    sg2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_binder.addRenderer([this, sg2] {
        const QList<QStringList> &rows = m_desk.sg2();
        if (sg2->rowCount() != rows.size())
            sg2->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].size() && c < sg2->columnCount(); ++c) {
                QTableWidgetItem *item = sg2->item(r, c);
                if (!item)
                    sg2->setItem(r, c, new QTableWidgetItem(rows[r][c]));
                else if (item->text() != rows[r][c])
                    item->setText(rows[r][c]);
            }
        }
    });
    gv->addWidget(sg2, 2);
    return grids;
}

// The look-ups from `row` on: the last receipt number, the filters by receipt number and by ware,
// the tests of the pickup, and the offer to start again after the database's numbers did. Returns
// the next free row.
int RmkDebugPage::addLookups(QGridLayout *t, int row)
{
    app::Desk &d = m_desk;
    t->addWidget(m_binder.button("btn_get_last_posnum", QStringLiteral("Определить последний номер чека"),
                                 [&d] { d.btn_get_last_posnumClick(); }),
                 row, 0);
    t->addWidget(m_binder.edit(
                     "e_lastposnum", [&d] { return d.e_lastposnum(); },
                     [&d](const QString &v) { d.setE_lastposnum(v); }),
                 row++, 1);
    t->addWidget(label(QStringLiteral("Номер чека")), row, 0);
    t->addWidget(m_binder.edit(
                     "E_posnum", [&d] { return d.E_posnum(); }, [&d](const QString &v) { d.setE_posnum(v); }),
                 row++, 1);
    t->addWidget(m_binder.button("btn_filtre", QStringLiteral("Фильтровать по номеру чека"),
                                 [&d] { d.btn_filtreClick(); }),
                 row++, 0, 1, 2);
    t->addWidget(
        m_binder.edit(
            "E_warecode", [&d] { return d.E_warecode(); }, [&d](const QString &v) { d.setE_warecode(v); }),
        row, 0);
    t->addWidget(
        m_binder.edit(
            "E_warename", [&d] { return d.E_warename(); }, [&d](const QString &v) { d.setE_warename(v); }),
        row++, 1);
    t->addWidget(m_binder.button("btn_filtre2", QStringLiteral("Фильтровать по коду товара"),
                                 [&d] { d.btn_filtre2Click(); }),
                 row++, 0, 1, 2);
    t->addWidget(label(QStringLiteral("Тест автозагрузки")), row, 0);
    t->addWidget(
        wholeNumbers(m_binder.edit(
            "e_testcheck", [&d] { return d.e_testcheck(); }, [&d](const QString &v) { d.setE_testcheck(v); },
            QStringLiteral("Тест автозагрузки по номеру чека"))),
        row++, 1);
    t->addWidget(m_binder.button("btn_test2", QStringLiteral("Test2"), [&d] { d.btn_test2Click(); }), row, 0);
    t->addWidget(
        m_binder.edit(
            "e_numcheck2", [&d] { return d.e_numcheck2(); }, [&d](const QString &v) { d.setE_numcheck2(v); }),
        row++, 1);
    // Shown while the numbers of the database started again and the pickup waits for the cashier.
    QPushButton *restart = m_binder.button("btn_rmk_restart", QString(), [&d] { d.btn_rmk_restartClick(); });
    m_binder.addRenderer([this, restart] {
        const std::optional<qint64> n = m_desk.rmkRestartOffer();
        restart->setVisible(n.has_value());
        if (n)
            restart->setText(QStringLiteral("Начать с чека %1").arg(*n));
    });
    t->addWidget(restart, row++, 0, 1, 2);
    return row;
}

// "Номера чеков ": the receipt numbers the pickup waits for (`lst_posnum`), from `row` on, with
// the buttons that add to them. Returns the next free row.
int RmkDebugPage::addNumberList(QGridLayout *t, int row)
{
    app::Desk &d = m_desk;
    t->addWidget(label(QStringLiteral("Номера чеков ")), row++, 0, 1, 2);
    auto *posnum = new QListWidget;
    posnum->setObjectName(QStringLiteral("lst_posnum"));
    posnum->setSelectionMode(QAbstractItemView::ExtendedSelection);
    posnum->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *del = new QAction(QStringLiteral("Удалить строку"), posnum);
    del->setObjectName(QStringLiteral("MenuItem4"));
    connect(del, &QAction::triggered, this, [this, posnum] {
        QList<int> rows;
        for (const QModelIndex &i : posnum->selectionModel()->selectedIndexes())
            rows << i.row();
        m_binder.run([this, rows] {
            m_desk.setLst_posnumSelection(rows);
            m_desk.MenuItem4Click();
        });
    });
    posnum->addAction(del);
    m_binder.addRenderer([this, posnum] {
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
    t->addWidget(m_binder.button("btn_addlastnumpos", QStringLiteral("Добавить последний"),
                                 [&d] { d.btn_addlastnumposClick(); }),
                 row++, 0, 1, 2);
    t->addWidget(m_binder.button("btn_addlastnumpos1", QStringLiteral("Добавить"),
                                 [&d] { d.btn_addlastnumpos1Click(); }),
                 row, 0);
    t->addWidget(wholeNumbers(m_binder.edit(
                     "e_numcheck3", [&d] { return d.e_numcheck3(); },
                     [&d](const QString &v) { d.setE_numcheck3(v); })),
                 row++, 1);
    return row;
}

} // namespace zarvel::gui
