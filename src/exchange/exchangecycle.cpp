#include "exchange/exchangecycle.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "exchange/exchangearchive.h"
#include "exchange/exchangefile.h"
#include "printing/printsnothing.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

ExchangeCycle::ExchangeCycle(CycleContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context)),
      m_intake(IntakeContext{.protocols = m_ctx.protocols,
                             .clock = m_ctx.clock,
                             .journal = m_ctx.journal,
                             .settleTimer = m_ctx.settleTimer,
                             .folder = m_ctx.e_dir_in,
                             .archiveFolder = m_ctx.e_dir_archive,
                             .settleMs = m_ctx.settleMs,
                             .settleMaxS = m_ctx.settleMaxS}),
      m_folderLock(m_ctx.protocols), m_results(m_ctx.protocols, m_ctx.journal, m_ctx.resultsDir),
      m_files(m_ctx, m_intake, m_results,
              FileSales::Services{.journalOrHold = [this] { return journalOrHold(); },
                                  .holdForJournal = [this](const QString &why) { holdForJournal(why); },
                                  .step = [this](CycleStep s) { step(s); }}),
      m_rmk(m_ctx, RmkCycle::Services{.journalOrHold = [this] { return journalOrHold(); },
                                      .holdForJournal = [this](const QString &why) { holdForJournal(why); }})
{
    connect(&m_ctx.queue, &sales::Queue::saleFinished, this, &ExchangeCycle::saleFinished);
    connect(&m_ctx.queue, &sales::Queue::salesChanged, this, &ExchangeCycle::salesChanged);
    connect(&m_ctx.queue, &sales::Queue::salesChanged, this, [this] { m_results.refresh(); });
    connect(&m_intake, &ExchangeIntake::folderChanged, this, [this] {
        // Only while polling: the other steps run on their own delays.
        if (m_ctx.pollTimer.enabled() && m_ctx.chbx_auto())
            emit wakeRequested();
    });
    connect(&m_files, &FileSales::salesChanged, this, &ExchangeCycle::salesChanged);
    connect(&m_rmk, &RmkCycle::salesChanged, this, &ExchangeCycle::salesChanged);
}

ExchangeCycle::~ExchangeCycle() = default;

QString cycleStepName(CycleStep step)
{
    return step == CycleStep::SaleRecorded ? QStringLiteral("SaleRecorded") : QStringLiteral("FileMoved");
}

void ExchangeCycle::step(CycleStep s)
{
    if (onStep)
        onStep(s);
}

void ExchangeCycle::log(const QString &text)
{
    m_ctx.protocols.writelog(text);
}

SalesJournal &ExchangeCycle::journal()
{
    return m_ctx.journal.journal();
}

void ExchangeCycle::closeJournal()
{
    m_rmk.reset();
    m_intake.forgetIdentities();
    m_ctx.journal.close();
}

// Automatic mode cannot go on without its journal: it is held until the journal can be used
// again. Never replaced by an empty journal, whose missing sales would be printed again.
SalesJournal *ExchangeCycle::journalOrHold()
{
    try {
        return &journal();
    } catch (const JournalError &e) {
        holdForJournal(e.message());
        return nullptr;
    }
}

void ExchangeCycle::holdForJournal(const QString &why)
{
    closeJournal();
    m_ctx.pollTimer.setEnabled(false);
    m_ctx.moveTimer.setEnabled(false);
    m_ctx.printTimer.setEnabled(false);
    m_ctx.pauseTimer.setEnabled(false);
    m_ctx.settleTimer.setEnabled(false);
    const QString text = QStringLiteral("Журнал продаж недоступен: ") + why;
    if (text != m_journalHeld)
        m_ctx.protocols.writelogAlways(text + QStringLiteral(". Автоматический режим приостановлен: продолжим, "
                                                             "когда журнал станет доступен"));
    m_journalHeld = text;
    // Unattended: nobody is asked; the pause before the next try doubles up to the queue's.
    const int maxMs = qMax(1, m_ctx.retryMaxS ? m_ctx.retryMaxS() : 60) * 1000;
    m_ctx.journalRetryTimer.setInterval(qMin(m_journalPauseMs, maxMs));
    m_ctx.journalRetryTimer.setEnabled(true);
    m_journalPauseMs = qMin(m_journalPauseMs * 2, maxMs);
    emit stateChanged();
}

void ExchangeCycle::journalRetryTick()
{
    m_ctx.journalRetryTimer.setEnabled(false);
    if (m_journalHeld.isEmpty())
        return;
    const QString held = std::exchange(m_journalHeld, QString());
    if (!m_ctx.chbx_auto()) {
        emit stateChanged();
        return;
    }
    m_ctx.pollTimer.setEnabled(true);
    pollTick();
    if (m_journalHeld.isEmpty()) {
        m_journalPauseMs = 1000;
        m_ctx.protocols.writelogAlways(QStringLiteral("Журнал продаж снова доступен: автоматический режим продолжается"));
        emit stateChanged();
    }
}

