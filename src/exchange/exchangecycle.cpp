#include "exchange/exchangecycle.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "exchange/exchangearchive.h"
#include "exchange/exchangefile.h"
#include "exchange/wholefile.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"
#include "sales/salelife.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

namespace {

const QString kFileSource = QStringLiteral("file");
const QString kLocked = QStringLiteral("Файл заблокирован");

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

} // namespace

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
      m_folderLock(m_ctx.protocols), m_results(m_ctx.protocols, m_ctx.journal, m_ctx.resultsDir)
{
    connect(&m_ctx.queue, &sales::PrintQueue::saleFinished, this, &ExchangeCycle::saleFinished);
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, &ExchangeCycle::salesChanged);
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, [this] { m_results.refresh(); });
    connect(&m_ctx.queue, &sales::PrintQueue::stateChanged, this, [this] {
        // The journal failed under the queue: automatic mode cannot go on.
        if (m_ctx.queue.halted() && m_ctx.chbx_auto())
            stopAutomatic(m_ctx.queue.haltReason());
    });
    connect(&m_intake, &ExchangeIntake::folderChanged, this, [this] {
        // Only while polling: the other steps run on their own delays.
        if (m_ctx.pollTimer.enabled() && m_ctx.chbx_auto())
            emit wakeRequested();
    });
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
    m_pickup.reset();
    m_pickupJournal = nullptr;
    m_intake.forgetIdentities();
    m_ctx.journal.close();
}

// Automatic mode cannot go on without its journal: it is switched off and the cashier told why.
// Never replaced by an empty journal, whose missing sales would be printed again.
SalesJournal *ExchangeCycle::journalOrStop()
{
    try {
        return &journal();
    } catch (const JournalError &e) {
        stopAutomatic(e.message());
        return nullptr;
    }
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
    if (rmkMode()) {
        // The cashier-database branch: the pickup of the next receipt fills it in.
        rmkLoad();
        return;
    }
    m_ctx.ExchangeFileName.clear();
    m_taken = Taken{};
    const bool automatic = m_ctx.chbx_auto();
    if (automatic && (!journalOrStop() || !holdExchangeFolder()))
        return;
    const std::optional<Found> found = automatic ? m_intake.nextFile() : m_intake.firstFile();
    if (found)
        loadFound(*found, automatic);
}

void ExchangeCycle::loadFound(const Found &found, bool automatic)
{
    const QString path = QDir::toNativeSeparators(QDir(m_ctx.e_dir_in()).filePath(found.name));
    if (automatic && found.sale && isFinal(found.sale->state)) {
        // Its sale is over: the file only goes to the archive.
        archiveOwnFile(path, *found.sale);
        return;
    }
    m_ctx.ExchangeFileName = path;
    clearReceipt();
    log(QStringLiteral("Нашли файл,загружаем."));
    m_ctx.pollTimer.setEnabled(false);
    bool loaded = false;
    if (automatic && !found.sale && found.bytes) {
        try {
            loaded = loadExchangeFile(path, std::nullopt, found.bytes);
        } catch (const ConvertError &e) {
            // Nobody is at the screen to read a message: the file goes to the archive as failed,
            // with the reason in the journal, and the next file is taken.
            refuseFile(path, *found.bytes, found.stamp, e.message());
            return;
        }
    } else {
        loaded = loadExchangeFile(path, std::nullopt, found.bytes);
    }
    if (!loaded) {
        if (automatic)
            m_ctx.pollTimer.setEnabled(true);
        return;
    }
    if (automatic && found.sale) {
        // A sale of this file still pending was recorded before a restart: it is queued already
        // (the move step still takes its file to the archive).
        m_taken = Taken{path, found.sale->contentHash, found.sale->id};
        return;
    }
    if (m_ctx.chbx_auto() && found.bytes) {
        if (found.repeat)
            m_ctx.protocols.writelogAlways(QStringLiteral("повторная продажа: ") + found.name);
        if (const qint64 id = recordSale(path, *found.bytes, found.stamp); id != 0)
            m_taken = Taken{path, contentHash(*found.bytes), id};
    }
}

