#include "exchange/filesales.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "exchange/exchangearchive.h"
#include "exchange/exchangefile.h"
#include "exchange/resultfile.h"
#include "exchange/wholefile.h"
#include "printing/printsnothing.h"
#include "receipt/receiptform.h"
#include "sales/printqueue.h"
#include "sales/receiptsnapshot.h"
#include "sales/salelife.h"
#include "sales/salesjournal.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

using sales::JournalError;
using sales::Sale;
using sales::SaleState;
using sales::SalesJournal;

namespace {

const QString kFileSource = QStringLiteral("file");
const QString kLocked = QStringLiteral("Файл заблокирован");

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

} // namespace

FileSales::FileSales(CycleContext &context, ExchangeIntake &intake, ResultFiles &results, Services services,
                     QObject *parent)
    : QObject(parent), m_ctx(context), m_intake(intake), m_results(results), m_services(std::move(services))
{
}

void FileSales::log(const QString &text)
{
    m_ctx.protocols.writelog(text);
}

void FileSales::load(const ExchangeIntake::Found &found, bool automatic)
{
    const QString path = QDir::toNativeSeparators(QDir(m_ctx.e_dir_in()).filePath(found.name));
    if (automatic && found.sale && isFinal(found.sale->state)) {
        // Its sale is over: the file only goes to the archive.
        archiveOwnFile(path, *found.sale);
        return;
    }
    m_ctx.ExchangeFileName = path;
    m_ctx.form.btn_clear_checkClick();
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

bool FileSales::loadExchangeFile(const QString &path, const std::optional<QString> &operation,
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
        m_ctx.form.btn_clear_checkClick();
        if (!why.isEmpty())
            log(kLocked + QStringLiteral(": ") + QDir::toNativeSeparators(path) + QStringLiteral(" (") + why +
                QStringLiteral(")"));
        m_ctx.dialogs.showMessage(kLocked);
        return false;
    }

    const QStringList lines = exchangeLines(*bytes, m_ctx.rg1());
    applyExchangeLines(form, lines);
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

void FileSales::loadByNumber(const QString &number)
{
    const QString path = QDir::toNativeSeparators(
        QDir(m_ctx.e_dir_in()).filePath(QStringLiteral("obmen_") + number + QStringLiteral(".csv")));
    m_ctx.ExchangeFileName = path;
    log(QStringLiteral("Загружаем ") + path);
    loadExchangeFile(path, number);
}

void FileSales::unload(const QString &path, const QString &why)
{
    m_ctx.moveTimer.setEnabled(false);
    m_ctx.ExchangeFileName.clear();
    m_ctx.form.btn_clear_checkClick();
    m_taken = Taken{};
    m_services.holdForJournal(
        QStringLiteral("продажа файла %1 не записана в журнал (%2); файл остается в папке обмена").arg(path, why));
}

Sale FileSales::saleOfForm(const QString &key, const QString &hash, const QString &path) const
{
    return sales::saleOfReceipt(m_ctx.form, m_ctx.WriteOffReceipt, kFileSource, key, hash, path);
}

qint64 FileSales::recordSale(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp)
{
    Sale s = saleOfForm(QFileInfo(path).fileName(), contentHash(bytes), path);
    s.fileSize = stamp.size;
    s.fileTimeMs = stamp.timeMs;
    qint64 id = 0;
    try {
        SalesJournal *j = &m_ctx.journal.journal();
        if (const printing::PrintsNothing nothing = printing::printsNothing(m_ctx.chbx_test && m_ctx.chbx_test(), m_ctx.form)) {
            // Passed without the register: over at once, never queued.
            s.state = SaleState::Test;
            s.reason = nothing.reason();
            id = j->add(s);
            emit salesChanged();
        } else {
            id = m_ctx.queue.enqueue(s); // tells of the new sale itself
        }
    } catch (const JournalError &e) {
        unload(path, e.message());
        return 0;
    }
    m_intake.remember(s, id);
    m_results.write(id);
    m_services.step(CycleStep::SaleRecorded);
    return id;
}

void FileSales::refuseFile(const QString &path, const QByteArray &bytes, const FileSettling::Stamp &stamp,
                               const QString &reason)
{
    m_ctx.form.btn_clear_checkClick();
    m_ctx.ExchangeFileName.clear();
    const QString why = QString(reason).replace(QLatin1Char('\n'), QStringLiteral("; "));
    m_ctx.protocols.writelogAlways(QStringLiteral("Файл %1 не принят: %2").arg(path, why));
    m_ctx.pollTimer.setEnabled(true); // the files behind it go on
    SalesJournal *j = m_services.journalOrHold();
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
    } catch (const JournalError &e) {
        m_services.holdForJournal(QStringLiteral("файл %1 не принят, но отказ не записан в журнал (%2)").arg(path, e.message()));
        return;
    }
    m_intake.remember(s, id);
    emit salesChanged();
    m_services.step(CycleStep::SaleRecorded);
    archiveRefused(*j, id, path, s.key);
    m_results.write(id);
}

// The refused file goes to the archive under a name that says it failed.
void FileSales::archiveRefused(SalesJournal &j, qint64 id, const QString &path, const QString &key)
{
    const QString folder = m_ctx.e_dir_archive().trimmed();
    if (folder.isEmpty())
        return;
    const QString target = QDir::toNativeSeparators(
        QDir(folder).filePath(failedArchiveName(archiveName(m_ctx.clock.now(), key))));
    if (!moveIntoArchive(path, target))
        return;
    try {
        j.setArchivePath(id, target);
    } catch (const JournalError &e) {
        log(e.message());
    }
    m_intake.archived(id);
    m_services.step(CycleStep::FileMoved);
}

void FileSales::archiveOwnFile(const QString &path, const Sale &sale)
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
    m_services.step(CycleStep::FileMoved);
}

void FileSales::takenFileChanged(const QString &path)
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

bool FileSales::isPrintedSale(const QString &path)
{
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> bytes = readWholeFile(path);
    if (!bytes)
        return false;
    try {
        const std::optional<Sale> s = m_ctx.journal.journal().find(kFileSource, QFileInfo(path).fileName(), contentHash(*bytes));
        return s && s->state == SaleState::Done;
    } catch (const JournalError &) {
        return false;
    }
}

void FileSales::archiveTakenFile()
{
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
}

void FileSales::archiveTaken(const QString &source, const QString &target, bool checked)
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
    m_services.step(CycleStep::FileMoved);
}

FileSales::ScreenSale FileSales::screenSale()
{
    ScreenSale found;
    const QString file = m_ctx.ExchangeFileName;
    if (file.isEmpty())
        return found;
    SalesJournal &j = m_ctx.journal.journal();
    const std::optional<QByteArray> bytes = readWholeFile(file);
    if (!bytes) {
        // Gone from the folder (moved to the archive already): a sale of it that still waits is
        // that sale, not queued twice.
        for (const Sale &queued : j.pending()) {
            if (queued.source == kFileSource && queued.path == file)
                found.pendingId = queued.id;
        }
        return found;
    }
    // By the file's bytes, so that the file left in the folder is not printed again.
    Sale sale = saleOfForm(QFileInfo(file).fileName(), contentHash(*bytes), file);
    if (const std::optional<Sale> queued = j.find(kFileSource, sale.key, sale.contentHash);
        queued && sales::isPending(queued->state))
        found.pendingId = queued->id;
    else
        found.newSale = std::move(sale);
    return found;
}

} // namespace zarvel::exchange
