#pragma once

#include "api/apiserver.h"
#include "app/queueoptions.h"
#include "app/settings.h"
#include "cashdb/cashreport.h"
#include "cashdb/cashreportjob.h"
#include "cashdb/cashreportmodel.h"
#include "cashdb/paradoxtable.h"
#include "cashdb/paradoxtablemodel.h"
#include "cashdb/rmkimport.h"
#include "core/protocolfile.h"
#include "core/protocols.h"
#include "core/threaddialogs.h"
#include "core/timer.h"
#include "exchange/exchangecycle.h"
#include "fiscal/driversession.h"
#include "fiscal/driversettings.h"
#include "fiscal/reportcommands.h"
#include "health/healthcheck.h"
#include "health/registerwatch.h"
#include "printing/cashmovement.h"
#include "printing/receiptprinter.h"
#include "receipt/receiptform.h"
#include "sales/printqueue.h"
#include "sales/queue.h"
#include "sales/salesjournal.h"
#include "sales/salestablemodel.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zarvel {
class Clock;
class Dialogs;
} // namespace zarvel

namespace zarvel::app {

// The application model: everything the main window `TForm1` shows and every handler it runs,
// without a widget. The window is a view: it forwards each user action to a method here (through
// guarded()) and renders from the getters after `changed()`.
//
// Check boxes: setChbx_..() works like a click of the user, as the settings load and the command
// line also do: when the state changes, the box's change and click handlers run. Lists, the radio
// group, spin edits and texts are plain setters that run nothing.
//
// The handlers live in files by concern: the check boxes (deskcheckboxes.cpp), the settings and
// protocols (desksettings.cpp), the register's reports, printing, the exchange cycle and the
// cashier report (deskcommands.cpp), the cashier database (deskcashdb.cpp), the page "Отпечатано"
// (deskprinted.cpp), the API (deskapi.cpp), and how the parts are wired (deskwiring.cpp).
class Desk : public QObject {
    Q_OBJECT
public:
    // How the window shows itself after MyInit (command line, second argument).
    enum class StartMode { Normal, Tray, Minimized };

    // Where the print queue talks to the register: on the desk's own thread (the command line's
    // single commands, the tests on virtual time), or on a thread of its own, so that a receipt in
    // print never holds the window nor the API (the window, `zarvel-cli serve`).
    enum class QueueOn { DeskThread, OwnThread };

    // `settingsPath` is the settings file ("Zarvel_simple_a.ini" in the working folder in the
    // program); `programFolder` the folder of the program file (manual.pdf, atol.ico).
    Desk(Dialogs &dialogs, const Clock &clock, Scheduler &scheduler, QString settingsPath,
         QString programFolder, QChar systemSeparator = receipt::ReceiptForm::localeDecimalSeparator(),
         QueueOn queueOn = QueueOn::DeskThread, QObject *parent = nullptr);
    ~Desk() override;

    static QString defaultSettingsFileName() { return QStringLiteral("Zarvel_simple_a.ini"); }

    Dialogs &dialogs() const { return m_dialogs; }
    const Clock &clock() const { return m_clock; }
    Scheduler &scheduler() const { return m_scheduler; }
    const QString &settingsPath() const { return m_settingsPath; }

    // Runs a handler; a zarvel::Error escaping it is shown in the error box (what the cashier would
    // otherwise get as the toolkit's default error box). Emits changed() afterwards, once for the
    // outermost call (a timer may tick inside a modal box of another handler). While a print or
    // report runs (its message boxes and the window events it lets run), the handler is ignored:
    // a queued click or timer tick must not change the table being printed or start a second
    // document (timers tick again later).
    void guarded(const std::function<void()> &handler);
    // True while a print or report of the window runs.
    bool commandRunning() const { return m_commandRunning; }

    // ---- Protocols: every subsystem writes through these.
    Protocols &protocols() { return m_protocols; }
    const Protocols &protocols() const { return m_protocols; }
    void writelog(const QString &message) { m_protocols.writelog(message); }
    void sessionLog(const QString &line) { m_protocols.session(line); }

