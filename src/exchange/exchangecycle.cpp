#include "exchange/exchangecycle.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "cashdb/rmkrecords.h"
#include "core/syncfolder.h"
#include "exchange/exchangefile.h"
#include "exchange/resultfile.h"
#include "printing/printresult.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <algorithm>

namespace zarvel::exchange {

namespace {

const QString kFileSource = QStringLiteral("file");
const QString kManualSource = QStringLiteral("manual");
const QString kLocked = QStringLiteral("Файл заблокирован");

// The whole file; nothing, with `why` the reason when given, when it cannot be read.
std::optional<QByteArray> readAllOf(const QString &path, QString *why = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why)
            *why = f.errorString();
        return std::nullopt;
    }
    return bytes;
}

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

} // namespace

QString exchangeFolderLockName()
{
    return QStringLiteral("zarvel-simple.lock");
}

ExchangeCycle::ExchangeCycle(CycleContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context))
{
    connect(&m_ctx.queue, &sales::PrintQueue::saleFinished, this, &ExchangeCycle::saleFinished);
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, &ExchangeCycle::salesChanged);
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, &ExchangeCycle::refreshWaitingResults);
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
    m_identities.clear();
    m_identitiesLoaded = false;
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
    m_ctx.Timer_settle.setEnabled(false);
    releaseExchangeFolder();
    m_ctx.protocols.writelogAlways(text);
    m_ctx.dialogs.showMessage(text);
}

