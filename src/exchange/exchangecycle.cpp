#include "exchange/exchangecycle.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "cashdb/rmkrecords.h"
#include "exchange/exchangefile.h"
#include "exchange/syncfolder.h"
#include "printing/printresult.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>

namespace zarvel::exchange {

namespace {

const QString kFileSource = QStringLiteral("file");
const QString kManualSource = QStringLiteral("manual");
const QString kLocked = QStringLiteral("Файл заблокирован");

int namedRows(const receipt::ReceiptForm &form)
{
    int n = 0;
    const receipt::ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        if (!grid.cell(i, receipt::ColName).trimmed().isEmpty())
            ++n;
    }
    return n;
}

std::optional<QByteArray> readAllOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

} // namespace

ExchangeCycle::ExchangeCycle(CycleContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context))
{
    connect(&m_ctx.queue, &sales::PrintQueue::saleFinished, this, &ExchangeCycle::saleFinished);
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, &ExchangeCycle::salesChanged);
    connect(&m_ctx.queue, &sales::PrintQueue::stateChanged, this, [this] {
        // The journal failed under the queue: automatic mode cannot go on.
        if (m_ctx.queue.halted() && m_ctx.chbx_auto())
            stopAutomatic(m_ctx.queue.haltReason());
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
    m_ctx.Timer_movefile.setEnabled(false);
    m_ctx.Timer_printcheck.setEnabled(false);
    m_ctx.Timer_delay.setEnabled(false);
    log(text);
    m_ctx.dialogs.showMessage(text);
}

void ExchangeCycle::clearReceipt()
{
    m_ctx.form.btn_clear_checkClick();
}

// ---- The load

std::optional<ExchangeCycle::Found> ExchangeCycle::findNextFile(bool automatic)
{
    const QDir dir(m_ctx.e_dir_in());
    const QStringList names =
        dir.entryList({exchangePattern()}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        Found found{name, std::nullopt, std::nullopt};
        if (!automatic)
            return found;
        found.bytes = readAllOf(dir.filePath(name));
        if (!found.bytes)
            return found; // the load says "Файл заблокирован"
        SalesJournal *j = m_ctx.journal.openJournal();
        if (j)
            found.sale = j->find(kFileSource, name, contentHash(*found.bytes));
        // A sale that is over stays out of the way: the files behind it are loaded. Its file is
        // still moved to the archive when the program stopped before the move.
        if (found.sale && isFinal(found.sale->state)) {
            if (found.sale->archivePath.isEmpty() && !m_ctx.e_dir_archive().trimmed().isEmpty() &&
                found.sale->path == QDir::toNativeSeparators(dir.filePath(name)))
                return found;
            continue;
        }
        return found;
    }
    return std::nullopt;
}

void ExchangeCycle::btn_loaddataClick()
{
    receipt::ReceiptForm &form = m_ctx.form;
    form.vrtgrd1().setRowCount(1);
    clearReceipt();
    m_ctx.WriteOffReceipt = false;
    m_ctx.RmkReceiptLoaded = false;
    if (rmkMode()) {
        // The cashier-database branch: the pickup of the next receipt fills it in.
        rmkLoad();
        return;
    }
    m_ctx.ExchangeFileName.clear();
    const bool automatic = m_ctx.chbx_auto();
    if (automatic && !journalOrStop())
        return;
    const std::optional<Found> found = findNextFile(automatic);
    if (!found)
        return;
    const QString path = QDir::toNativeSeparators(QDir(m_ctx.e_dir_in()).filePath(found->name));
    m_ctx.ExchangeFileName = path;
    clearReceipt();
    log(QStringLiteral("Нашли файл,загружаем."));
    m_ctx.Timer_loaddata.setEnabled(false);
    if (!loadExchangeFile(path, std::nullopt, found->bytes))
        return;
    // A sale of this file still pending was recorded before a restart: it is queued already
    // (the move step still takes its file to the archive).
    if (m_ctx.chbx_auto() && !found->sale && found->bytes)
        recordSale(path, *found->bytes);
}

bool ExchangeCycle::loadExchangeFile(const QString &path, const std::optional<QString> &operation,
                                     const std::optional<QByteArray> &given)
{
    receipt::ReceiptForm &form = m_ctx.form;
    form.setE_numberoper(operation ? *operation : operationNumber(QFileInfo(path).fileName()));

    std::optional<QByteArray> bytes = given;
    QString why;
    if (!bytes) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            why = f.errorString();
        } else {
            bytes = f.readAll();
            if (f.error() != QFileDevice::NoError) {
                why = f.errorString();
                bytes.reset();
            }
        }
    }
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
        m_ctx.Timer_movefile.setEnabled(true);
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
    s.positions = namedRows(m_ctx.form);
    s.receipt = captureReceipt(m_ctx.form, m_ctx.WriteOffReceipt);
    return s;
}