    // ---- The receipt
    receipt::ReceiptForm &receipt() { return m_receipt; }
    const receipt::ReceiptForm &receipt() const { return m_receipt; }

    // ---- Start-up
    // MyInit: dates of the cashier report, the settings, the RMK start action, the command line
    // (`arguments` without the program name). Each step runs under its own guard, so a failure in
    // one is shown and the next still runs. Clears WriteOffReceipt at the end.
    void MyInit(const QStringList &arguments);
    StartMode startMode() const { return m_startMode; }

    // ---- Settings block (GroupBox2)
    int rg1() const { return m_rg1; } // text encoding: 0 "UTF-8", 1 "CP1251"
    void setRg1(int index);
    static QStringList rg1Items() { return {QStringLiteral("UTF-8"), QStringLiteral("CP1251")}; }
    int se_timer() const { return m_seTimer; }
    int se_timer_delay() const { return m_seTimerDelay; }
    int se_timer_delay1() const { return m_seTimerDelay1; }
    void setSe_timer(int ms) { m_seTimer = ms; }
    void setSe_timer_delay(int ms) { m_seTimerDelay = ms; }
    void setSe_timer_delay1(int ms) { m_seTimerDelay1 = ms; }
    // Copies the three spin edits into the four timers of the automatic cycle.
    void applyTimerIntervals();
    const QString &e_dir_in() const { return m_dirIn; }
    const QString &e_dir_archive() const { return m_dirArchive; }
    void setE_dir_in(const QString &text) { m_dirIn = text; }
    void setE_dir_archive(const QString &text) { m_dirArchive = text; }
    const QString &Label19() const { return m_label19; }
    const QString &e_dir_inHint() const { return m_dirInHint; }
    const QString &e_fio_cash() const { return m_fioCash; }
    const QString &e_inn_cash() const { return m_innCash; }
    void setE_fio_cash(const QString &text) { m_fioCash = text; }
    void setE_inn_cash(const QString &text) { m_innCash = text; }
    bool chbx_rmk_atol() const { return m_rmkAtol; }
    void setChbx_rmk_atol(bool on);
    bool chbx_protokol() const { return m_protocols.chbx_protokol(); }
    void setChbx_protokol(bool on);
    // The settings block is shown (chbx_show_opt, the semi-automatic layout).
    bool GroupBox2Visible() const { return m_groupBox2Visible; }
    // The parameter group is enabled (disabled by the semi-automatic layout).
    bool GroupBox9Enabled() const { return m_groupBox9Enabled; }

    // ---- Bottom panel (GroupBox1)
    bool chbx_show_opt() const { return m_showOpt; }
    bool chbx_pauto() const { return m_pauto; }
    bool chbx_movefile() const { return m_movefile; }
    bool chbx_auto() const { return m_auto; }
    bool chbx_email() const { return m_email; }
    bool chbx_otladka() const { return m_otladka; }
    void setChbx_show_opt(bool on);
    void setChbx_pauto(bool on);
    void setChbx_movefile(bool on);
    void setChbx_auto(bool on);
    void setChbx_email(bool on);
    void setChbx_otladka(bool on) { m_otladka = on; }
    const QString &e_mail() const { return m_mail; }
    void setE_mail(const QString &text) { m_mail = text; }
    bool e_mailVisible() const { return m_mailVisible; }
    void setE_mailVisible(bool on) { m_mailVisible = on; }
    const QString &e_numcheck() const { return m_numcheck; }
    void setE_numcheck(const QString &text) { m_numcheck = text; }

    // ---- Page "Протоколы"
    bool chbx_test() const { return m_test; }
    void setChbx_test(bool on) { m_test = on; }
    // The title of the non-fiscal document; the document itself lives in the printer.
    const QString &Edit1() const { return m_printer.nonfiscal().Edit1(); }
    void setEdit1(const QString &text) { m_printer.nonfiscal().setEdit1(text); }
    printing::NonfiscalDocument &nonfiscal() { return m_printer.nonfiscal(); }

