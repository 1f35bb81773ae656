#pragma once

#include <QGroupBox>

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;

// The settings block `GroupBox2` at the top of the page "Операции", shown while "Настройки" is ticked:
// the import of data (text encoding `rg1`, the timers, the decimal separator, the exchange folder),
// the archive folder and the receipt's check boxes, the cashier's name and INN, and the button that
// writes the settings.
class SettingsBlock : public QGroupBox {
    Q_OBJECT
public:
    explicit SettingsBlock(Binder &binder, QWidget *parent = nullptr);

private:
    QWidget *buildImport();
    QWidget *buildEncoding();
    QWidget *buildArchiveAndReceiptBoxes();
    QWidget *buildCashier();
    QWidget *buildSaveColumn();

    Binder &m_binder;
    app::Desk &m_desk;
};

} // namespace zarvel::gui
