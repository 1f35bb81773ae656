#pragma once

#include <QWidget>

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "Отпечатано" (TabSheet3): the exchange files processed in automatic mode (`lst_files`).
class PrintedPage : public QWidget {
    Q_OBJECT
public:
    explicit PrintedPage(Binder &binder, QWidget *parent = nullptr);

private:
    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