    // ---- Page "Отчеты кассира РМК АТОЛ"
    QDate DateEdit2() const { return m_date2; }
    QDate DateEdit3() const { return m_date3; }
    void setDateEdit2(QDate d) { m_date2 = d; }
    void setDateEdit3(QDate d) { m_date3 = d; }
    const QString &e_cash_report_title() const { return m_cashReportTitle; }
    const QString &e_cash_report_file() const { return m_cashReportFile; }
    void setE_cash_report_title(const QString &text) { m_cashReportTitle = text; }
    void setE_cash_report_file(const QString &text) { m_cashReportFile = text; }
    // "Минуточку, мы считаем ....": shown while a calculation runs.
    bool L_taimVisible() const { return m_lTaim; }
    // The last calculation's report: the grid `vrtgrd2` (also as the view's model), the report
    // lines `Memo1`, the totals `Memo3`, the head of the file `Memo4`.
    const cashdb::CashReport &cashReport() const { return m_cashReport; }
    cashdb::CashReportModel &vrtgrd2() { return m_vrtgrd2; }
    QStringList Memo1() const { return m_cashReport.memo1(); }
    const QStringList &Memo3() const { return m_cashReport.memo3(); }
    const QStringList &Memo4() const { return m_cashReport.memo4(); }
    // The calculation runs off the window thread; its progress bar `pb_calc_cash` (per mille).
    bool cashReportRunning() const { return m_cashJob.isRunning(); }
    int pb_calc_cash() const { return m_cashProgress; }
    // Blocks until a running calculation has ended and takes its outcome in (the tool, tests).
    void waitForCashReport() { m_cashJob.waitForFinished(); }
    // The selected data row of vrtgrd2 (1 for the first data row; 0 for none), for MenuItem7Click.
    int vrtgrd2Row() const { return m_vrtgrd2Row; }
    void setVrtgrd2Row(int row) { m_vrtgrd2Row = row; }
    // The name the save dialog proposes: trimmed e_cash_report_file + "_" + the two date texts,
    // in the user's desktop folder.
    QString cashReportProposedPath() const;

    // ---- Page "БД РМК АТОЛ (отладка)"
    const QString &E_posnum() const { return m_posnum; }
    void setE_posnum(const QString &text) { m_posnum = text; }
    const QString &E_warecode() const { return m_warecode; }
    void setE_warecode(const QString &text) { m_warecode = text; }
    const QString &E_warename() const { return m_warename; }
    void setE_warename(const QString &text) { m_warename = text; }
    const QString &e_lastposnum() const { return m_lastposnum; }
    void setE_lastposnum(const QString &text) { m_lastposnum = text; }
    const QString &e_numcheck2() const { return m_numcheck2; }
    void setE_numcheck2(const QString &text) { m_numcheck2 = text; }
    const QString &e_numcheck3() const { return m_numcheck3; }
    void setE_numcheck3(const QString &text) { m_numcheck3 = text; }
    // The test override of the newest receipt number: empty or a whole number; any other text is
    // refused (false) and the field keeps its value.
    const QString &e_testcheck() const { return m_testcheck; }
    bool setE_testcheck(const QString &text);
    // The work grid of the import: one row per record of the receipt.
    const QList<QStringList> &sg2() const { return m_sg2; }
    // The readers behind the two data grids and their models.
    cashdb::ParadoxTable &pdx_ds_tr() { return m_pdxTr; }
    cashdb::ParadoxTable &pdx_ds_wares() { return m_pdxWares; }
    cashdb::ParadoxTableModel &DBGrid1() { return *m_dbGrid1; }
    cashdb::ParadoxTableModel &DBGrid2() { return *m_dbGrid2; }
    // Selected lines of lst_posnum (for "Удалить строку").
    void setLst_posnumSelection(const QList<int> &rows) { m_posnumSelection = rows; }
    // What the last import from the cashier database built, and the text that ended it (empty
    // when nothing did).
    const cashdb::RmkImport &lastRmkImport() const { return m_lastRmkImport; }
    const QString &lastRmkImportError() const { return m_lastRmkImportError; }