bool ExchangeCycle::holdExchangeFolder()
{
    const QString folder = QDir::cleanPath(m_ctx.e_dir_in().trimmed());
    if (m_folderLock && folder == m_lockedFolder)
        return true;
    releaseExchangeFolder();
    if (m_ctx.e_dir_in().trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return true; // no folder, no files: nothing to share
    auto lock = std::make_unique<QLockFile>(QDir(folder).filePath(exchangeFolderLockName()));
    // Held as long as its owner runs, however long that is; taken over once the owner is gone.
    lock->setStaleLockTime(0);
    const QString shown = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (!lock->tryLock(0)) {
        const QString lockPath = QDir(folder).filePath(exchangeFolderLockName());
        const bool noLockFile = QFileInfo::exists(lockPath) && !QFileInfo(lockPath).isFile();
        if (lock->error() != QLockFile::LockFailedError || noLockFile) {
            // A folder this program may not write in (a share given read-only): it still works
            // there, but cannot tell another copy it does. Said once per folder.
            if (m_lockWarnedFolder != folder)
                m_ctx.protocols.writelogAlways(
                    QStringLiteral("Не удалось создать файл %1 в папке обмена %2: другая копия программы на этой "
                                   "папке не будет замечена")
                        .arg(exchangeFolderLockName(), shown));
            m_lockWarnedFolder = folder;
            return true;
        }
        qint64 pid = 0;
        QString host;
        QString app;
        const QString who = lock->getLockInfo(&pid, &host, &app)
                                ? QStringLiteral("процесс %1 на компьютере %2").arg(pid).arg(host)
                                : QStringLiteral("файл %1").arg(QDir::toNativeSeparators(lockPath));
        stopAutomatic(QStringLiteral("Папку обмена %1 уже обрабатывает другая копия программы, %2").arg(shown, who));
        return false;
    }
    m_folderLock = std::move(lock);
    m_lockedFolder = folder;
    return true;
}

void ExchangeCycle::releaseExchangeFolder()
{
    m_folderLock.reset();
    m_lockedFolder.clear();
}

void ExchangeCycle::clearReceipt()
{
    m_ctx.form.btn_clear_checkClick();
}

// ---- The load

std::optional<ExchangeCycle::Found> ExchangeCycle::findNextFile(bool automatic)
{
    const QDir dir(m_ctx.e_dir_in());
    using Candidate = FolderEntry;
    QList<Candidate> candidates = listEntries(m_ctx.e_dir_in(), QStringLiteral("obmen_"));
    // In the order the files arrived: the oldest first, "obmen_9" before "obmen_10". A heap: most
    // polls take the first file, and the folder may hold thousands.
    const auto later = [](const Candidate &a, const Candidate &b) {
        return arrivesBefore(b.stamp.timeMs, b.name, a.stamp.timeMs, a.name);
    };
    std::make_heap(candidates.begin(), candidates.end(), later);
    if (!automatic) {
        if (candidates.isEmpty())
            return std::nullopt;
        return Found{candidates.first().name, std::nullopt, std::nullopt, candidates.first().stamp, false};
    }

    const qint64 now = m_ctx.clock.now().toMSecsSinceEpoch();
    m_settling.setLimits(m_ctx.settleMs ? m_ctx.settleMs() : 0, m_ctx.settleMaxS ? m_ctx.settleMaxS() : 60);
    QSet<QString> present;
    for (const Candidate &c : candidates)
        present.insert(c.name);
    m_settling.keepOnly(present);
    for (auto it = m_unreadableSaid.begin(); it != m_unreadableSaid.end();)
        it = present.contains(it.key()) ? std::next(it) : m_unreadableSaid.erase(it);

    SalesJournal *j = m_ctx.journal.openJournal();
    const bool archiving = !m_ctx.e_dir_archive().trimmed().isEmpty();
    std::optional<Found> result;
    while (!candidates.isEmpty()) {
        std::pop_heap(candidates.begin(), candidates.end(), later);
        const Candidate c = candidates.takeLast();
        const QString path = dir.filePath(c.name);
        const QString nativePath = QDir::toNativeSeparators(path);
        const FileSettling::Verdict verdict = m_settling.observe(c.name, c.stamp, now);
        if (verdict == FileSettling::Verdict::Overdue)
            m_ctx.protocols.writelogAlways(
                QStringLiteral("Файл %1 все еще записывается (%2 с): ждем, пока он не перестанет меняться")
                    .arg(nativePath)
                    .arg(m_ctx.settleMaxS ? m_ctx.settleMaxS() : 60));
        if (verdict != FileSettling::Verdict::Complete) {
            // A file still being written holds nothing behind it. An empty one that cannot even
            // be opened is told of now: it may never be written.
            if (c.stamp.size == 0 && !m_unreadableSaid.contains(c.name)) {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly)) {
                    m_unreadableSaid.insert(c.name, c.stamp);
                    m_ctx.protocols.writelogAlways(kLocked + QStringLiteral(": ") + nativePath +
                                                   QStringLiteral(" (") + f.errorString() +
                                                   QStringLiteral("), попробуем позже"));
                }
            }
            continue;
        }
        // A file that stays in the folder after its sale is known by its identity, unread.
        if (const std::optional<FileIdentity> own = ownIdentity(c.name, c.stamp)) {
            if (!archiving)
                continue;
            const std::optional<Sale> sale = j ? j->sale(own->saleId) : std::nullopt;
            if (sale && sale->path == nativePath) {
                result = Found{c.name, std::nullopt, sale, c.stamp, false};
                break;
            }
            continue;
        }
        if (heldByWriter(path)) {
            m_settling.restart(c.name, c.stamp, now);
            continue;
        }
        QString why;
        const std::optional<QByteArray> bytes = readAllOf(path, &why);
        if (!bytes) {
            // Skipped with one message and tried again at later polls; the files behind it go on.
            if (!m_unreadableSaid.contains(c.name) || !(m_unreadableSaid.value(c.name) == c.stamp)) {
                m_unreadableSaid.insert(c.name, c.stamp);
                m_ctx.protocols.writelogAlways(kLocked + QStringLiteral(": ") + nativePath + QStringLiteral(" (") +
                                               why + QStringLiteral("), попробуем позже"));
            }
            continue;
        }
        m_unreadableSaid.remove(c.name);
        // Changed while it was read: not complete after all.
        const FileSettling::Stamp after = stampOfFile(path);
        if (!(after == c.stamp) || bytes->size() != c.stamp.size) {
            m_settling.restart(c.name, after, now);
            continue;
        }
        Found found{c.name, bytes, std::nullopt, c.stamp, false};
        if (j) {
            if (std::optional<Sale> sale = j->find(kFileSource, c.name, contentHash(*bytes))) {
                // The sale's own file while it has not gone to the archive (the program stopped
                // before the move, or the move failed): unless it was written again since.
                const bool sameFile = sale->fileSize < 0 || (sale->fileSize == c.stamp.size &&
                                                             sale->fileTimeMs == c.stamp.timeMs);
                if (sale->archivePath.isEmpty() && sameFile) {
                    if (!archiving || sale->path != nativePath)
                        continue;
                    found.sale = std::move(sale);
                } else {
                    found.repeat = true; // the same sale again, a new one
                }
            }
        }
        result = std::move(found);
        break;
    }
    // A file still being written is looked at again as soon as it may have settled.
    if (const std::optional<qint64> next = m_settling.msUntilNextCheck(now); next && !result) {
        if (!m_ctx.Timer_settle.enabled()) {
            m_ctx.Timer_settle.setInterval(int(std::clamp<qint64>(*next, 50, 60000)));
            m_ctx.Timer_settle.setEnabled(true);
        }
    }
    return result;
}