bool ExchangeCycle::recordSale(const QString &path, const QByteArray &bytes)
{
    SalesJournal *j = journalOrStop();
    if (!j)
        return false;
    Sale s = saleOfForm(kFileSource, QFileInfo(path).fileName(), contentHash(bytes), path);
    try {
        if ((m_ctx.chbx_test && m_ctx.chbx_test()) || m_ctx.form.e_itogo() == QStringLiteral("0")) {
            // Passed without the register: over at once, never queued.
            s.state = SaleState::Test;
            j->add(s);
            emit salesChanged();
        } else {
            m_ctx.queue.enqueue(s); // tells of the new sale itself
        }
    } catch (const JournalError &) {
        closeJournal();
        journalOrStop();
        return false;
    }
    step(CycleStep::SaleRecorded);
    return true;
}

bool ExchangeCycle::CheckFileName(const QString &name)
{
    if (name.isEmpty())
        return false;
    const std::optional<QByteArray> bytes = readAllOf(name);
    if (!bytes)
        return false;
    try {
        const std::optional<Sale> s =
            journal().find(kFileSource, QFileInfo(name).fileName(), contentHash(*bytes));
        return s && s->state == SaleState::Done;
    } catch (const JournalError &) {
        return false;
    }
}

// ---- The cycle

void ExchangeCycle::Timer_loaddataTimer()
{
    if (!m_ctx.chbx_auto())
        return;
    if (!journalOrStop())
        return;
    btn_loaddataClick();
}

void ExchangeCycle::Timer_movefileTimer()
{
    btn_delClick();
}

void ExchangeCycle::btn_delClick()
{
    m_ctx.Timer_movefile.setEnabled(false);
    const QString source = m_ctx.ExchangeFileName;
    if (!source.isEmpty() && QFile::exists(source)) {
        const QString folder = m_ctx.e_dir_archive().trimmed();
        if (folder.isEmpty()) {
            // Not to the root of the drive: the file stays, and the journal keeps it from a second
            // print.
            if (!m_emptyArchiveSaid)
                log(QStringLiteral("Папка архива не задана: файлы остаются в папке обмена"));
            m_emptyArchiveSaid = true;
        } else {
            m_emptyArchiveSaid = false;
            const QString name = (m_ctx.chbx_rmk_atol && m_ctx.chbx_rmk_atol())
                                     ? m_ctx.form.e_numberoper()
                                     : QFileInfo(source).fileName();
            const QString target =
                QDir::toNativeSeparators(QDir(folder).filePath(archiveName(m_ctx.clock.now(), name)));
            if (QFile::rename(source, target)) {
                syncFolderOf(target);
                if (SalesJournal *j = m_ctx.journal.openJournal()) {
                    try {
                        j->setArchivePathOf(kFileSource, source, target);
                    } catch (const JournalError &) {
                        // The sale itself is safe; only where its file went is not recorded.
                    }
                }
                step(CycleStep::FileMoved);
            }
        }
        m_ctx.dialogs.processEvents();
    }
    if (m_ctx.chbx_auto())
        m_ctx.Timer_printcheck.setEnabled(true);
    log(QStringLiteral("Попытались перенести файл в архив, идем печатать"));
}

void ExchangeCycle::Timer_printcheckTimer()
{
    m_ctx.Timer_printcheck.setEnabled(false);
    m_ctx.dialogs.processEvents();
    log(QStringLiteral("Приступаем к печати 1"));
    check_print();
    m_ctx.dialogs.processEvents();
}

