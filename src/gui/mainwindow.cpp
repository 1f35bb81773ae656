#include "gui/mainwindow.h"

#include "app/desk.h"
#include "gui/appicon.h"
#include "gui/binder.h"
#include "gui/cashreportpage.h"
#include "gui/operationspage.h"
#include "gui/printedpage.h"
#include "gui/protocolspage.h"
#include "gui/rmkdebugpage.h"
#include "receipt/receiptform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QImageReader>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zarvel::gui {

QString MainWindow::caption()
{
    return QStringLiteral("Zarvel7QX_simple_32a_") + QStringLiteral(ZARVEL_VERSION);
}

MainWindow::MainWindow(app::Desk &desk, QWidget *parent) : QWidget(parent), m_desk(desk)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(caption());
    setWindowIcon(builtInIcon());
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();

    m_binder = new Binder(m_desk, this);
    m_pages = new QTabWidget;
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    auto *operations = new OperationsPage(*m_binder);
    m_operations = operations;
    m_tab1 = operations;
    m_tab2 = new ProtocolsPage(*m_binder, operations->PopupMenu1());
    m_tab3 = new PrintedPage(*m_binder);
    m_tab4 = new RmkDebugPage(*m_binder);
    m_tab5 = new CashReportPage(*m_binder);
    m_tab1->setObjectName(QStringLiteral("TabSheet1"));
    m_tab2->setObjectName(QStringLiteral("TabSheet2"));
    m_tab3->setObjectName(QStringLiteral("TabSheet3"));
    m_tab4->setObjectName(QStringLiteral("TabSheet4"));
    m_tab5->setObjectName(QStringLiteral("TabSheet5"));
    m_pages->addTab(m_tab1, QStringLiteral("Операции"));
    m_pages->addTab(m_tab2, QStringLiteral("Протоколы"));
    m_pages->addTab(m_tab3, QStringLiteral("Отпечатано"));
    m_pages->addTab(m_tab4, QStringLiteral("БД РМК АТОЛ (отладка)"));
    m_pages->addTab(m_tab5, QStringLiteral("Отчеты кассира РМК АТОЛ"));
    // The page "Операции" sets the window's size; the other pages take the room it leaves.
    for (QWidget *page : {m_tab2, m_tab3, m_tab4, m_tab5})
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);

    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_pages);
    // A fixed dialog border: the window takes the size its contents ask for, so hiding the settings
    // block shrinks it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    m_pages->setFixedWidth(kClientWidth);

    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("TrayIcon1"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    connect(&m_desk, &app::Desk::changed, this, &MainWindow::render);
    connect(&m_desk, &app::Desk::Btn_to_tryRequested, this, &MainWindow::Btn_to_tryClick);
    connect(operations, &OperationsPage::Btn_to_tryClicked, this, &MainWindow::Btn_to_tryClick);

    // Leaving a grid recomputes the receipt (the grids' shared exit handler).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!old || !now || now->window() != this)
            return;
        QWidget *grid = m_binder->receiptGridOf(old);
        if (grid && m_binder->receiptGridOf(now) != grid)
            m_binder->receiptGridLeft();
    });

    m_pages->setCurrentWidget(m_tab1);
    render();
}

MainWindow::~MainWindow() = default;

// ---- Rendering

void MainWindow::setPageVisible(QWidget *page, bool visible)
{
    const int index = m_pages->indexOf(page);
    if (index >= 0 && m_pages->isTabVisible(index) != visible)
        m_pages->setTabVisible(index, visible);
}

void MainWindow::render()
{
    if (m_rendering)
        return;
    m_rendering = true;
    m_binder->render();
    setPageVisible(m_tab2, m_desk.TabSheet2Visible());
    setPageVisible(m_tab3, m_desk.TabSheet3Visible());
    setPageVisible(m_tab4, m_desk.TabSheet4Visible());
    setPageVisible(m_tab5, m_desk.TabSheet5Visible());
    if (m_tray) {
        m_tray->setToolTip(trayToolTip());
        showTrayWarnings();
    }
    m_rendering = false;
}

// ---- Showing, the tray, closing