std::optional<FileIdentity> ExchangeCycle::ownIdentity(const QString &name, const FileSettling::Stamp &stamp)
{
    if (!m_identitiesLoaded) {
        SalesJournal *j = m_ctx.journal.openJournal();
        if (!j)
            return std::nullopt;
        m_identities.clear();
        for (const FileIdentity &id : j->fileIdentities(kFileSource))
            m_identities[id.key].append(id);
        m_identitiesLoaded = true;
    }
    const auto it = m_identities.constFind(name);
    if (it == m_identities.constEnd())
        return std::nullopt;
    for (auto id = it->crbegin(); id != it->crend(); ++id) {
        if (id->size == stamp.size && id->timeMs == stamp.timeMs)
            return id->archived ? std::nullopt : std::optional<FileIdentity>(*id);
    }
    return std::nullopt;
}

void ExchangeCycle::rememberIdentity(const Sale &sale, qint64 id)
{
    if (m_identitiesLoaded && sale.fileSize >= 0)
        m_identities[sale.key].append(FileIdentity{id, sale.key, sale.fileSize, sale.fileTimeMs, false});
}

void ExchangeCycle::identityArchived(qint64 saleId)
{
    for (QList<FileIdentity> &list : m_identities) {
        for (FileIdentity &id : list) {
            if (id.saleId == saleId)
                id.archived = true;
        }
    }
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
    m_taken = Taken{};
    const bool automatic = m_ctx.chbx_auto();
    if (automatic && (!journalOrStop() || !holdExchangeFolder()))
        return;
    const std::optional<Found> found = findNextFile(automatic);
    if (!found)
        return;
    const QString path = QDir::toNativeSeparators(QDir(m_ctx.e_dir_in()).filePath(found->name));
    if (automatic && found->sale && isFinal(found->sale->state)) {
        // Its sale is over: the file only goes to the archive.
        archiveOwnFile(path, *found->sale);
        return;
    }
    m_ctx.ExchangeFileName = path;
    clearReceipt();
    log(QStringLiteral("Нашли файл,загружаем."));
    m_ctx.Timer_loaddata.setEnabled(false);
    bool loaded = false;
    if (automatic && !found->sale && found->bytes) {
        try {
            loaded = loadExchangeFile(path, std::nullopt, found->bytes);
        } catch (const ConvertError &e) {
            // Nobody is at the screen to read a message: the file goes to the archive as failed,
            // with the reason in the journal, and the next file is taken.
            refuseFile(path, *found->bytes, found->stamp, e.message());
            return;
        }
    } else {
        loaded = loadExchangeFile(path, std::nullopt, found->bytes);
    }
    if (!loaded) {
        if (automatic)
            m_ctx.Timer_loaddata.setEnabled(true);
        return;
    }
    if (automatic && found->sale) {
        // A sale of this file still pending was recorded before a restart: it is queued already
        // (the move step still takes its file to the archive).
        m_taken = Taken{path, found->sale->contentHash, found->sale->id};
        return;
    }
    if (m_ctx.chbx_auto() && found->bytes) {
        if (found->repeat)
            m_ctx.protocols.writelogAlways(QStringLiteral("повторная продажа: ") + found->name);
        if (const qint64 id = recordSale(path, *found->bytes, found->stamp); id != 0)
            m_taken = Taken{path, contentHash(*found->bytes), id};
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
    const std::optional<QByteArray> bytes = given ? given : readAllOf(path, &why);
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
    rememberIdentity(s, id);
    writeResult(id);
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
    m_ctx.Timer_loaddata.setEnabled(true); // the files behind it go on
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
    rememberIdentity(s, id);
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
            identityArchived(id);
            step(CycleStep::FileMoved);
        }
    }
    writeResult(id);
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
    identityArchived(sale.id);
    log(QStringLiteral("Файл продажи, напечатанной раньше, перенесен в архив: ") + path);
    step(CycleStep::FileMoved);
}