void ExchangeCycle::Timer_delayTimer()
{
    m_ctx.Timer_delay.setEnabled(false);
    log(QStringLiteral("Приступаем к поиску следующего"));
    m_ctx.Timer_loaddata.setEnabled(true);
    // No waiting for the poll: with the folder watched, a file that is already there is looked for
    // at once (the watcher only tells of files that appear later). The poll stays the fallback.
    if (m_watcher)
        Timer_loaddataTimer();
}

void ExchangeCycle::check_print()
{
    m_ctx.Timer_printcheck.setEnabled(false);
    if (rmkMode()) {
        rmkPrintStep();
        return;
    }
    const bool automatic = m_ctx.chbx_auto();
    if ((m_ctx.chbx_test && m_ctx.chbx_test()) || m_ctx.form.e_itogo() == QStringLiteral("0")) {
        // The sale of the file was recorded as a test: nothing reaches the register.
        if (automatic) {
            m_ctx.Timer_delay.setEnabled(true);
            clearReceipt();
            m_ctx.dialogs.processEvents();
            log(QStringLiteral("Тест-печать, идем искать и загружать следующий"));
        } else {
            writearchivefile();
        }
        log(QStringLiteral("Тест для ИТОГО=0, выполнен"));
        return;
    }
    if (!automatic) {
        // Loaded by hand with "переносить файл": the cashier's print of the receipt on the screen.
        printOnScreen();
        log(QStringLiteral("Печатаем"));
        writearchivefile();
        return;
    }
    printAutomatic();
}

// The print step: the queue prints every sale that waits (this one among them, in its turn);
// the cycle goes on after the pause whatever the register said.
void ExchangeCycle::printAutomatic()
{
    m_ctx.queue.request();
    m_ctx.dialogs.processEvents();
    m_ctx.Timer_delay.setEnabled(true);
    clearReceipt();
    if (m_ctx.queue.waiting()) {
        if (m_ctx.queue.waitingForConnection())
            log(QStringLiteral("ККМ недоступна, повтор загрузки чека"));
        log(m_ctx.queue.waitText());
    }
    log(QStringLiteral("Печатаем, идем искать и загружать следующий"));
}

printing::PrintResult ExchangeCycle::resultOf(qint64 id)
{
    printing::PrintResult r;
    std::optional<Sale> s;
    try {
        s = journal().sale(id);
    } catch (const JournalError &e) {
        return printing::notPrintedResult(e.message());
    }
    if (!s)
        return printing::notPrintedResult(QStringLiteral("продажи нет в журнале"));
    r.reason = s->reason;
    r.expectedNumber = s->expectedNumber;
    r.saleId = id;
    switch (s->state) {
    case SaleState::Done:
        r = printing::printedResult(s->documentNumber, s->fiscalSign);
        r.saleId = id;
        return r;
    case SaleState::Failed:
    case SaleState::Test:
        r.status = printing::PrintStatus::NotPrinted;
        break;
    case SaleState::Unknown:
    case SaleState::Printing:
        r.status = printing::PrintStatus::Unknown;
        break;
    case SaleState::Open:
    case SaleState::Loaded:
        r.status = printing::PrintStatus::Waiting;
        if (r.reason.isEmpty())
            r.reason = m_ctx.queue.waitText();
        break;
    }
    return r;
}

