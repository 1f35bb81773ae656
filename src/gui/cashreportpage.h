#pragma once

#include <QWidget>

class QChart;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QVBoxLayout;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "Отчеты кассира РМК АТОЛ" (TabSheet5): the cashier report over a period of dates, its
// grid, its totals and a chart of the period's sales and returns by day, kept in step with the
// grid. The calculation runs off the window thread with a progress bar and a cancel button.
class CashReportPage : public QWidget {
    Q_OBJECT
public:
    explicit CashReportPage(Binder &binder, QWidget *parent = nullptr);

    // The chart "chart_cash": one bar set of sales and one of returns, a category per day.
    QChart *chart() const { return m_chart; }

private:
    QWidget *buildPeriodBar();
    QWidget *buildProgressLine();
    QWidget *buildGrid();
    QWidget *buildTotalsAndChart();
    void addHiddenParts(QVBoxLayout *v);
    void renderChart();

    Binder &m_binder;
    app::Desk &m_desk;
    // "Рассчитать" and "В файл - отчет", off while a calculation runs.
    QPushButton *m_calc = nullptr;
    QPushButton *m_save = nullptr;
    QTableView *m_grid = nullptr;
    QPlainTextEdit *m_memo3 = nullptr;
    QChart *m_chart = nullptr;
};

} // namespace zarvel::gui