bool ExchangeCycle::moveIntoArchive(const QString &source, const QString &target)
{
    if (!QFile::rename(source, target))
        return false;
    // Both folders changed: the rename survives a power cut.
    syncFolderOf(target);
    syncFolderOf(source);
    return true;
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
                m_resultsWaiting.remove(id);
                j->markFailed(id, QStringLiteral("Файл изменился после загрузки: загружается заново"));
                withdrawn = true;
                emit salesChanged();
            }
        } catch (const JournalError &e) {
            log(e.message());
        }
    }
    m_settling.restart(QFileInfo(path).fileName(), stampOfFile(path), m_ctx.clock.now().toMSecsSinceEpoch());
    m_ctx.protocols.writelogAlways(
        withdrawn ? QStringLiteral("Файл %1 изменился после загрузки: чек не печатается, файл будет загружен заново")
                        .arg(path)
                  : QStringLiteral("Файл %1 изменился после печати чека: он будет загружен как новая продажа")
                        .arg(path));
}

void ExchangeCycle::writeResult(qint64 saleId)
{
    const QString dir = m_ctx.resultsDir ? m_ctx.resultsDir().trimmed() : QString();
    if (dir.isEmpty() || saleId == 0)
        return;
    SalesJournal *j = m_ctx.journal.openJournal();
    if (!j)
        return;
    std::optional<Sale> sale;
    try {
        sale = j->sale(saleId);
    } catch (const JournalError &e) {
        log(e.message());
        return;
    }
    if (!sale || sale->source != kFileSource)
        return;
    QString error;
    if (!writeSaleResult(dir, *sale, &error)) {
        if (error != m_resultErrorSaid)
            m_ctx.protocols.writelogAlways(QStringLiteral("Не удалось записать результат продажи: ") + error);
        m_resultErrorSaid = error;
        return;
    }
    m_resultErrorSaid.clear();
    if (sales::isPending(sale->state))
        m_resultsWaiting.insert(saleId, sale->reason);
    else
        m_resultsWaiting.remove(saleId);
}

void ExchangeCycle::refreshWaitingResults()
{
    if (m_resultsWaiting.isEmpty())
        return;
    SalesJournal *j = m_ctx.journal.openJournal();
    if (!j)
        return;
    const QList<qint64> ids = m_resultsWaiting.keys();
    for (const qint64 id : ids) {
        std::optional<Sale> sale;
        try {
            sale = j->sale(id);
        } catch (const JournalError &) {
            return;
        }
        if (!sale) {
            m_resultsWaiting.remove(id);
            continue;
        }
        if (!sales::isPending(sale->state) || sale->reason != m_resultsWaiting.value(id))
            writeResult(id);
    }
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
            // The archive holds exactly what was taken: a file written again since is not moved.
            const bool checked = !m_taken.hash.isEmpty() && m_taken.path == source;
            const std::optional<QByteArray> current = checked ? readAllOf(source) : std::nullopt;
            if (checked && current && contentHash(*current) != m_taken.hash) {
                takenFileChanged(source);
            } else if (!checked || current) {
                const QString name = (m_ctx.chbx_rmk_atol && m_ctx.chbx_rmk_atol())
                                         ? m_ctx.form.e_numberoper()
                                         : QFileInfo(source).fileName();
                const QString target =
                    QDir::toNativeSeparators(QDir(folder).filePath(archiveName(m_ctx.clock.now(), name)));
                if (moveIntoArchive(source, target)) {
                    const std::optional<QByteArray> moved = checked ? readAllOf(target) : std::nullopt;
                    if (moved && contentHash(*moved) != m_taken.hash) {
                        // Written to while it moved: back into the folder, to be taken whole.
                        if (!QFile::exists(source) && QFile::rename(target, source)) {
                            syncFolderOf(source);
                            syncFolderOf(target);
                        }
                        takenFileChanged(source);
                    } else {
                        if (SalesJournal *j = m_ctx.journal.openJournal()) {
                            try {
                                j->setArchivePathOf(kFileSource, source, target);
                            } catch (const JournalError &) {
                                // The sale itself is safe; only where its file went is not recorded.
                            }
                        }
                        if (m_taken.saleId != 0)
                            identityArchived(m_taken.saleId);
                        else
                            m_identitiesLoaded = false;
                        step(CycleStep::FileMoved);
                    }
                }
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

void ExchangeCycle::Timer_settleTimer()
{
    m_ctx.Timer_settle.setEnabled(false);
    if (m_ctx.chbx_auto() && m_ctx.Timer_loaddata.enabled() && !rmkMode())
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
    if (sale.source == kFileSource)
        writeResult(sale.id);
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
    if (findNextFile(true).has_value())
        return false;
    // A file still being written will be taken once it settles.
    return !m_settling.msUntilNextCheck(m_ctx.clock.now().toMSecsSinceEpoch()).has_value();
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