    // ---- Page and field visibility
    bool TabSheet2Visible() const { return m_tab2; } // "Протоколы"
    bool TabSheet3Visible() const { return m_tab3; } // "Отпечатано"
    bool TabSheet4Visible() const { return m_tab4; } // "БД РМК АТОЛ (отладка)"
    bool TabSheet5Visible() const { return m_tab5; } // "Отчеты кассира РМК АТОЛ"
    bool e_logVisible() const { return m_eLogVisible; }
    // `e_tovar` offers "Вставить из РМК АТОЛ" (RMK mode).
    bool e_tovarRmkMenu() const { return m_tovarRmkMenu; }

    // ---- Module-level state
    const QString &ProgramFolder() const { return m_programFolder; }
    QString ExchangeFileName;
    bool WriteOffReceipt = false;
    bool RmkReceiptLoaded = false;
    QString RmkDbFolder;
    // The page "Отпечатано": the journal's sales of the day `lst_filesDay` (today at start) that
    // pass the filter; `lst_filesError` tells why none could be read. A change of the journal only
    // marks it out of date: it is read again when it is next asked for (the page asks while it is
    // shown), so a busy queue does not read the whole day after every sale.
    sales::SalesTableModel &lst_files();
    QDate lst_filesDay() const { return m_lstFilesDay; }
    void setLst_filesDay(QDate day);
    sales::SalesFilter lst_filesFilter() const { return m_lstFilesFilter; }
    void setLst_filesFilter(sales::SalesFilter filter);
    const QString &lst_filesError() const { return m_lstFilesError; }
    void refreshLst_files();
    // lst_posnum anew from the journal.
    void refreshLst_posnum();
    QStringList lst_posnum; // receipt numbers already printed (debug page)

    // The program's own sections of the settings file ([driver], [journal], [queue], [exchange],
    // [marking], [rmk], [api], [shift]): read at start, edited by hand, never written.
    ProgramSettings settings;
    // The default emulator folder: "register" in the user's application data folder (the one
    // definition is fiscal::defaultEmulatorDir).
    static QString defaultEmulatorDir();
    // Reads the settings file and applies it (the start's first step; the tool's commands too).
    void loadSettings();
    // The journal a settings file without `[journal] path=` names (by default "journal.sqlite" in
    // the user's application data folder; tests give each desk its own).
    void setDefaultJournalPath(const QString &path)
    {
        m_defaultJournalPath = path;
        settings.journalPath = path;
    }
    // Gives every control its value from the file, in the order of loading, after telling the
    // cashier what could not be taken as it stands; then the program's sections.
    void applySettings(const Settings &s);

    // ---- Timers (created disabled)
    Timer Timer_loaddata;   // 5000 ms, poll
    Timer Timer_movefile;   // 3000 ms, move to the archive
    Timer Timer_printcheck; // 3000 ms, print
    Timer Timer_delay;      // 3000 ms, pause
    Timer Timer_to_try;     // 1000 ms, hide to the tray after start
    Timer Timer_settle;     // a file seen being written may have settled
    Timer Timer_journal;    // automatic mode held for the journal tries it again
    Timer Timer_health;     // [health] read_every_s: the register's state read between passes

    // ---- Handlers of the application shell
    void chbx_show_optChange();
    void chbx_protokolChange();
    void chbx_rmk_atolClick();
    void chbx_autoChange();
    void chbx_autoClick();
    void chbx_pautoChange();
    void chbx_emailClick();
    // "Записать настройки": every setting but the report's two, then "Записано".
    void btn_saveoptionsClick();
    // The report page's "Записать в настройки": its two texts only, no message.
    void BitBtn6Click();
    // Folder buttons of e_dir_in / e_dir_archive.
    void BitBtn1Click();
    void BitBtn2Click();
    // "Мануал": opens ProgramFolder + "manual.pdf"; the outcome is not examined.
    void SpeedButton1Click();
    // "Сохранить в файл" under the session / operations protocol.
    void BitBtn3Click();
    void BitBtn5Click();
    // Saves lines as UTF-8 without byte-order mark, CR LF after every line (atomically).
    static void saveLines(const QString &path, const QStringList &lines);
    void Timer_to_tryTimer();

