#include "gui/printedpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvel::gui {

PrintedPage::PrintedPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->addWidget(label(QStringLiteral("Обработанные файлы в режиме автомат")));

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

    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("lst_files"));
    m_binder.addRenderer([this, list] {
        const QStringList &lines = m_desk.lst_files;
        bool same = list->count() == lines.size();
        for (int i = 0; same && i < lines.size(); ++i)
            same = list->item(i)->text() == lines.at(i);
        if (same)
            return;
        list->clear();
        list->addItems(lines);
        list->scrollToBottom();
    });
    v->addWidget(list, 1);
}

} // namespace zarvel::gui
