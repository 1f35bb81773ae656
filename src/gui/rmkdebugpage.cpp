#include "gui/rmkdebugpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zarvel::gui {

RmkDebugPage::RmkDebugPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    app::Desk &d = m_desk;
    const auto plainEdit = [](const char *name, const QString &hint = QString()) {
        auto *e = new QLineEdit;
        e->setObjectName(QString::fromLatin1(name));
        if (!hint.isEmpty())
            e->setToolTip(hint);
        return e;
    };
    auto *h = new QHBoxLayout(this);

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
    t->addWidget(m_binder.button("btn_get_last_posnum", QStringLiteral("Определить последний номер чека"),
                                 [&d] { d.btn_get_last_posnumClick(); }),
                 row, 0);
    t->addWidget(plainEdit("e_lastposnum"), row++, 1);
    t->addWidget(label(QStringLiteral("Номер чека")), row, 0);
    t->addWidget(plainEdit("E_posnum"), row++, 1);
    t->addWidget(m_binder.button("btn_filtre", QStringLiteral("Фильтровать по номеру чека"),
                                 [&d] { d.btn_filtreClick(); }),
                 row++, 0, 1, 2);
    t->addWidget(plainEdit("E_warecode"), row, 0);
    t->addWidget(plainEdit("E_warename"), row++, 1);
    t->addWidget(m_binder.button("btn_filtre2", QStringLiteral("Фильтровать по коду товара"),
                                 [&d] { d.btn_filtre2Click(); }),
                 row++, 0, 1, 2);
    t->addWidget(label(QStringLiteral("Тест автозагрузки")), row, 0);
    t->addWidget(plainEdit("e_testcheck", QStringLiteral("Тест автозагрузки по номеру чека")), row++, 1);
    t->addWidget(m_binder.button("btn_test2", QStringLiteral("Test2"), [&d] { d.btn_test2Click(); }), row, 0);
    t->addWidget(plainEdit("e_numcheck2"), row++, 1);
    t->addWidget(label(QStringLiteral("Номера чеков ")), row++, 0, 1, 2);
    auto *posnum = new QListWidget;
    posnum->setObjectName(QStringLiteral("lst_posnum"));
    posnum->setSelectionMode(QAbstractItemView::ExtendedSelection);
    posnum->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *del = new QAction(QStringLiteral("Удалить строку"), posnum);
    del->setObjectName(QStringLiteral("MenuItem4"));
    connect(del, &QAction::triggered, this, [this] { m_binder.run([this] { m_desk.MenuItem4Click(); }); });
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
    t->addWidget(plainEdit("e_numcheck3"), row++, 1);
    t->setRowStretch(row, 1);
    t->setColumnStretch(0, 1);
    t->setColumnStretch(1, 1);
    h->addWidget(tools, 1);
}

} // namespace zarvel::gui