bool ExchangeCycle::loadExchangeFile(const QString &path, const std::optional<QString> &operation,
                                     const std::optional<QByteArray> &given)
{
    receipt::ReceiptForm &form = m_ctx.form;
    // A receipt from a file is never the write-off a database import left behind.
    m_ctx.WriteOffReceipt = false;
    form.setE_numberoper(operation ? *operation : operationNumber(QFileInfo(path).fileName()));

    QString why;
    const std::optional<QByteArray> bytes = given ? given : readWholeFile(path, &why);
    if (!bytes) {
        // Another program still holds the file: the cycle halts until automatic mode is
        // switched on again.
        clearReceipt();
        if (!why.isEmpty())
            log(kLocked + QStringLiteral(": ") + QDir::toNativeSeparators(path) + QStringLiteral(" (") + why +
                QStringLiteral(")"));
        m_ctx.dialogs.showMessage(kLocked);
        return false;
    }

    const QStringList lines = exchangeLines(*bytes, m_ctx.rg1());
    applyExchangeLines(form, m_ctx.dialogs, lines);
    m_ctx.dialogs.processEvents();
    form.requestColumnSizing();
    form.Itogo(receipt::ReceiptForm::RowMessages::Once);

    if (m_ctx.chbx_movefile() || m_ctx.chbx_auto()) {
        log(QStringLiteral("Загрузили."));
        log(QStringLiteral("Активировали таймер удаления файла"));
        m_ctx.moveTimer.setEnabled(true);
    }
    return true;
}

void ExchangeCycle::loadByNumber(const QString &number)
{
    const QString path = QDir::toNativeSeparators(
        QDir(m_ctx.e_dir_in()).filePath(QStringLiteral("obmen_") + number + QStringLiteral(".csv")));
    m_ctx.ExchangeFileName = path;
    log(QStringLiteral("Загружаем ") + path);
    loadExchangeFile(path, number);
}

Sale ExchangeCycle::saleOfForm(const QString &source, const QString &key, const QString &hash,
                               const QString &path) const
{
    Sale s;
    s.source = source;
    s.key = key;
    s.contentHash = hash;
    s.path = path;
    s.receiptType = m_ctx.form.cb_type_check().text();
    s.total = m_ctx.form.e_itogo();
    s.positions = m_ctx.form.vrtgrd1().namedRowCount();
    s.receipt = captureReceipt(m_ctx.form, m_ctx.WriteOffReceipt);
    return s;
}

qint64 ExchangeCycle::recordSale(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp)
{
    SalesJournal *j = journalOrStop();
    if (!j)
        return 0;
    Sale s = saleOfForm(kFileSource, QFileInfo(path).fileName(), contentHash(bytes), path);
    s.fileSize = stamp.size;
    s.fileTimeMs = stamp.timeMs;
    qint64 id = 0;
    try {
        const bool test = m_ctx.chbx_test && m_ctx.chbx_test();
        if (test || m_ctx.form.e_itogo() == QStringLiteral("0")) {
            // Passed without the register: over at once, never queued.
            s.state = SaleState::Test;
            s.reason = test ? QStringLiteral("Тестовый режим: чек не передан в ККМ")
                            : QStringLiteral("ИТОГО = 0: чек не передан в ККМ");
            id = j->add(s);
            emit salesChanged();
        } else {
            id = m_ctx.queue.enqueue(s); // tells of the new sale itself
        }
    } catch (const JournalError &) {
        closeJournal();
        journalOrStop();
        return 0;
    }
    m_intake.remember(s, id);
    m_results.write(id);
    step(CycleStep::SaleRecorded);
    return id;
}

void ExchangeCycle::refuseFile(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp,
                               const QString &reason)
{
    clearReceipt();
    m_ctx.ExchangeFileName.clear();
    const QString why = QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; "));
    m_ctx.protocols.writelogAlways(QStringLiteral("Файл %1 не принят: %2").arg(path, why));
    m_ctx.pollTimer.setEnabled(true); // the files behind it go on
    SalesJournal *j = journalOrStop();
    if (!j)
        return;
    Sale s;
    s.source = kFileSource;
    s.key = QFileInfo(path).fileName();
    s.contentHash = contentHash(bytes);
    s.path = path;
    s.state = SaleState::Failed;
    s.reason = why;
    s.fileSize = stamp.size;
    s.fileTimeMs = stamp.timeMs;
    qint64 id = 0;
    try {
        id = j->add(s);
    } catch (const JournalError &) {
        closeJournal();
        journalOrStop();
        return;
    }
    m_intake.remember(s, id);
    emit salesChanged();
    step(CycleStep::SaleRecorded);
    if (const QString folder = m_ctx.e_dir_archive().trimmed(); !folder.isEmpty()) {
        const QString target = QDir::toNativeSeparators(
            QDir(folder).filePath(failedArchiveName(archiveName(m_ctx.clock.now(), s.key))));
        if (moveIntoArchive(path, target)) {
            try {
                j->setArchivePath(id, target);
            } catch (const JournalError &e) {
                log(e.message());
            }
            m_intake.archived(id);
            step(CycleStep::FileMoved);
        }
    }
    m_results.write(id);
}