void ExchangeCycle::automaticModeChanged(bool on)
{
    setWatching(on);
    if (on)
        return;
    releaseExchangeFolder();
    m_ctx.journalRetryTimer.setEnabled(false);
    m_journalPauseMs = 1000;
    if (!std::exchange(m_journalHeld, QString()).isEmpty())
        emit stateChanged();
}

void ExchangeCycle::stopAutomatic(const QString &why)
{
    const QString text = why + QStringLiteral(". Автоматический режим выключен.");
    if (m_ctx.switchAutoOff)
        m_ctx.switchAutoOff();
    m_ctx.moveTimer.setEnabled(false);
    m_ctx.printTimer.setEnabled(false);
    m_ctx.pauseTimer.setEnabled(false);
    m_ctx.settleTimer.setEnabled(false);
    releaseExchangeFolder();
    m_ctx.protocols.writelogAlways(text);
    m_ctx.dialogs.showMessage(text);
}

bool ExchangeCycle::holdExchangeFolder()
{
    QString holder;
    if (m_folderLock.hold(m_ctx.e_dir_in(), &holder))
        return true;
    stopAutomatic(holder);
    return false;
}

void ExchangeCycle::releaseExchangeFolder()
{
    m_folderLock.release();
}

void ExchangeCycle::clearReceipt()
{
    m_ctx.form.btn_clear_checkClick();
}

// ---- The load

void ExchangeCycle::loadNext()
{
    m_ctx.form.vrtgrd1().setRowCount(1);
    clearReceipt();
    m_ctx.WriteOffReceipt = false;
    m_ctx.RmkReceiptLoaded = false;
    if (m_rmk.active()) {
        // The cashier-database branch: the pickup of the next receipt fills it in.
        m_rmk.load();
        return;
    }
    m_ctx.ExchangeFileName.clear();
    m_files.forgetTaken();
    const bool automatic = m_ctx.chbx_auto();
    if (automatic && (!journalOrHold() || !holdExchangeFolder()))
        return;
    if (const std::optional<ExchangeIntake::Found> found = automatic ? m_intake.nextFile() : m_intake.firstFile())
        m_files.load(*found, automatic);
}

qint64 ExchangeCycle::screenSale()
{
    const FileSales::ScreenSale file = m_files.screenSale();
    if (file.pendingId != 0)
        return file.pendingId;
    if (!file.newSale) {
        if (const qint64 id = m_rmk.screenSale(); id != 0)
            return id;
    }
    if (file.newSale)
        return m_ctx.queue.enqueue(*file.newSale);
    // A receipt of the cashier's own.
    const QString key = m_ctx.form.e_numberoper().trimmed().isEmpty()
                            ? m_ctx.clock.now().toString(QStringLiteral("HH:mm:ss"))
                            : m_ctx.form.e_numberoper().trimmed();
    return m_ctx.queue.enqueue(
        sales::saleOfReceipt(m_ctx.form, m_ctx.WriteOffReceipt, QStringLiteral("manual"), key, QString(), QString()));
}

// ---- The cycle

void ExchangeCycle::pollTick()
{
    if (!m_ctx.chbx_auto())
        return;
    if (!journalOrHold())
        return;
    loadNext();
}

void ExchangeCycle::moveTakenFileToArchive()
{
    m_ctx.moveTimer.setEnabled(false);
    m_files.archiveTakenFile();
    if (m_ctx.chbx_auto())
        m_ctx.printTimer.setEnabled(true);
    log(QStringLiteral("Попытались перенести файл в архив, идем печатать"));
}

void ExchangeCycle::printTick()
{
    m_ctx.printTimer.setEnabled(false);
    m_ctx.dialogs.processEvents();
    log(QStringLiteral("Приступаем к печати 1"));
    printStep();
    m_ctx.dialogs.processEvents();
}

void ExchangeCycle::pauseTick()
{
    m_ctx.pauseTimer.setEnabled(false);
    log(QStringLiteral("Приступаем к поиску следующего"));
    m_ctx.pollTimer.setEnabled(true);
    // No waiting for the poll: with the folder watched, a file that is already there is looked for
    // at once (the watcher only tells of files that appear later). The poll stays the fallback.
    if (m_intake.watching())
        pollTick();
}

void ExchangeCycle::settleTick()
{
    m_ctx.settleTimer.setEnabled(false);
    if (m_ctx.chbx_auto() && m_ctx.pollTimer.enabled() && !m_rmk.active())
        pollTick();
}

bool ExchangeCycle::printsNothing() const
{
    return bool(printing::printsNothing(m_ctx.chbx_test && m_ctx.chbx_test(), m_ctx.form));
}

