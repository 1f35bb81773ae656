#include "gui/cashreportpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QAction>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvel::gui {

CashReportPage::CashReportPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    app::Desk &d = m_desk;
    auto *v = new QVBoxLayout(this);

    auto *head = new QWidget;
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(label(QStringLiteral("с")));
    hh->addWidget(m_binder.date(
        "DateEdit2", [&d] { return d.DateEdit2(); }, [&d](QDate date) { d.setDateEdit2(date); }));
    hh->addWidget(label(QStringLiteral("по")));
    hh->addWidget(m_binder.date(
        "DateEdit3", [&d] { return d.DateEdit3(); }, [&d](QDate date) { d.setDateEdit3(date); }));
    hh->addWidget(
        m_binder.button("btn_calc_cash", QStringLiteral("Рассчитать"), [&d] { d.btn_calc_cashClick(); }));
    hh->addWidget(titled(QStringLiteral("Шапка отчета"),
                         m_binder.edit(
                             "e_cash_report_title", [&d] { return d.e_cash_report_title(); },
                             [&d](const QString &t) { d.setE_cash_report_title(t); })),
                  2);
    hh->addWidget(
        titled(QStringLiteral("Имя файла"), m_binder.edit(
                                                "e_cash_report_file", [&d] { return d.e_cash_report_file(); },
                                                [&d](const QString &t) { d.setE_cash_report_file(t); })),
        2);
    auto *bitBtn6 = new QToolButton;
    bitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    bitBtn6->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bitBtn6->setToolTip(QStringLiteral("Записать в настройки"));
    connect(bitBtn6, &QToolButton::clicked, this,
            [this] { m_binder.run([this] { m_desk.BitBtn6Click(); }); });
    hh->addWidget(bitBtn6, 0, Qt::AlignBottom);
    hh->addWidget(m_binder.button(
        "BitBtn7", QStringLiteral("В файл - отчет"), [&d] { d.BitBtn7Click(); },
        QStringLiteral("Сохранение в csv - файл для Excel")));
    auto *wait = label(QStringLiteral("Минуточку, мы считаем ...."), "L_taim");
    wait->hide();
    hh->addWidget(wait);
    v->addWidget(head);

    v->addWidget(label(QStringLiteral("Операции с товаром")));
    auto *vrtgrd2 = new QTableWidget(0, 10);
    vrtgrd2->setObjectName(QStringLiteral("vrtgrd2"));
    vrtgrd2->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("N чека в БД"), QStringLiteral("Операция"), QStringLiteral("Дата, время"),
         QStringLiteral("Кол-во"), QStringLiteral("Цена"), QStringLiteral("Сумма"), QStringLiteral("Оплата"),
         QStringLiteral("Код товара"), QStringLiteral("Наименование товара")});
    vrtgrd2->verticalHeader()->hide();
    m_binder.addReceiptGrid(vrtgrd2);
    vrtgrd2->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *toReceipt = new QAction(QStringLiteral("Распечатать чек в ККМ"), vrtgrd2);
    toReceipt->setObjectName(QStringLiteral("MenuItem7"));
    connect(toReceipt, &QAction::triggered, this,
            [this] { m_binder.run([this] { m_desk.MenuItem7Click(); }); });
    vrtgrd2->addAction(toReceipt);
    v->addWidget(vrtgrd2, 3);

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
}

} // namespace zarvel::gui
