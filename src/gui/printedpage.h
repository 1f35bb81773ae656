#pragma once

#include <QWidget>

class QHBoxLayout;
class QTableView;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "Отпечатано" (TabSheet3): the journal's sales of a day (`lst_files`) with a filter, and
// the cashier's actions on a selected sale: print now, mark printed, take off the queue.
class PrintedPage : public QWidget {
    Q_OBJECT
public:
    explicit PrintedPage(Binder &binder, QWidget *parent = nullptr);

protected:
    // The sales are read again when the page comes into view.
    void showEvent(QShowEvent *event) override;

private:
    QHBoxLayout *buildDayBar();
    QTableView *buildTable();
    QHBoxLayout *buildActions(QTableView *table);

    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
