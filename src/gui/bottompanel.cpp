#include "gui/bottompanel.h"

#include "app/desk.h"
#include "core/protocols.h"
#include "gui/binder.h"
#include "receipt/receiptform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvel::gui {

namespace {

// The register's reports and service commands, top to bottom: the button, its caption, the Desk's
// handler and the hint.
struct ReportButton {
    const char *name;
    const char *caption;
    void (app::Desk::*handler)();
    const char *hint;
};

const ReportButton kReportButtons[] = {
    {"btn5", "Свести кассу (X-отчет)", &app::Desk::btn5Click, nullptr},
    {"btn4", "Закрыть  смену (Z-отчет)", &app::Desk::btn4Click, nullptr},
    {"btn6", "Продолжить печать чека", &app::Desk::btn6Click, nullptr},
    {"Button3", "Последний документ", &app::Desk::Button3Click, nullptr},
    {"btn7", "Отчет по кассирам", &app::Desk::btn7Click, nullptr},
    {"Button4", "Отчет по секциям ", &app::Desk::Button4Click, nullptr},
    {"Button5", "Не отправлено", &app::Desk::Button5Click, "Печать информации о неотправленных документах"},
};

// Cash in and cash out, side by side under the reports.
const ReportButton kCashButtons[] = {
    {"btn_cash_in", "Внесение", &app::Desk::btn_cash_inClick, "Внести наличные в кассу (сумма спрашивается)"},
    {"btn_cash_out", "Выплата", &app::Desk::btn_cash_outClick, "Выдать наличные из кассы (сумма спрашивается)"},
};

// The working modes: the check box, its caption, the Desk's value and setter, the hint and the row
// in the column of modes (row 5 holds the mail address).
struct ModeBox {
    const char *name;
    const char *caption;
    bool (app::Desk::*get)() const;
    void (app::Desk::*set)(bool);
    const char *hint;
    int row;
};

const ModeBox kModeBoxes[] = {
    {"chbx_show_opt", "Настройки", &app::Desk::chbx_show_opt, &app::Desk::setChbx_show_opt, nullptr, 0},
    {"chbx_pauto", "Полуавтомат", &app::Desk::chbx_pauto, &app::Desk::setChbx_pauto, nullptr, 1},
    {"chbx_movefile", "Перемещать", &app::Desk::chbx_movefile, &app::Desk::setChbx_movefile, nullptr, 2},
    {"chbx_auto", "автомат", &app::Desk::chbx_auto, &app::Desk::setChbx_auto, nullptr, 3},
    {"chbx_email", "e-mail", &app::Desk::chbx_email, &app::Desk::setChbx_email, nullptr, 4},
    {"chbx_otladka", "Отладка ККМ", &app::Desk::chbx_otladka, &app::Desk::setChbx_otladka,
     "Каждый шаг печати с выводом сообщения", 6},
};
constexpr int kMailRow = 5;

QString textOf(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// A grid without margins whose rows stand close together.
QGridLayout *tightGrid(QWidget *widget)
{
    auto *grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(2);
    return grid;
}

} // namespace

BottomPanel::BottomPanel(Binder &binder, QWidget *parent)
    : QGroupBox(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *box = new QWidget;
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(buildReports());
    h->addWidget(buildReceiptTotals());
    h->addWidget(buildPayment());
    h->addWidget(buildLoadAndPrint(), 1);
    h->addWidget(buildModes());

    setObjectName(QStringLiteral("GroupBox1"));
    auto *ov = new QVBoxLayout(this);
    ov->setContentsMargins(4, 2, 4, 2);
    ov->setSpacing(2);
    ov->addWidget(box);
    ov->addWidget(buildLog());
    ov->addWidget(buildQueueLine());
    ov->addWidget(buildHealthLine());
}

// Register reports and service commands.
QWidget *BottomPanel::buildReports()
{
    app::Desk &d = m_desk;
    auto *reports = new QWidget;
    QGridLayout *rl = tightGrid(reports);
    const auto button = [&](const ReportButton &b) {
        const auto handler = b.handler;
        return m_binder.button(b.name, textOf(b.caption), [&d, handler] { (d.*handler)(); }, textOf(b.hint));
    };
    int row = 0;
    for (const ReportButton &b : kReportButtons)
        rl->addWidget(button(b), row++, 0, 1, 2);
    int column = 0;
    for (const ReportButton &b : kCashButtons)
        rl->addWidget(button(b), row, column++);
    rl->addWidget(label(QStringLiteral("Смена открывается при первой операции")), ++row, 0, 1, 2);
    return reports;
}

// The receipt: add, clear and the totals.
QWidget *BottomPanel::buildReceiptTotals()
{
    receipt::ReceiptForm &form = m_desk.receipt();
    auto *sums = new QWidget;
    QGridLayout *s = tightGrid(sums);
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
    return sums;
}

// "ВНЕСЕНО:": the advance, the card and the cash amounts.
QWidget *BottomPanel::buildPayment()
{
    receipt::ReceiptForm &form = m_desk.receipt();
    auto *paid = new QWidget;
    QGridLayout *p = tightGrid(paid);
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
    return paid;
}

// Loading into the receipt and printing it; the manual; the hidden buttons.
QWidget *BottomPanel::buildLoadAndPrint()
{
    app::Desk &d = m_desk;
    auto *work = new QWidget;
    QGridLayout *w = tightGrid(work);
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
    return work;
}

// The working modes, with the mail address under "e-mail".
QWidget *BottomPanel::buildModes()
{
    app::Desk &d = m_desk;
    auto *modes = new QWidget;
    QGridLayout *ml = tightGrid(modes);
    for (const ModeBox &m : kModeBoxes) {
        const auto get = m.get;
        const auto set = m.set;
        ml->addWidget(m_binder.check(
                          m.name, textOf(m.caption), [&d, get] { return (d.*get)(); },
                          [&d, set](bool on) { (d.*set)(on); }, textOf(m.hint)),
                      m.row, 0);
        if (m.row == kMailRow - 1) { // the mail address stands under "e-mail"
            auto *mail = m_binder.edit(
                "e_mail", [&d] { return d.e_mail(); }, [&d](const QString &t) { d.setE_mail(t); });
            m_binder.addRenderer([mail, &d] { mail->setVisible(d.e_mailVisible()); });
            ml->addWidget(mail, kMailRow, 0);
        }
    }
    return modes;
}

// The last protocol line, across the foot of the panel; shown while the protocol is kept.
QLineEdit *BottomPanel::buildLog()
{
    auto *eLog = new QLineEdit;
    eLog->setObjectName(QStringLiteral("e_log"));
    eLog->setReadOnly(true);
    eLog->setAlignment(Qt::AlignCenter);
    QPalette grey = eLog->palette();
    grey.setColor(QPalette::Base, QColor(0xd4, 0xd0, 0xc8));
    eLog->setPalette(grey);
    const auto renderLog = [this, eLog] {
        const QString &line = m_desk.protocols().e_log();
        if (eLog->text() != line)
            eLog->setText(line);
    };
    connect(&m_desk.protocols(), &Protocols::sessionLineAdded, this, renderLog);
    connect(&m_desk.protocols(), &Protocols::operationsLineAdded, this, renderLog);
    m_binder.addRenderer([this, eLog, renderLog] {
        eLog->setVisible(m_desk.e_logVisible());
        renderLog();
    });
    return eLog;
}

// Under the protocol line, only while a sale waits for the register: why, and a try at once.
QWidget *BottomPanel::buildQueueLine()
{
    app::Desk &d = m_desk;
    auto *waiting = new QWidget;
    waiting->setObjectName(QStringLiteral("pnl_queue"));
    auto *wl = new QHBoxLayout(waiting);
    wl->setContentsMargins(0, 0, 0, 0);
    QLabel *queue = label(QString(), "L_queue");
    QPalette red = queue->palette();
    red.setColor(QPalette::WindowText, QColor(0xc0, 0x00, 0x00));
    queue->setPalette(red);
    wl->addWidget(queue, 1);
    wl->addWidget(m_binder.button(
        "btn_queue_retry", QStringLiteral("Печатать сейчас"), [&d] { d.retryQueue(); },
        QStringLiteral("Попробовать ККМ сейчас")));
    waiting->hide();
    m_binder.addRenderer([waiting, queue, &d] {
        const QString text = d.queueStateText();
        queue->setText(text);
        queue->setToolTip(text);
        waiting->setVisible(!text.isEmpty());
    });
    return waiting;
}

// Under the protocol line, only while the register needs someone: documents not sent to the
// operator, the fiscal storage's end, a long shift, no paper (from the last reading of the register).
QWidget *BottomPanel::buildHealthLine()
{
    app::Desk &d = m_desk;
    QLabel *health = label(QString(), "L_health");
    health->setWordWrap(true);
    QPalette warn = health->palette();
    warn.setColor(QPalette::WindowText, QColor(0xb0, 0x50, 0x00));
    health->setPalette(warn);
    health->hide();
    m_binder.addRenderer([health, &d] {
        const QString text = d.healthWarningText();
        const QString shown = text.isEmpty() ? QString() : QStringLiteral("Внимание: ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("; "));
        if (health->text() != shown)
            health->setText(shown);
        health->setToolTip(text);
        health->setVisible(!text.isEmpty());
    });
    return health;
}

} // namespace zarvel::gui
