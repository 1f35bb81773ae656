#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTableWidget;

namespace zarvel::app {
class Desk;
}
namespace zarvel::receipt {
class ReceiptTableModel;
enum class ListId;
} // namespace zarvel::receipt

namespace zarvel::gui {

// The main window `TForm1`: a view of the Desk. Every control is built here with its objectName
// equal to the control's name; every user action goes to the Desk through Desk::guarded, and the
// window renders from the Desk after each change. The window also owns what only a window has:
// the layout, the tray icon, minimising and closing.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(app::Desk &desk, QWidget *parent = nullptr);
    ~MainWindow() override;

    app::Desk &desk() const { return m_desk; }

    // The caption: "Zarvel7QX_simple_32a_" and the program's four-part version.
    static QString caption();

    // Shows the window the way start-up asked for (normal, minimised; the tray timer hides it).
    void showAtStart();
    // Copies the Desk's state into the widgets.
    void render();

    // The tray. It is used only where the desktop has one (tests may say so).
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    bool trayAvailable() const { return m_trayAvailable; }
    QSystemTrayIcon *TrayIcon1() const { return m_tray; }
    // The picture for the tray: ProgramFolder + "atol.ico", or the built-in one when that file
    // cannot be loaded.
    QIcon trayPicture() const;
    // The application was minimised: hide to the tray (without a tray: stay minimised).
    void ApplicationProperties1Minimize();
    // Hide to the tray from a visible window (the start-up timer, the hidden button).
    void Btn_to_tryClick();
    // The tray icon was clicked: show the window in its normal state, hide the icon.
    void TrayIcon1Click();
    // Another copy of the program was started: bring this one to the front, out of the tray.
    void showFromOutside();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Widget factories that bind a control to the Desk.
    QLineEdit *edit(const char *name, std::function<QString()> get, std::function<void(const QString &)> set,
                    const QString &hint = QString());
    QCheckBox *check(const char *name, const QString &text, std::function<bool()> get,
                     std::function<void(bool)> set, const QString &hint = QString());
    QComboBox *combo(receipt::ListId id, std::function<void()> onChange, const QString &hint = QString());
    QSpinBox *spin(const char *name, int min, int max, std::function<int()> get, std::function<void(int)> set,
                   const QString &hint = QString());
    QPushButton *button(const char *name, const QString &text, std::function<void()> action,
                        const QString &hint = QString());
    void run(const std::function<void()> &handler);

    QWidget *buildOperationsPage();
    QGroupBox *buildSettingsBlock();
    QGroupBox *buildParameters();
    QGroupBox *buildManualEntry();
    QGroupBox *buildBottomPanel();
    QWidget *buildProtocolsPage();
    QWidget *buildPrintedPage();
    QWidget *buildRmkDebugPage();
    QWidget *buildCashReportPage();
    void setPageVisible(QWidget *page, bool visible);
    void renderProtocols();
    void syncGridCursor();
    void showReceiptMenu(QWidget *grid, const QPoint &pos);

    app::Desk &m_desk;
    std::vector<std::function<void()>> m_renderers;
    bool m_trayAvailable = false;
    bool m_startingMinimized = false;
    bool m_rendering = false;
    qsizetype m_mmo1Shown = 0;
    qsizetype m_mmo2Shown = 0;

    QTabWidget *m_pages = nullptr;
    QWidget *m_tab1 = nullptr;
    QWidget *m_tab2 = nullptr;
    QWidget *m_tab3 = nullptr;
    QWidget *m_tab4 = nullptr;
    QWidget *m_tab5 = nullptr;
    QGroupBox *m_groupBox2 = nullptr;
    QGroupBox *m_groupBox9 = nullptr;
    QTableView *m_vrtgrd1 = nullptr;
    QTableWidget *m_vrtgrd2 = nullptr;
    QTableView *m_vrtgrd3 = nullptr;
    receipt::ReceiptTableModel *m_receiptModel = nullptr;
    QMenu *m_receiptMenu = nullptr;
    QPlainTextEdit *m_mmo1 = nullptr;
    QPlainTextEdit *m_mmo2 = nullptr;
    QLineEdit *m_eLog = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};

} // namespace zarvel::gui
