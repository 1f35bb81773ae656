#pragma once

#include <QWidget>

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "Отчеты кассира РМК АТОЛ" (TabSheet5): the cashier report over a period of dates.
class CashReportPage : public QWidget {
    Q_OBJECT
public:
    explicit CashReportPage(Binder &binder, QWidget *parent = nullptr);

private:
    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
