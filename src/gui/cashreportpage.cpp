#include "gui/cashreportpage.h"

#include "app/desk.h"
#include "gui/binder.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace zarvel::gui {

CashReportPage::CashReportPage(Binder &binder, QWidget *parent)
    : QWidget(parent), m_binder(binder), m_desk(binder.desk())
{
    auto *v = new QVBoxLayout(this);
    v->addWidget(buildPeriodBar());
    v->addWidget(buildProgressLine());
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(buildGrid());
    split->addWidget(buildTotalsAndChart());
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    v->addWidget(split, 1);
    addHiddenParts(v);

    connect(&m_desk, &app::Desk::cashReportChanged, this, [this] {
        renderChart();
        if (m_desk.vrtgrd2().rowCount() > 0)
            m_grid->resizeColumnsToContents();
    });
    renderChart();
}

// The period, "Рассчитать", the report's head and file name, and the buttons that save them.
QWidget *CashReportPage::buildPeriodBar()
{
    app::Desk &d = m_desk;
    auto *head = new QWidget;
    auto *hh = new QHBoxLayout(head);
    hh->setContentsMargins(0, 0, 0, 0);
    hh->addWidget(label(QStringLiteral("с")));
    hh->addWidget(m_binder.date(
        "DateEdit2", [&d] { return d.DateEdit2(); }, [&d](QDate date) { d.setDateEdit2(date); }));
    hh->addWidget(label(QStringLiteral("по")));
    hh->addWidget(m_binder.date(
        "DateEdit3", [&d] { return d.DateEdit3(); }, [&d](QDate date) { d.setDateEdit3(date); }));
    m_calc = m_binder.button("btn_calc_cash", QStringLiteral("Рассчитать"), [&d] { d.btn_calc_cashClick(); });
    hh->addWidget(m_calc);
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
    bitBtn6->setText(QStringLiteral("Записать в настройки"));
    bitBtn6->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bitBtn6->setToolTip(QStringLiteral("Записать в настройки"));
    connect(bitBtn6, &QToolButton::clicked, this,
            [this] { m_binder.run([this] { m_desk.BitBtn6Click(); }); });
    hh->addWidget(bitBtn6, 0, Qt::AlignBottom);
    m_save = m_binder.button(
        "BitBtn7", QStringLiteral("В файл - отчет"), [&d] { d.BitBtn7Click(); },
        QStringLiteral("Сохранение в csv - файл для Excel"));
    hh->addWidget(m_save);
    return head;
}

// While a calculation runs: the label, its progress and the cancel button; "Рассчитать" and the
// save to a file wait.
QWidget *CashReportPage::buildProgressLine()
{
    app::Desk &d = m_desk;
    auto *running = new QWidget;
    auto *rh = new QHBoxLayout(running);
    rh->setContentsMargins(0, 0, 0, 0);
    QLabel *wait = label(QStringLiteral("Минуточку, мы считаем ...."), "L_taim");
    rh->addWidget(wait);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("pb_calc_cash"));
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    rh->addWidget(progress, 1);
    QPushButton *cancel = m_binder.button(
        "btn_cancel_cash", QStringLiteral("Прервать"), [&d] { d.btn_cancel_cashClick(); },
        QStringLiteral("Прервать расчет отчета"));
    rh->addWidget(cancel);
    m_binder.addRenderer([&d, calc = m_calc, save = m_save, wait, progress, cancel] {
        const bool busy = d.cashReportRunning();
        wait->setVisible(d.L_taimVisible());
        progress->setVisible(busy);
        progress->setValue(d.pb_calc_cash());
        cancel->setVisible(busy);
        calc->setEnabled(!busy);
        save->setEnabled(!busy);
    });
    return running;
}

