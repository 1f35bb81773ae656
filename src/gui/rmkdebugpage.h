#pragma once

#include <QWidget>

class QGridLayout;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "БД РМК АТОЛ (отладка)" (TabSheet4): the cashier database's tables and the tools to try the pickup
// by receipt number.
class RmkDebugPage : public QWidget {
    Q_OBJECT
public:
    explicit RmkDebugPage(Binder &binder, QWidget *parent = nullptr);

private:
    QWidget *buildGrids();
    int addLookups(QGridLayout *t, int row);
    int addNumberList(QGridLayout *t, int row);

    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