    // ---- Commands of the window (deskcommands.cpp)
    // Register link: reports and service commands, the session end on close.
    void btn5Click();    // "Свести кассу (X-отчет)"
    void btn4Click();    // "Закрыть  смену (Z-отчет)"
    void btn6Click();    // "Продолжить печать чека"
    void Button3Click(); // "Последний документ"
    void btn7Click();    // "Отчет по кассирам"
    void Button4Click(); // "Отчет по секциям "
    void Button5Click(); // "Не отправлено"
    void FormClose();    // closes the driver connection; failures are swallowed
    // Printing.
    printing::PrintResult btn_print_checkClick(); // "Пробить чек ККМ": what happened on the register
    void btn_make_nonfiscdocClick(); // "Создать таблицу нефискального документа"
    void Button6Click(); // "Печать (ручная) не фискального документа"
    void btn_clear_nonfiscdocClick(); // "Очистить таблицу" of the non-fiscal document
    // Cash in and cash out (deskcash.cpp): "Внесение" and "Выплата" ask the sum, then print it.
    void btn_cash_inClick();
    void btn_cash_outClick();
    // A cash movement of `sum` as a sale of `source` under `key` (empty: the time of day) on the
    // one road, printed at once with the cashier at the screen (the command line waits for it as
    // for a receipt). A sum the register would refuse, or test mode, sends nothing.
    printing::PrintResult printCashMovement(printing::CashMovement movement, receipt::Money sum,
                                            const QString &source = QStringLiteral("manual"),
                                            const QString &key = QString());

    // The register link and printing, for the commands that talk to the register. With the queue
    // on its own thread the session is used there alone (Queue::withRegister).
    fiscal::DriverSession &session() { return m_session; }
    printing::ReceiptPrinter &printer() { return m_printer; }
    // Exchange files and the automatic cycle, with the journal of sales.
    exchange::ExchangeCycle &cycle() { return m_cycle; }
    // The journal of sales and the print queue: the one road to the register.
    sales::JournalHolder &journal() { return m_journal; }
    sales::Queue &queue() { return *m_queue; }
    // The queue when it talks to the register on the desk's thread (QueueOn::DeskThread: the tests
    // look at its timers), else nullptr.
    sales::PrintQueue *deskThreadQueue() { return m_deskThreadQueue; }
    // Starts the local API when `[api] enabled=1` (the journal is opened first: its lock is the
    // program's). True when it serves or is not enabled; false and why (also in the operations
    // protocol) when it cannot serve: no token, a bad address, the port taken, the journal not
    // usable.
    bool startApi(QString *why);
    // Starts the Web Requests listener when `[webrequests] enabled=1`, as startApi does (deskwebrequests.cpp).
    bool startWebRequests(QString *why);
    // The system asked the program to stop (`what`: "SIGTERM", "Ctrl+C"...): the API takes no new
    // request, the queue ends the sale it prints and starts no other; the caller then leaves the
    // event loop and calls closeInOrder().
    void stopInOrder(const QString &what);
    // After the event loop: the register's session ended, the journal closed.
    void closeInOrder();
    // [protocol] applied: the lines kept in memory and the protocol's file.
    void applyProtocolSettings();
    // The API while it serves, else nullptr.
    api::ApiServer *apiServer() const { return m_api.get(); }
    // The Web Requests listener while it serves, else nullptr.
    webrequests::WebRequestsServer *webRequestsServer() const { return m_webRequests.get(); }
    // "Ожидает ККМ: <reason>" while a sale waits for the register (the window and the tray).
    QString queueStateText() const;