void ExchangeCycle::archiveOwnFile(const QString &path, const Sale &sale)
{
    const QString folder = m_ctx.e_dir_archive().trimmed();
    if (folder.isEmpty())
        return;
    QString name = archiveName(m_ctx.clock.now(), sale.key);
    if (sale.state == SaleState::Failed)
        name = failedArchiveName(name);
    const QString target = QDir::toNativeSeparators(QDir(folder).filePath(name));
    if (!moveIntoArchive(path, target))
        return;
    if (SalesJournal *j = m_ctx.journal.openJournal()) {
        try {
            j->setArchivePath(sale.id, target);
        } catch (const JournalError &e) {
            log(e.message());
        }
    }
    m_intake.archived(sale.id);
    log(QStringLiteral("Файл продажи, напечатанной раньше, перенесен в архив: ") + path);
    step(CycleStep::FileMoved);
}

void ExchangeCycle::takenFileChanged(const QString &path)
{
    const qint64 id = m_taken.saleId;
    m_taken = Taken{};
    bool withdrawn = false;
    if (SalesJournal *j = m_ctx.journal.openJournal(); j && id != 0) {
        try {
            const std::optional<Sale> sale = j->sale(id);
            if (sale && sale->state == SaleState::Loaded && sale->attempts == 0) {
                // Never sent: what was read was not the whole file. The file is taken again.
                m_results.forget(id);
                sales::SaleLife(*j, nullptr).withdrawn(id, QStringLiteral("Файл изменился после загрузки: загружается заново"));
                withdrawn = true;
                emit salesChanged();
            }
        } catch (const JournalError &e) {
            log(e.message());
        }
    }
    m_intake.restartSettling(path);
    m_ctx.protocols.writelogAlways(
        withdrawn ? QStringLiteral("Файл %1 изменился после загрузки: чек не печатается, файл будет загружен заново")
                        .arg(path)
                  : QStringLiteral("Файл %1 изменился после печати чека: он будет загружен как новая продажа")
                        .arg(path));
}

bool ExchangeCycle::isPrintedSale(const QString &path)
{
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return false;
    try {
        const std::optional<Sale> s = journal().find(kFileSource, QFileInfo(path).fileName(), contentHash(*bytes));
        return s && s->state == SaleState::Done;
    } catch (const JournalError &) {
        return false;
    }
}

// ---- The cycle

void ExchangeCycle::pollTick()
{
    if (!m_ctx.chbx_auto())
        return;
    if (!journalOrStop())
        return;
    loadNext();
}

void ExchangeCycle::moveTick()
{
    moveTakenFileToArchive();
}

void ExchangeCycle::moveTakenFileToArchive()
{
    m_ctx.moveTimer.setEnabled(false);
    const QString source = m_ctx.ExchangeFileName;
    if (!source.isEmpty() && QFileInfo::exists(source)) {
        const QString folder = m_ctx.e_dir_archive().trimmed();
        if (folder.isEmpty()) {
            // Not to the root of the drive: the file stays, and the journal keeps it from a second
            // print.
            if (!m_emptyArchiveSaid)
                log(QStringLiteral("Папка архива не задана: файлы остаются в папке обмена"));
            m_emptyArchiveSaid = true;
        } else {
            m_emptyArchiveSaid = false;
            // The archive holds exactly what was taken: a file written again since is not moved.
            const bool checked = !m_taken.hash.isEmpty() && m_taken.path == source;
            const std::optional<QByteArray> current = checked ? readWholeFile(source) : std::nullopt;
            if (checked && current && contentHash(*current) != m_taken.hash) {
                takenFileChanged(source);
            } else if (!checked || current) {
                const QString name = (m_ctx.chbx_rmk_atol && m_ctx.chbx_rmk_atol()) ? m_ctx.form.e_numberoper()
                                                                                   : QFileInfo(source).fileName();
                archiveTaken(source, QDir::toNativeSeparators(QDir(folder).filePath(archiveName(m_ctx.clock.now(), name))),
                             checked);
            }
        }
        m_ctx.dialogs.processEvents();
    }
    if (m_ctx.chbx_auto())
        m_ctx.printTimer.setEnabled(true);
    log(QStringLiteral("Попытались перенести файл в архив, идем печатать"));
}