// "Операции с товаром": the grid `vrtgrd2`, whose menu prints the selected row's receipt.
QWidget *CashReportPage::buildGrid()
{
    auto *top = new QWidget;
    auto *tv = new QVBoxLayout(top);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(label(QStringLiteral("Операции с товаром")));
    m_grid = new QTableView;
    m_grid->setObjectName(QStringLiteral("vrtgrd2"));
    m_grid->setModel(&m_desk.vrtgrd2());
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_binder.addReceiptGrid(m_grid);
    m_grid->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *toReceipt = new QAction(QStringLiteral("Распечатать чек в ККМ"), m_grid);
    toReceipt->setObjectName(QStringLiteral("MenuItem7"));
    connect(toReceipt, &QAction::triggered, this, [this] {
        const QModelIndex current = m_grid->currentIndex();
        m_binder.run([this, current] {
            m_desk.setVrtgrd2Row(current.isValid() ? current.row() + 1 : 0);
            m_desk.MenuItem7Click();
        });
    });
    m_grid->addAction(toReceipt);
    tv->addWidget(m_grid);
    return top;
}

// "Итого" (`Memo3`) beside the chart of the period's sales and returns by day.
QWidget *CashReportPage::buildTotalsAndChart()
{
    auto *bottom = new QWidget;
    auto *bh = new QHBoxLayout(bottom);
    bh->setContentsMargins(0, 0, 0, 0);
    auto *totals = new QWidget;
    auto *totalsLayout = new QVBoxLayout(totals);
    totalsLayout->setContentsMargins(0, 0, 0, 0);
    totalsLayout->addWidget(label(QStringLiteral("Итого")));
    m_memo3 = memo("Memo3");
    totalsLayout->addWidget(m_memo3);
    bh->addWidget(totals, 1);

    m_chart = new QChart;
    m_chart->setTitle(QStringLiteral("Продажи и возвраты по дням"));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    auto *chartView = new QChartView(m_chart);
    chartView->setObjectName(QStringLiteral("chart_cash"));
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->setMinimumHeight(220);
    bh->addWidget(chartView, 2);
    return bottom;
}

// The lines of the file and its head live in the Desk (Memo1(), Memo4()); the hidden memo of the
// head shows its eight lines, the lines of a long period are not copied into a widget. `sg1` stays
// hidden too.
void CashReportPage::addHiddenParts(QVBoxLayout *v)
{
    app::Desk &d = m_desk;
    QPlainTextEdit *memo1 = memo("Memo1");
    memo1->hide();
    v->addWidget(memo1);
    QPlainTextEdit *memo4 = memo("Memo4");
    memo4->hide();
    v->addWidget(memo4);
    auto *sg1 = new QTableWidget(0, 12);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->hide();
    v->addWidget(sg1);

    m_binder.addRenderer([&d, memo3 = m_memo3, memo4] {
        const QString totalsText = d.Memo3().join(QLatin1Char('\n'));
        if (memo3->toPlainText() != totalsText)
            memo3->setPlainText(totalsText);
        const QString headText = d.Memo4().join(QLatin1Char('\n'));
        if (memo4->toPlainText() != headText)
            memo4->setPlainText(headText);
    });
}

void CashReportPage::renderChart()
{
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes())
        m_chart->removeAxis(axis);

    const std::vector<cashdb::CashDay> days = m_desk.cashReport().days();
    auto *sales = new QBarSet(QStringLiteral("Продажи"));
    auto *returns = new QBarSet(QStringLiteral("Возвраты"));
    QStringList categories;
    double top = 0;
    const bool years = !days.empty() && days.front().date.year() != days.back().date.year();
    for (const cashdb::CashDay &day : days) {
        categories << day.date.toString(years ? QStringLiteral("dd.MM.yy") : QStringLiteral("dd.MM"));
        const double s = day.sales.toDouble();
        const double r = day.returns.toDouble();
        *sales << s;
        *returns << r;
        top = qMax(top, qMax(s, r));
    }
    auto *series = new QBarSeries;
    series->append(sales);
    series->append(returns);
    m_chart->addSeries(series);

    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsAngle(categories.size() > 10 ? -90 : 0);
    m_chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setRange(0, top > 0 ? top * 1.1 : 1);
    y->setLabelFormat(QStringLiteral("%.0f"));
    m_chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
}

} // namespace zarvel::gui
