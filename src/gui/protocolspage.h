#pragma once

#include <QWidget>

class QMenu;
class QPlainTextEdit;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The page "Протоколы" (TabSheet2): the session and data protocols (`mmo1`, `mmo2`), the test mode
// and the non-fiscal document with its table `vrtgrd3`, which offers the receipt table's menu.
class ProtocolsPage : public QWidget {
    Q_OBJECT
public:
    ProtocolsPage(Binder &binder, QMenu *receiptMenu, QWidget *parent = nullptr);

private:
    // Appends the protocol lines not shown yet.
    void renderProtocols();

    Binder &m_binder;
    app::Desk &m_desk;
    QPlainTextEdit *m_mmo1 = nullptr;
    QPlainTextEdit *m_mmo2 = nullptr;
    qint64 m_mmo1Shown = 0; // lines of each protocol shown so far (of all ever written)
    qint64 m_mmo2Shown = 0;
};

} // namespace zarvel::gui
