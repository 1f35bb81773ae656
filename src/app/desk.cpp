#include "app/desk.h"

#include "app/settingsstore.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "fiscal/driverfactory.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>

namespace zarvel::app {

namespace {

const QString kExchangeLabel = QStringLiteral("Папка обмена");
const QString kExchangeHint =
    QStringLiteral("Папка с файлом. Имя файла - obmen_123.csv, где 123 = номер продажи ");
const QString kRmkLabel = QStringLiteral("Папка БД РМК");
const QString kRmkHint = QStringLiteral("Папка с файлами базы данных РМК АТОЛ (см. в настройках РМК)");

// The print command sends the receipt on the screen to the print queue through the cycle, which
// knows whether it is the sale of an exchange file or of a cashier-database receipt. The cycle is
// built after the printer; it is only called once both exist.
printing::PrintingContext throughTheQueue(printing::PrintingContext context, exchange::ExchangeCycle &cycle)
{
    context.printOnScreen = [&cycle] { return cycle.printOnScreen(); };
    return context;
}

} // namespace

Desk::Desk(Dialogs &dialogs, const Clock &clock, Scheduler &scheduler, QString settingsPath,
           QString programFolder, QChar systemSeparator, QObject *parent)
    : QObject(parent), Timer_loaddata(scheduler, QStringLiteral("Timer_loaddata"), 5000),
      Timer_movefile(scheduler, QStringLiteral("Timer_movefile"), 3000),
      Timer_printcheck(scheduler, QStringLiteral("Timer_printcheck"), 3000),
      Timer_delay(scheduler, QStringLiteral("Timer_delay"), 3000),
      Timer_to_try(scheduler, QStringLiteral("Timer_to_try"), 1000),
      Timer_settle(scheduler, QStringLiteral("Timer_settle"), 1000), m_dialogs(dialogs), m_clock(clock),
      m_scheduler(scheduler), m_settingsPath(std::move(settingsPath)),
      m_programFolder(std::move(programFolder)), m_protocols(clock),
      m_receipt(dialogs, m_protocols, systemSeparator), m_label19(kExchangeLabel), m_dirInHint(kExchangeHint),
      m_cashReportTitle(QStringLiteral("Отчет РМК по кассе, магазин Тевра")),
      m_cashReportFile(QStringLiteral("Тевра_кассовый отчет_")),
      m_session({fiscal::driverFactory(clock), [this] { return driverSettings; }, m_protocols, dialogs,
                 [this] { return m_otladka; }, &Timer_printcheck}),
      m_reports(m_session, dialogs),
      m_journal([this] { return journalPath; }, clock),
      m_queue(sales::QueueContext{[this]() -> sales::SalesJournal & { return m_journal.journal(); },
                                  m_session,
                                  m_protocols,
                                  dialogs,
                                  clock,
                                  scheduler,
                                  systemSeparator,
                                  [this] { return m_otladka; },
                                  [this] { return m_email; },
                                  [this] { return m_mail; },
                                  [this] { return queueRetryMaxS; },
                                  [this] { return queueCheckLimitS; },
                                  [this] { return markingCheckTimeoutS; },
                                  [this] { return markingAllowOffline; },
                                  [this] { return shiftAutoZ; },
                                  [this] {
                                      // Requests of the API are answered while a long pass runs.
                                      if (m_api)
                                          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                                  }}),
      m_printer(throughTheQueue(
          printing::PrintingContext{m_receipt, m_session, m_protocols, dialogs, [this] { return m_auto; },
                                    [this] { setChbx_auto(false); }, [this] { return m_test; },
                                    [this] { return m_otladka; }, [this] { return m_email; },
                                    [this] { return m_mail; }, [this] { return WriteOffReceipt; }, &Timer_printcheck},
          m_cycle)),
      m_cycle(exchange::CycleContext{m_receipt,
                                     m_protocols,
                                     dialogs,
                                     clock,
                                     m_journal,
                                     m_queue,
                                     Timer_loaddata,
                                     Timer_movefile,
                                     Timer_printcheck,
                                     Timer_delay,
                                     [this] { return m_auto; },
                                     [this] { setChbx_auto(false); },
                                     [this] { return m_movefile; },
                                     [this] { return m_test; },
                                     [this] { return m_rmkAtol; },
                                     [this] { return m_dirIn; },
                                     [this] { return m_dirArchive; },
                                     [this] { return m_rg1; },
                                     ExchangeFileName,
                                     WriteOffReceipt,
                                     RmkReceiptLoaded,
                                     [this] { return RmkDbFolder; },
                                     [this] { return m_testcheck; },
                                     m_posnum,
                                     m_lastposnum,
                                     Timer_settle,
                                     [this] { return exchangeSettleMs; },
                                     [this] { return exchangeSettleMaxS; },
                                     [this] { return exchangeResultsDir; },
                                     [this] { return rmkOpenWaitMin; }})
{
    // ProgramFolder ends with a path separator.
    if (!m_programFolder.isEmpty() && !m_programFolder.endsWith(QLatin1Char('/')) &&
        !m_programFolder.endsWith(QLatin1Char('\\')))
        m_programFolder += QLatin1Char('/');
    driverSettings.emulatorDir = defaultEmulatorDir();
    journalPath = sales::SalesJournal::defaultPath();
    m_lstFilesDay = clock.now().date();
    connect(&m_cycle, &exchange::ExchangeCycle::wakeRequested, this,
            [this] { guarded([this] { Timer_loaddataTimer(); }); });
    connect(&m_cycle, &exchange::ExchangeCycle::salesChanged, this, [this] {
        m_lstFilesDirty = true;
        refreshLst_posnum();
    });
    m_dbGrid1 = std::make_unique<cashdb::ParadoxTableModel>(m_pdxTr);
    m_dbGrid2 = std::make_unique<cashdb::ParadoxTableModel>(m_pdxWares);

    Timer_loaddata.setHandler([this] { guarded([this] { Timer_loaddataTimer(); }); });
    Timer_movefile.setHandler([this] { guarded([this] { Timer_movefileTimer(); }); });
    Timer_printcheck.setHandler([this] { guarded([this] { Timer_printcheckTimer(); }); });
    Timer_delay.setHandler([this] { guarded([this] { Timer_delayTimer(); }); });
    Timer_to_try.setHandler([this] { guarded([this] { Timer_to_tryTimer(); }); });
    Timer_settle.setHandler([this] { guarded([this] { m_cycle.Timer_settleTimer(); }); });
    // A receipt cleared, typed or pasted by the cashier is no longer a write-off from the
    // cashier database (the imports set the flag after their rows).
    connect(&m_receipt, &receipt::ReceiptForm::composed, this, [this] { WriteOffReceipt = false; });
    // The queue's next try is a command like the print step: never inside another print or report
    // (the timer ticks again later).
    m_queue.retryTimer().setHandler([this] {
        guarded([this] {
            const BusyScope busy(m_commandRunning);
            if (busy)
                m_queue.run();
        });
    });
    connect(&m_queue, &sales::PrintQueue::stateChanged, this, [this] {
        if (m_guardDepth == 0)
            emit changed();
    });

    connect(&m_receipt, &receipt::ReceiptForm::changed, this, [this] {
        if (m_guardDepth == 0)
            emit changed();
    });

    m_vrtgrd2.setReport(&m_cashReport);
    connect(&m_cashJob, &cashdb::CashReportJob::progressChanged, this, [this](int perMille) {
        m_cashProgress = perMille;
        if (m_guardDepth == 0)
            emit changed();
    });
    connect(&m_cashJob, &cashdb::CashReportJob::finished, this, [this] {
        cashdb::CashReportOutcome outcome = m_cashJob.takeOutcome();
        // The calculation's end is no command: it is taken even while a print runs.
        runGuarded([&] { cashReportFinished(outcome); });
    });
}

Desk::~Desk() = default;

bool Desk::startApi(QString *why)
{
    if (!apiSettings.enabled || m_api)
        return true;
    try {
        m_journal.journal();
    } catch (const sales::JournalError &e) {
        *why = QStringLiteral("API не запущен: ") + e.message();
        m_protocols.writelogAlways(*why);
        return false;
    }
    auto server = std::make_unique<api::ApiServer>(api::ApiContext{
        [this]() -> sales::SalesJournal & { return m_journal.journal(); }, m_queue, m_protocols, m_clock, m_scheduler,
        m_receipt.systemSeparator(),
        [this](receipt::ReceiptForm &form) {
            // The API's receipt is read as this desk reads its loads.
            form.setChbx_mark(m_receipt.chbx_mark());
            form.setChbx_sno(m_receipt.chbx_sno());
            form.setChbx_nds(m_receipt.chbx_nds());
            form.setE_delimitter(m_receipt.E_delimitter());
        },
        [this] { return m_test; },
        [this] {
            if (m_commandRunning) {
                // A print or report of the window runs: the queue's next try takes the sale.
                if (!m_queue.retryTimer().enabled()) {
                    m_queue.retryTimer().setInterval(1000);
                    m_queue.retryTimer().setEnabled(true);
                }
                return;
            }
            guarded([this] {
                const BusyScope busy(m_commandRunning);
                if (busy)
                    m_queue.request();
            });
        }});
    if (!server->start(apiSettings, why)) {
        m_protocols.writelogAlways(*why);
        return false;
    }
    if (QHostAddress(apiSettings.bind) != QHostAddress(QHostAddress::LocalHost) &&
        QHostAddress(apiSettings.bind) != QHostAddress(QHostAddress::LocalHostIPv6))
        m_protocols.writelogAlways(QStringLiteral("API доступен с других компьютеров ([api] bind=%1)").arg(apiSettings.bind));
    m_api = std::move(server);
    return true;
}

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
        try {
            handler();
        } catch (const Error &e) {
            m_dialogs.showError(e.message());
        }
    }
    if (m_guardDepth == 0)
        emit changed();
}