void ExchangeCycle::archiveTaken(const QString &source, const QString &target, bool checked)
{
    if (!moveIntoArchive(source, target))
        return;
    const std::optional<QByteArray> moved = checked ? readWholeFile(target) : std::nullopt;
    if (moved && contentHash(*moved) != m_taken.hash) {
        // Written to while it moved: back into the folder, to be taken whole.
        moveBackFromArchive(target, source);
        takenFileChanged(source);
        return;
    }
    if (SalesJournal *j = m_ctx.journal.openJournal()) {
        try {
            j->setArchivePathOf(kFileSource, source, target);
        } catch (const JournalError &) {
            // The sale itself is safe; only where its file went is not recorded.
        }
    }
    if (m_taken.saleId != 0)
        m_intake.archived(m_taken.saleId);
    else
        m_intake.forgetIdentities();
    step(CycleStep::FileMoved);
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
    if (m_ctx.chbx_auto() && m_ctx.pollTimer.enabled() && !rmkMode())
        pollTick();
}

bool ExchangeCycle::passWithoutRegister(bool automatic)
{
    if (!(m_ctx.chbx_test && m_ctx.chbx_test()) && m_ctx.form.e_itogo() != QStringLiteral("0"))
        return false;
    // The sale was recorded as a test: nothing reaches the register.
    if (automatic) {
        m_ctx.pauseTimer.setEnabled(true);
        clearReceipt();
        m_ctx.dialogs.processEvents();
        log(QStringLiteral("Тест-печать, идем искать и загружать следующий"));
    }
    return true;
}

void ExchangeCycle::printStep()
{
    m_ctx.printTimer.setEnabled(false);
    if (rmkMode()) {
        rmkPrintStep();
        return;
    }
    const bool automatic = m_ctx.chbx_auto();
    if (passWithoutRegister(automatic)) {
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

qint64 ExchangeCycle::screenSale()
{
    // Which sale the receipt on the screen is: its exchange file (by the file's bytes, so that
    // the file left in the folder is not printed again), its cashier-database receipt, or a
    // receipt of the cashier's own.
    std::optional<Sale> sale;
    const QString file = m_ctx.ExchangeFileName;
    if (!file.isEmpty()) {
        if (const std::optional<QByteArray> bytes = readWholeFile(file))
            sale = saleOfForm(kFileSource, QFileInfo(file).fileName(), contentHash(*bytes), file);
    }
    // A sale of the same file or receipt that still waits is that sale: it is not queued twice
    // (its file may be in the archive already).
    if (!file.isEmpty() && !sale) {
        qint64 id = 0;
        for (const Sale &queued : journal().pending()) {
            if (queued.source == kFileSource && queued.path == file)
                id = queued.id;
        }
        if (id != 0)
            return id;
    }
    if (sale) {
        if (const std::optional<Sale> queued = journal().find(kFileSource, sale->key, sale->contentHash);
            queued && sales::isPending(queued->state))
            return queued->id;
    } else if (m_ctx.RmkReceiptLoaded && rmkMode()) {
        if (RmkPickup *p = pickup()) {
            if (const std::optional<qint64> number = cashdb::parseWholeNumber(m_ctx.E_posnum)) {
                const std::optional<Sale> queued = p->saleOf(*number);
                if (queued && sales::isPending(queued->state))
                    return queued->id;
                if (!queued || queued->state == SaleState::Open) {
                    if (const qint64 id = p->recordLoaded(*number, m_ctx.form, m_ctx.WriteOffReceipt, {}); id != 0)
                        return id;
                }
            }
        }
    }
    if (!sale) {
        const QString key = m_ctx.form.e_numberoper().trimmed().isEmpty()
                                ? m_ctx.clock.now().toString(QStringLiteral("HH:mm:ss"))
                                : m_ctx.form.e_numberoper().trimmed();
        sale = saleOfForm(QStringLiteral("manual"), key, QString(), QString());
    }
    return m_ctx.queue.enqueue(*sale);
}

void ExchangeCycle::saleFinished(const Sale &sale)
{
    if (sale.source != kFileSource)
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
    if (rmkMode())
        return rmkIdle();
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