    // ---- Health (deskhealth.cpp)
    // The last reading of the register (its time with it): the health checks, the metrics and the
    // warnings use it, never the register itself.
    health::RegisterWatch &registerWatch() { return m_watch; }
    // Reads the register now and every `[health] read_every_s=` seconds after (Timer_health); the
    // program and zarvel-cli serve start it, tests read when they choose.
    void startHealthWatch();
    // Timer_health: a reading between the queue's passes, unless a print or report runs.
    void Timer_healthTimer();
    health::HealthFacts healthFacts();
    health::HealthReport healthReport();
    // The register's warnings for the tray and the line under the protocol (documents not sent to
    // the operator, the fiscal storage's end, a long shift, no paper), one a line; empty when none.
    QString healthWarningText() const;
    // The actions of the page "Отпечатано" on a sale of the journal; a refusal is shown to the
    // cashier.
    void printSaleNow(qint64 id); // "Печатать сейчас"
    // "Печатать сейчас" beside the queue's state: every waiting sale is tried at once.
    void retryQueue();
    // "Отметить напечатанным": asks the register's document number; the document is read back
    // and must be this sale's receipt.
    void markSalePrinted(qint64 id);
    // "Снять с очереди": asks first; the sale is not printed.
    void dropSale(qint64 id);
    void btn_loaddataClick(); // "Закачать  в чек"
    void btn_delClick();      // move step
    void Timer_loaddataTimer();
    void Timer_movefileTimer();
    void Timer_printcheckTimer();
    void Timer_delayTimer();
    // Cashier database.
    void btn_loaddata1Click();       // "В чек по номеру"
    void btn_addlastnumposClick();   // "Добавить последний"
    void btn_addlastnumpos1Click();  // "Добавить"
    void btn_get_last_posnumClick(); // "Определить последний номер чека"
    void btn_filtreClick();          // "Фильтровать по номеру чека"
    void btn_filtre2Click();         // "Фильтровать по коду товара"
    void btn_test2Click();           // "Test2"
    void MenuItem4Click();           // "Удалить строку" of lst_posnum
    // "Начать с чека N" (shown while the numbers of the database started again): asks first.
    void btn_rmk_restartClick();
    // The N of "Начать с чека N", when the pickup waits for it.
    std::optional<qint64> rmkRestartOffer() const;
    void MenuItem5Click();           // "Вставить из РМК АТОЛ" of e_tovar
    void btn_calc_cashClick();       // "Рассчитать"
    void btn_cancel_cashClick();     // "Прервать": stops a running calculation
    void BitBtn7Click();             // "В файл - отчет"
    void MenuItem7Click();           // "Распечатать чек в ККМ"

signals:
    // Anything the window shows may have changed: re-render.
    void changed();
    // A calculation ended and its report (possibly empty) is in place.
    void cashReportChanged();
    // Btn_to_try: show the tray icon and hide the window.
    void Btn_to_tryRequested();

private:
    // The contexts of the queue, the printer and the cycle, and the signals between the parts
    // (deskwiring.cpp).
    sales::QueueContext queueContext(Scheduler &scheduler, std::function<sales::SalesJournal &()> journal);
    // The print queue where `queueOn` puts it.
    std::unique_ptr<sales::Queue> makeQueue(QueueOn queueOn);
    // What the queue reads of the settings and check boxes: the desk's fields on the desk's thread,
    // the mirror on the queue's own (refreshed by syncQueueOptions at every handler).
    QueueOptions queueOptions() const;
    QueueOptions fieldsForQueue() const;
    void syncQueueOptions();
    printing::PrintingContext printingContext();
    exchange::CycleContext cycleContext();
    void connectTimers();
    void connectModels();
    // changed() for a change that comes from outside a handler (a handler's guard emits it once).
    void changedOutsideHandlers();
    void applyControls(const ControlSettings &c);
    // A report button: the report command runs, on the thread that talks to the register, unless a
    // print or report already does.
    void runReport(void (fiscal::ReportCommands::*command)());
    void saveProtocol(const QStringList &lines);
    void cashReportFinished(cashdb::CashReportOutcome &outcome);
    void setCashReport(cashdb::CashReport report);
    // The import by number in RMK mode (steps after the receipt was cleared).
    void importRmkByNumber();
    // The greatest receipt number of the transaction table into e_lastposnum.
    qint64 findLastPosnum();
    // Looks `codeText` up in "SprT.DB" with pdx_ds_wares, leaving it open for its grid; the
    // stored name, empty when no ware has the code.
    QString lookUpWare(const QString &codeText);

