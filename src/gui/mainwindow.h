#pragma once

#include <QWidget>

class QSystemTrayIcon;
class QTabWidget;

namespace zarvel::app {
class Desk;
}

namespace zarvel::gui {

class Binder;
class OperationsPage;

// The main window `TForm1`: a view of the Desk. It holds the tab control `PageControl1` with one
// page class per tab (operationspage.h, protocolspage.h, printedpage.h, rmkdebugpage.h,
// cashreportpage.h); the pages build their controls through the shared Binder, with each objectName
// equal to the control's name. Every user action goes to the Desk through Desk::guarded, and the
// window renders from the Desk after each change. The window itself owns what only a window has:
// the frame, the tabs' visibility, the tray icon, minimising and closing.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(app::Desk &desk, QWidget *parent = nullptr);
    ~MainWindow() override;

    app::Desk &desk() const { return m_desk; }

    // The client area at start (with the settings block shown).
    static constexpr int kClientWidth = 1049;
    static constexpr int kClientHeight = 703;

    // The caption: "Zarvel7QX_simple_32a_" and the program's four-part version.
    static QString caption();

    // Shows the window centred on the screen, the way start-up asked for (normal, minimised; the
    // tray timer hides it).
    void showAtStart();
    // Copies the Desk's state into the widgets.
    void render();

    // The tray. It is used only where the desktop has one (tests may say so).
    void setTrayAvailable(bool available) { m_trayAvailable = available; }
    bool trayAvailable() const { return m_trayAvailable; }
    QSystemTrayIcon *TrayIcon1() const { return m_tray; }
    // The picture for the tray: ProgramFolder + "atol.ico", or the built-in one when that file
    // cannot be loaded; marked while the register has warnings.
    QIcon trayPicture() const;
    QString trayToolTip() const;
    // The register's warnings the tray shows now (its picture marked, its tip and message).
    const QString &trayWarnings() const { return m_trayWarnings; }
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

private:
    void setPageVisible(QWidget *page, bool visible);
    QIcon trayBasePicture() const;
    void showTrayWarnings();
    void tellWarningsInTray();
    void fitClientHeight();

    app::Desk &m_desk;
    // Binds every page's controls to the Desk.
    Binder *m_binder = nullptr;
    bool m_trayAvailable = false;
    bool m_startingMinimized = false;
    bool m_rendering = false;
    bool m_heightFitted = false;
    OperationsPage *m_operations = nullptr;

    QTabWidget *m_pages = nullptr;
    QWidget *m_tab1 = nullptr;
    QWidget *m_tab2 = nullptr;
    QWidget *m_tab3 = nullptr;
    QWidget *m_tab4 = nullptr;
    QWidget *m_tab5 = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    QString m_trayWarnings;
};

} // namespace zarvel::gui