// ---- Start-up

void Desk::MyInit(const QStringList &arguments)
{
    const QDate today = m_clock.now().date();
    m_date2 = today;
    m_date3 = today;

    guarded([this] { settings::load(*this); });

    // The pickup from the cashier database takes up after the last receipt it handled (on the
    // first start ever for the folder, after the newest receipt of the table).
    if (m_rmkAtol)
        guarded([this] { m_cycle.rmkStart(); });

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

void Desk::setLst_filesDay(QDate day)
{
    m_lstFilesDay = day;
    refreshLst_files();
}

void Desk::setLst_filesFilter(sales::SalesFilter filter)
{
    m_lstFilesFilter = filter;
    refreshLst_files();
}

sales::SalesTableModel &Desk::lst_files()
{
    if (m_lstFilesDirty) {
        m_lstFilesDirty = false;
        m_lstFilesError.clear();
        QList<sales::Sale> shown = m_cycle.salesOfDay(m_lstFilesDay, &m_lstFilesError);
        shown.removeIf([this](const sales::Sale &s) { return !sales::matches(m_lstFilesFilter, s.state); });
        m_lstFiles.setSales(std::move(shown));
    }
    return m_lstFiles;
}

void Desk::refreshLst_files()
{
    m_lstFilesDirty = true;
    refreshLst_posnum();
}

void Desk::refreshLst_posnum()
{
    lst_posnum.clear();
    for (const qint64 n : m_cycle.rmkNumbers())
        lst_posnum << QString::number(n);
    if (m_guardDepth == 0)
        emit changed();
}

void Desk::Timer_to_tryTimer()
{
    Timer_to_try.setEnabled(false);
    emit Btn_to_tryRequested();
}

// ---- Settings block

void Desk::setRg1(int index)
{
    if (index >= -1 && index < rg1Items().size())
        m_rg1 = index;
}

void Desk::applyTimerIntervals()
{
    Timer_loaddata.setInterval(m_seTimer);
    Timer_printcheck.setInterval(m_seTimerDelay);
    Timer_delay.setInterval(m_seTimerDelay1);
    Timer_movefile.setInterval(m_seTimerDelay1);
}

void Desk::setChbx_rmk_atol(bool on)
{
    if (on == m_rmkAtol)
        return;
    m_rmkAtol = on;
    chbx_rmk_atolClick();
}

void Desk::chbx_rmk_atolClick()
{
    if (m_rmkAtol) {
        m_label19 = kRmkLabel;
        m_dirInHint = kRmkHint;
        RmkDbFolder = m_dirIn;
        m_tab5 = true;
        m_tovarRmkMenu = true;
    } else {
        m_label19 = kExchangeLabel;
        m_dirInHint = kExchangeHint;
        m_tab4 = false;
        m_tab5 = false;
        m_tovarRmkMenu = false;
    }
}

void Desk::setChbx_protokol(bool on)
{
    if (on == m_protocols.chbx_protokol())
        return;
    m_protocols.setChbx_protokol(on);
    chbx_protokolChange();
}

void Desk::chbx_protokolChange()
{
    const bool on = m_protocols.chbx_protokol();
    m_tab2 = on;
    m_tab3 = on;
    m_tab4 = on;
    m_eLogVisible = on;
}

// ---- Bottom panel

void Desk::setChbx_show_opt(bool on)
{
    if (on == m_showOpt)
        return;
    m_showOpt = on;
    chbx_show_optChange();
}

void Desk::chbx_show_optChange()
{
    m_groupBox2Visible = m_showOpt;
    if (!m_showOpt)
        m_tab4 = false;
}

void Desk::setChbx_pauto(bool on)
{
    if (on == m_pauto)
        return;
    m_pauto = on;
    chbx_pautoChange();
}

void Desk::setChbx_movefile(bool on)
{
    if (on == m_movefile)
        return;
    m_movefile = on;
    chbx_pautoChange();
}

void Desk::chbx_pautoChange()
{
    // The semi-automatic layout: the parameter group moves to the top, disabled, and the settings
    // block goes. Leaving it brings the settings block back only while "Настройки" is ticked, so
    // the box and the block always agree.
    m_groupBox9Enabled = !m_pauto;
    m_groupBox2Visible = !m_pauto && m_showOpt;
}

void Desk::setChbx_auto(bool on)
{
    if (on == m_auto)
        return;
    m_auto = on;
    chbx_autoChange();
    chbx_autoClick();
}

void Desk::chbx_autoChange()
{
    Timer_loaddata.setEnabled(m_auto);
    m_cycle.setWatching(m_auto);
    if (!m_auto)
        m_cycle.releaseExchangeFolder();
}

void Desk::chbx_autoClick()
{
    if (m_auto && !m_rmkAtol)
        setChbx_movefile(true);
}

void Desk::setChbx_email(bool on)
{
    if (on == m_email)
        return;
    m_email = on;
    chbx_emailClick();
}

void Desk::chbx_emailClick()
{
    m_mailVisible = m_email;
}

// ---- Settings commands

void Desk::btn_saveoptionsClick()
{
    settings::saveOptions(*this);
    m_dialogs.showMessage(QStringLiteral("Записано"));
}

void Desk::BitBtn6Click()
{
    settings::saveCashReport(*this);
}

void Desk::BitBtn1Click()
{
    const QString folder = m_dialogs.chooseFolder(m_dirIn);
    if (!folder.isEmpty())
        m_dirIn = QDir::toNativeSeparators(folder);
}

void Desk::BitBtn2Click()
{
    const QString folder = m_dialogs.chooseFolder(m_dirArchive);
    if (!folder.isEmpty())
        m_dirArchive = QDir::toNativeSeparators(folder);
}

void Desk::SpeedButton1Click()
{
    m_dialogs.openDocument(m_programFolder + QStringLiteral("manual.pdf"));
}

// ---- Protocols

void Desk::BitBtn3Click()
{
    saveProtocol(m_protocols.mmo1());
}

void Desk::BitBtn5Click()
{
    saveProtocol(m_protocols.mmo2());
}

void Desk::saveProtocol(const QStringList &lines)
{
    const QString path =
        m_dialogs.saveFileName(QStringLiteral("Сохранить протокол как"),
                               {QStringLiteral("Текстовые файлы|*.txt"), QStringLiteral("Все|*")},
                               QStringLiteral(".txt"), QString());
    if (path.isEmpty())
        return;
    saveLines(path, lines);
}

void Desk::saveLines(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    const auto fail = [&] {
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    for (const QString &line : lines) {
        const QByteArray bytes = line.toUtf8() + "\r\n";
        if (file.write(bytes) != bytes.size())
            fail();
    }
    if (!file.commit())
        fail();
}

QString Desk::queueStateText() const
{
    if (m_queue.halted())
        return m_queue.haltReason();
    return m_queue.waitText();
}

void Desk::printSaleNow(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    QString why;
    if (!m_queue.printNow(id, &why))
        m_dialogs.showMessage(why);
}

void Desk::retryQueue()
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    m_queue.clearHalt();
    m_queue.run(sales::PrintQueue::Attended::Yes);
}

void Desk::markSalePrinted(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    const std::optional<QString> text = m_dialogs.inputQuery(
        QStringLiteral("Отметить напечатанным"), QStringLiteral("Номер документа ККМ, под которым напечатан чек:"),
        QString());
    if (!text)
        return;
    bool ok = false;
    const qint64 number = text->trimmed().toLongLong(&ok);
    QString why;
    if (!ok || number <= 0)
        why = QStringLiteral("Номер документа должен быть целым числом больше нуля: ") + *text;
    else if (m_queue.markPrinted(id, number, &why))
        return;
    m_dialogs.showMessage(why);
}

void Desk::dropSale(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    const sales::Sale *sale = nullptr;
    for (int row = 0; row < m_lstFiles.rowCount() && !sale; ++row) {
        if (m_lstFiles.saleAt(row)->id == id)
            sale = m_lstFiles.saleAt(row);
    }
    const QString what = sale ? sales::SalesTableModel::whatCaption(*sale) : QString::number(id);
    if (!m_dialogs.askYesNo(QStringLiteral("Снять с очереди"),
                            QStringLiteral("Снять чек %1 с очереди? Он не будет напечатан.").arg(what)))
        return;
    QString why;
    if (!m_queue.drop(id, &why))
        m_dialogs.showMessage(why);
}

} // namespace zarvel::app