    Dialogs &m_dialogs;
    // The dialogs for the code that may run on the queue's thread: shown on the desk's.
    ThreadDialogs m_threadDialogs;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    QString m_settingsPath;
    QString m_defaultJournalPath;
    QString m_programFolder;
    Protocols m_protocols;
    ProtocolFile m_protocolFile; // the whole protocol's file: outlives every part that writes lines
    receipt::ReceiptForm m_receipt;
    int m_guardDepth = 0;
    // A print or report of the window runs (BusyScope marks one for its lifetime).
    bool m_commandRunning = false;
    // guarded() without the rule of a running print: for what is not a command of the window.
    void runGuarded(const std::function<void()> &handler);
    StartMode m_startMode = StartMode::Normal;

    int m_rg1 = 0;
    int m_seTimer = 3000;
    int m_seTimerDelay = 3000;
    int m_seTimerDelay1 = 3000;
    QString m_dirIn;
    QString m_dirArchive;
    QString m_label19;
    QString m_dirInHint;
    QString m_fioCash;
    QString m_innCash;
    bool m_rmkAtol = false;
    bool m_groupBox2Visible = true;
    bool m_groupBox9Enabled = true;

    bool m_showOpt = true;
    bool m_pauto = false;
    bool m_movefile = false;
    bool m_auto = false;
    bool m_email = false;
    bool m_otladka = false;
    QString m_mail;
    bool m_mailVisible = false;
    QString m_numcheck;

    bool m_test = false;

    QString m_posnum;
    QString m_warecode;
    QString m_warename;
    QString m_lastposnum;
    QString m_numcheck2;
    QString m_numcheck3;
    QString m_testcheck;
    QList<QStringList> m_sg2;
    QList<int> m_posnumSelection;
    cashdb::RmkImport m_lastRmkImport;
    QString m_lastRmkImportError;
    cashdb::ParadoxTable m_pdxTr;
    cashdb::ParadoxTable m_pdxWares;
    std::unique_ptr<cashdb::ParadoxTableModel> m_dbGrid1; // gone before the tables they show
    std::unique_ptr<cashdb::ParadoxTableModel> m_dbGrid2;

    QDate m_date2;
    QDate m_date3;
    QString m_cashReportTitle;
    QString m_cashReportFile;
    bool m_lTaim = false;
    int m_cashProgress = 0;
    int m_vrtgrd2Row = 0;
    cashdb::CashReport m_cashReport;
    cashdb::CashReportModel m_vrtgrd2;
    cashdb::CashReportJob m_cashJob;

    bool m_tab2 = false;
    bool m_tab3 = false;
    bool m_tab4 = false;
    bool m_tab5 = false;
    bool m_eLogVisible = false;
    bool m_tovarRmkMenu = false;

    // What the listeners (the API, Web Requests) share: the journal opened first, the desk's reading
    // rules for their receipts, and a pass asked for when they took a sale (deskapi.cpp).
    bool openJournalFor(const QString &listener, QString *why);
    void configureLoadedForm(receipt::ReceiptForm &form);
    void requestPassForListener();

    // Declared last: they read the state above.
    const bool m_queueOnOwnThread;
    QueueOptionsMirror m_queueOptions;
    fiscal::DriverSession m_session;
    sales::JournalHolder m_journal;
    sales::PrintQueue *m_deskThreadQueue = nullptr; // the queue when it runs on the desk's thread (set by makeQueue)
    std::unique_ptr<sales::Queue> m_queue;
    health::RegisterWatch m_watch{*m_queue};
    std::unique_ptr<api::ApiServer> m_api;
    std::unique_ptr<webrequests::WebRequestsServer> m_webRequests;
    printing::ReceiptPrinter m_printer;
    exchange::ExchangeCycle m_cycle;
    QDate m_lstFilesDay;
    sales::SalesTableModel m_lstFiles;
    bool m_lstFilesDirty = true;
    sales::SalesFilter m_lstFilesFilter = sales::SalesFilter::All;
    QString m_lstFilesError;
};

} // namespace zarvel::app
