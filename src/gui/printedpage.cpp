#include "gui/printedpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace zarvel::gui {

PrintedPage::PrintedPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->addWidget(label(QStringLiteral("Обработанные файлы в режиме автомат")));
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("lst_files"));
    m_binder.addRenderer([this, list] {
        const QStringList &files = m_desk.lst_files;
        if (list->count() == files.size())
            return;
        list->clear();
        list->addItems(files);
    });
    v->addWidget(list, 1);
}

} // namespace zarvel::gui