// The sale was recorded as a test: nothing reaches the register.
void ExchangeCycle::passWithoutRegister(bool automatic)
{
    if (automatic) {
        m_ctx.pauseTimer.setEnabled(true);
        clearReceipt();
        m_ctx.dialogs.processEvents();
        log(QStringLiteral("Тест-печать, идем искать и загружать следующий"));
    }
}

void ExchangeCycle::printStep()
{
    m_ctx.printTimer.setEnabled(false);
    const bool automatic = m_ctx.chbx_auto();
    if (m_rmk.active()) {
        switch (m_rmk.printStep()) {
        case RmkCycle::PrintStep::Nothing:
            return;
        case RmkCycle::PrintStep::WithoutRegister:
            passWithoutRegister(automatic);
            log(QStringLiteral("Тест для ИТОГО=0, выполнен"));
            return;
        case RmkCycle::PrintStep::OnScreen:
            printScreenSale();
            return;
        case RmkCycle::PrintStep::Queue:
            printAutomatic();
            return;
        }
        return;
    }
    if (printsNothing()) {
        passWithoutRegister(automatic);
        if (!automatic)
            writeArchiveCopy();
        log(QStringLiteral("Тест для ИТОГО=0, выполнен"));
        return;
    }
    if (!automatic) {
        // Loaded by hand with "переносить файл": the cashier's print of the receipt on the screen.
        printScreenSale();
        writeArchiveCopy();
        return;
    }
    printAutomatic();
}

void ExchangeCycle::printScreenSale()
{
    try {
        m_ctx.queue.printAttended(screenSale());
    } catch (const Error &e) {
        const QString text = QStringLiteral("Чек не отправлен в ККМ: ") + e.message();
        m_ctx.protocols.writelogAlways(text);
        m_ctx.dialogs.showMessage(text);
    }
    log(QStringLiteral("Печатаем"));
}

// The print step: the queue prints every sale that waits (this one among them, in its turn);
// the cycle goes on after the pause whatever the register said.
void ExchangeCycle::printAutomatic()
{
    m_ctx.queue.request();
    m_ctx.dialogs.processEvents();
    m_ctx.pauseTimer.setEnabled(true);
    clearReceipt();
    if (m_ctx.queue.waiting()) {
        if (m_ctx.queue.waitingForConnection())
            log(QStringLiteral("ККМ недоступна, повтор загрузки чека"));
        log(m_ctx.queue.waitText());
    }
    log(QStringLiteral("Печатаем, идем искать и загружать следующий"));
}

void ExchangeCycle::saleFinished(const Sale &sale)
{
    if (sale.source != QLatin1String("file"))
        return;
    // The archived file of a sale the register did not print gets a name that says so.
    if (sale.state == SaleState::Failed) {
        if (const QString renamed = markArchivedFileFailed(sale.archivePath); !renamed.isEmpty()) {
            try {
                journal().setArchivePath(sale.id, renamed);
            } catch (const JournalError &e) {
                log(e.message());
            }
        }
    }
    m_results.write(sale.id);
}

void ExchangeCycle::settleAtStart()
{
    try {
        // A look first, without taking the journal: most starts have nothing pending.
        const QString path = m_ctx.journal.path();
        if (!m_ctx.journal.openJournal()) {
            if (!QFileInfo::exists(path))
                return;
            SalesJournal look(path, m_ctx.clock);
            look.open(SalesJournal::Access::ReadOnly);
            if (!look.firstPending())
                return;
        }
        journal();
        m_ctx.queue.request();
    } catch (const Error &e) {
        log(e.message());
    }
}

void ExchangeCycle::writeArchiveCopy()
{
    const QString folder = m_ctx.e_dir_archive().trimmed();
    if (folder.isEmpty())
        return;
    exchange::writeArchiveCopy(folder, m_ctx.clock.now(), m_ctx.form);
    log(QStringLiteral("Записали файл в архив"));
}

bool ExchangeCycle::idle()
{
    if (m_ctx.moveTimer.enabled() || m_ctx.printTimer.enabled() || m_ctx.pauseTimer.enabled())
        return false;
    if (m_rmk.active())
        return m_rmk.idle();
    try {
        if (journal().firstPending())
            return false;
    } catch (const JournalError &) {
        return true; // automatic mode stopped: nothing will happen
    }
    if (m_intake.nextFile().has_value())
        return false;
    // A file still being written will be taken once it settles.
    return !m_intake.settling();
}

QList<Sale> ExchangeCycle::salesOfDay(QDate day, QString *error)
{
    try {
        if (SalesJournal *j = m_ctx.journal.openJournal())
            return j->day(day);
        // Only a look: the journal is taken by automatic mode or a print, not by the page.
        const QString path = m_ctx.journal.path();
        if (!QFileInfo::exists(path))
            return {};
        SalesJournal look(path, m_ctx.clock);
        look.open(SalesJournal::Access::ReadOnly);
        return look.day(day);
    } catch (const JournalError &e) {
        *error = e.message();
        return {};
    }
}

} // namespace zarvel::exchange