printing::PrintResult ExchangeCycle::printOnScreen()
{
    // Which sale the receipt on the screen is: its exchange file (by the file's bytes, so that
    // the file left in the folder is not printed again), its cashier-database receipt, or a
    // receipt of the cashier's own.
    std::optional<Sale> sale;
    const QString file = m_ctx.ExchangeFileName;
    if (!file.isEmpty()) {
        if (const std::optional<QByteArray> bytes = readAllOf(file))
            sale = saleOfForm(kFileSource, QFileInfo(file).fileName(), contentHash(*bytes), file);
    }
    qint64 id = 0;
    try {
        // A sale of the same file or receipt that still waits is that sale: it is not queued twice
        // (its file may be in the archive already).
        if (!file.isEmpty() && !sale) {
            for (const Sale &queued : journal().pending()) {
                if (queued.source == kFileSource && queued.path == file)
                    id = queued.id;
            }
        }
        if (sale) {
            if (const std::optional<Sale> queued = journal().find(kFileSource, sale->key, sale->contentHash);
                queued && sales::isPending(queued->state))
                id = queued->id;
        } else if (m_ctx.RmkReceiptLoaded && rmkMode()) {
            if (RmkPickup *p = pickup()) {
                if (const std::optional<qint64> number = cashdb::parseWholeNumber(m_ctx.E_posnum)) {
                    const std::optional<Sale> queued = p->saleOf(*number);
                    if (queued && sales::isPending(queued->state))
                        id = queued->id;
                    else if (!queued || queued->state == SaleState::Open)
                        id = p->recordLoaded(*number, m_ctx.form, m_ctx.WriteOffReceipt, {});
                }
            }
        }
        if (id == 0) {
            if (!sale) {
                const QString key = m_ctx.form.e_numberoper().trimmed().isEmpty()
                                        ? m_ctx.clock.now().toString(QStringLiteral("HH:mm:ss"))
                                        : m_ctx.form.e_numberoper().trimmed();
                sale = saleOfForm(kManualSource, key, QString(), QString());
            }
            id = m_ctx.queue.enqueue(*sale);
        }
    } catch (const Error &e) {
        const QString text = QStringLiteral("Чек не отправлен в ККМ: ") + e.message();
        m_ctx.protocols.writelogAlways(text);
        m_ctx.dialogs.showMessage(text);
        return printing::notPrintedResult(text);
    }
    m_ctx.queue.clearHalt();
    m_ctx.queue.run(sales::PrintQueue::Attended::Yes);
    printing::PrintResult r = resultOf(id);
    if (r.status == printing::PrintStatus::Waiting) {
        const QString text = m_ctx.queue.waitText().isEmpty() ? QStringLiteral("Чек ждет печати") : m_ctx.queue.waitText();
        if (m_ctx.queue.waitingForConnection())
            log(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер "));
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек поставлен в очередь: ") + text);
    }
    return r;
}

void ExchangeCycle::saleFinished(const Sale &sale)
{
    if (sale.source == kFileSource && sale.state == SaleState::Failed)
        markFailedFile(sale);
}

// The archived file of a sale the register did not print gets a name that says so.
void ExchangeCycle::markFailedFile(const Sale &sale)
{
    if (sale.archivePath.isEmpty() || !QFile::exists(sale.archivePath))
        return;
    const QFileInfo info(sale.archivePath);
    if (info.fileName().contains(QStringLiteral("_ОШИБКА")))
        return;
    const QString target = QDir::toNativeSeparators(info.dir().filePath(failedArchiveName(info.fileName())));
    if (QFile::rename(sale.archivePath, target)) {
        syncFolderOf(target);
        try {
            journal().setArchivePath(sale.id, target);
        } catch (const JournalError &e) {
            log(e.message());
        }
    }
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

void ExchangeCycle::writearchivefile()
{
    const QString folder = m_ctx.e_dir_archive().trimmed();
    if (folder.isEmpty())
        return;
    const QString path = QDir(folder).filePath(archiveCopyName(m_ctx.clock.now()));
    QSaveFile file(path);
    const QByteArray bytes = archiveCopy(m_ctx.form);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    log(QStringLiteral("Записали файл в архив"));
}

bool ExchangeCycle::idle()
{
    if (m_ctx.Timer_movefile.enabled() || m_ctx.Timer_printcheck.enabled() || m_ctx.Timer_delay.enabled())
        return false;
    if (rmkMode())
        return rmkIdle();
    try {
        if (journal().firstPending())
            return false;
    } catch (const JournalError &) {
        return true; // automatic mode stopped: nothing will happen
    }
    return !findNextFile(true).has_value();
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

// ---- The watcher

void ExchangeCycle::setWatching(bool on)
{
    if (!on) {
        m_watcher.reset();
        m_watchedFolder.clear();
        return;
    }
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
            watchFolder();
            // Only while polling: the other steps run on their own delays.
            if (m_ctx.Timer_loaddata.enabled() && m_ctx.chbx_auto())
                emit wakeRequested();
        });
    }
    watchFolder();
}

void ExchangeCycle::watchFolder()
{
    if (!m_watcher)
        return;
    const QString folder = m_ctx.e_dir_in();
    if (folder == m_watchedFolder)
        return;
    if (!m_watchedFolder.isEmpty())
        m_watcher->removePath(m_watchedFolder);
    m_watchedFolder.clear();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && m_watcher->addPath(folder))
        m_watchedFolder = folder;
}

} // namespace zarvel::exchange