void MainWindow::fitClientHeight()
{
    // The client area opens at its design size: the receipt table takes the height the other blocks
    // leave with the settings block shown (hiding the block then shrinks the window by its height).
    if (m_heightFitted)
        return;
    m_heightFitted = true;
    QTableView *grid = m_operations->vrtgrd1();
    // Size hints are cached for every widget between the table and the window (the tab control
    // has no layout that would pass the change on while the window is not shown).
    const auto relayout = [this, grid] {
        for (QWidget *w = grid; w && w != this; w = w->parentWidget())
            w->updateGeometry();
        layout()->activate();
    };
    QWidget *settings = m_operations->GroupBox2();
    const bool hidden = settings->isHidden();
    settings->setVisible(true);
    relayout();
    const int spare = kClientHeight - sizeHint().height();
    if (spare > 0)
        grid->setMinimumHeight(grid->minimumHeight() + spare);
    settings->setHidden(hidden);
    relayout();
}

void MainWindow::showAtStart()
{
    m_pages->setCurrentWidget(m_tab1);
    fitClientHeight();
    // Centred on the screen.
    if (const QScreen *screen = this->screen()) {
        adjustSize();
        setGeometry(
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    }
    if (m_desk.startMode() == app::Desk::StartMode::Minimized) {
        m_startingMinimized = true;
        showMinimized();
    } else {
        show();
    }
}

// The program's name, while a sale waits for the register why it waits, and the register's warnings.
QString MainWindow::trayToolTip() const
{
    QString tip = QStringLiteral("Zarvel_simple");
    if (const QString queue = m_desk.queueStateText(); !queue.isEmpty())
        tip += QLatin1Char('\n') + queue;
    if (const QString warnings = m_desk.healthWarningText(); !warnings.isEmpty())
        tip += QLatin1Char('\n') + warnings;
    return tip;
}

// A new warning of the register marks the tray's picture and, while the window is in the tray,
// is told once in a message beside it.
void MainWindow::showTrayWarnings()
{
    const QString warnings = m_desk.healthWarningText();
    if (warnings == m_trayWarnings)
        return;
    m_trayWarnings = warnings;
    m_tray->setIcon(trayPicture());
    if (!warnings.isEmpty() && m_tray->isVisible())
        m_tray->showMessage(QStringLiteral("Zarvel_simple: внимание"), warnings, QSystemTrayIcon::Warning, 60000);
}

QIcon MainWindow::trayPicture() const
{
    const QIcon plain = trayBasePicture();
    return m_desk.healthWarningText().isEmpty() ? plain : withWarningMark(plain);
}

QIcon MainWindow::trayBasePicture() const
{
    const QString path = m_desk.ProgramFolder() + QStringLiteral("atol.ico");
    if (QFileInfo::exists(path)) {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (!image.isNull())
            return QIcon(QPixmap::fromImage(image));
    }
    return builtInIcon();
}

void MainWindow::ApplicationProperties1Minimize()
{
    // Without a tray the window stays minimised on the task bar, where the cashier can find it.
    if (!m_trayAvailable)
        return;
    hide();
    m_tray->setIcon(trayPicture());
    m_tray->setToolTip(trayToolTip());
    m_tray->show();
    tellWarningsInTray();
}

void MainWindow::Btn_to_tryClick()
{
    if (!m_trayAvailable) {
        showMinimized();
        return;
    }
    show();
    m_tray->setIcon(trayPicture());
    m_tray->setToolTip(trayToolTip());
    m_tray->show();
    hide();
    tellWarningsInTray();
}

void MainWindow::tellWarningsInTray()
{
    m_trayWarnings = m_desk.healthWarningText();
    if (!m_trayWarnings.isEmpty())
        m_tray->showMessage(QStringLiteral("Zarvel_simple: внимание"), m_trayWarnings, QSystemTrayIcon::Warning, 60000);
}

void MainWindow::TrayIcon1Click()
{
    m_startingMinimized = false;
    showNormal();
    raise();
    activateWindow();
    m_tray->hide();
}

void MainWindow::showFromOutside()
{
    TrayIcon1Click();
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (!isMinimized()) {
        m_startingMinimized = false;
        return;
    }
    if (m_startingMinimized)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized())
                ApplicationProperties1Minimize();
        },
        Qt::QueuedConnection);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing the register connection must never keep the window open.
    try {
        m_desk.FormClose();
    } catch (...) {
    }
    m_tray->hide();
    event->accept();
}

} // namespace zarvel::gui