#pragma once

#include <QGroupBox>

class QLineEdit;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The bottom panel `GroupBox1` of the page "Операции": the register's reports and service commands,
// the receipt's totals, the payment, loading and printing, the working modes, and across its foot
// the last protocol line `e_log`, while a sale waits for the register why it waits, and while the
// register needs someone the warning `L_health`.
class BottomPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit BottomPanel(Binder &binder, QWidget *parent = nullptr);

signals:
    // The hidden button "Btn_to_try": hide the window to the tray.
    void Btn_to_tryClicked();

private:
    QWidget *buildReports();
    QWidget *buildReceiptTotals();
    QWidget *buildPayment();
    QWidget *buildLoadAndPrint();
    QWidget *buildModes();
    QLineEdit *buildLog();
    QWidget *buildQueueLine();
    QWidget *buildHealthLine();

    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
