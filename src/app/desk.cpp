#include "app/desk.h"

#include "app/busyscope.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "fiscal/driverfactory.h"

namespace zarvel::app {

namespace {

const QString kExchangeLabel = QStringLiteral("Папка обмена");
const QString kExchangeHint =
    QStringLiteral("Папка с файлом. Имя файла - obmen_123.csv, где 123 = номер продажи ");

} // namespace

Desk::Desk(Dialogs &dialogs, const Clock &clock, Scheduler &scheduler, QString settingsPath,
           QString programFolder, QChar systemSeparator, QueueOn queueOn, QObject *parent)
    : QObject(parent), Timer_loaddata(scheduler, QStringLiteral("Timer_loaddata"), 5000),
      Timer_movefile(scheduler, QStringLiteral("Timer_movefile"), 3000),
      Timer_printcheck(scheduler, QStringLiteral("Timer_printcheck"), 3000),
      Timer_delay(scheduler, QStringLiteral("Timer_delay"), 3000),
      Timer_to_try(scheduler, QStringLiteral("Timer_to_try"), 1000),
      Timer_settle(scheduler, QStringLiteral("Timer_settle"), 1000),
      Timer_journal(scheduler, QStringLiteral("Timer_journal"), 1000),
      Timer_health(scheduler, QStringLiteral("Timer_health"), 60000), m_dialogs(dialogs),
      m_threadDialogs(dialogs), m_clock(clock),
      m_scheduler(scheduler), m_settingsPath(std::move(settingsPath)),
      m_programFolder(std::move(programFolder)), m_protocols(clock),
      m_receipt(dialogs, m_protocols, systemSeparator), m_label19(kExchangeLabel), m_dirInHint(kExchangeHint),
      m_cashReportTitle(QStringLiteral("Отчет РМК по кассе, магазин Тевра")),
      m_cashReportFile(QStringLiteral("Тевра_кассовый отчет_")),
      // The session never stops a timer of the automatic cycle: the register's being off is the
      // print queue's to wait out (it retries), and the cycle goes on taking files meanwhile.
      m_queueOnOwnThread(queueOn == QueueOn::OwnThread),
      m_session({.factory = fiscal::driverFactory(clock),
                 .settings = [this] { return queueOptions().driver; },
                 .protocols = m_protocols,
                 .dialogs = m_threadDialogs,
                 .chbx_otladka = [this] { return queueOptions().otladka; },
                 .timerPrintcheck = nullptr}),
      m_journal([this] { return settings.journalPath; }, clock), m_queue(makeQueue(queueOn)),
      m_printer(printingContext()), m_cycle(cycleContext())
{
    // ProgramFolder ends with a path separator.
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith(QLatin1Char('/')) &&
        !m_programFolder.endsWith(QLatin1Char('\\')))
        m_programFolder += QLatin1Char('/');
    settings.driver.emulatorDir = defaultEmulatorDir();
    m_defaultJournalPath = sales::SalesJournal::defaultPath();
    settings.journalPath = m_defaultJournalPath;
    m_lstFilesDay = clock.now().date();
    m_lstFiles.setDecimalSeparator(systemSeparator);
    m_dbGrid1 = std::make_unique<cashdb::ParadoxTableModel>(m_pdxTr);
    m_dbGrid2 = std::make_unique<cashdb::ParadoxTableModel>(m_pdxWares);
    m_vrtgrd2.setReport(&m_cashReport);
    connectTimers();
    connectModels();
}

Desk::~Desk() = default;

QString Desk::defaultEmulatorDir()
{
    return fiscal::defaultEmulatorDir();
}

void Desk::guarded(const std::function<void()> &handler)
{
    if (m_commandRunning)
        return;
    runGuarded(handler);
}

void Desk::runGuarded(const std::function<void()> &handler)
{
    struct Depth {
        int &depth;
        explicit Depth(int &d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    };
    {
        Depth depth(m_guardDepth);
        syncQueueOptions();
        try {
            handler();
        } catch (const Error &e) {
            m_dialogs.showError(e.message());
        }
    }
    syncQueueOptions();
    if (m_guardDepth == 0)
        emit changed();
}

void Desk::changedOutsideHandlers()
{
    if (m_guardDepth == 0)
        emit changed();
}

// ---- Start-up

void Desk::MyInit(const QStringList &arguments)
{
    const QDate today = m_clock.now().date();
    m_date2 = today;
    m_date3 = today;

    guarded([this] { loadSettings(); });

    // The pickup from the cashier database takes up after the last receipt it handled (on the
    // first start ever for the folder, after the newest receipt of the table).
    if (m_rmkAtol)
        guarded([this] { m_cycle.rmk().start(); });

    // Sales an earlier run left between sending and knowing are settled with the register first.
    guarded([this] { m_cycle.settleAtStart(); });
    refreshLst_files();

    if (!arguments.isEmpty() && arguments.at(0) == QLatin1String("start")) {
        guarded([this] {
            setChbx_auto(true);
            btn_loaddataClick();
        });
    }

    if (arguments.size() >= 3 && !arguments.at(2).isEmpty()) {
        if (arguments.at(1) == QLatin1String("1")) {
            Timer_to_try.setEnabled(true);
            m_startMode = StartMode::Tray;
        } else if (arguments.at(1) == QLatin1String("2")) {
            m_startMode = StartMode::Minimized;
        }
    }

    WriteOffReceipt = false;
    emit changed();
}

void Desk::Timer_to_tryTimer()
{
    Timer_to_try.setEnabled(false);
    emit Btn_to_tryRequested();
}

} // namespace zarvel::app
