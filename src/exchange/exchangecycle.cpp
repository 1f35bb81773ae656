#include "exchange/exchangecycle.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "exchange/exchangefile.h"
#include "exchange/receiptsnapshot.h"
#include "fiscal/driversession.h"
#include "printing/printresult.h"
#include "printing/receiptprinter.h"
#include "receipt/receiptform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>

namespace zarvel::exchange {

namespace {

const QString kFileSource = QStringLiteral("file");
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

// The state as the cashier reads it on the page "Отпечатано".
QString saleStateCaption(SaleState s)
{
    switch (s) {
    case SaleState::Loaded:
        return QStringLiteral("ждет печати");
    case SaleState::Printing:
        return QStringLiteral("печатается");
    case SaleState::Unknown:
        return QStringLiteral("не известно, напечатан ли");
    case SaleState::Done:
        return QStringLiteral("напечатан");
    case SaleState::Failed:
        return QStringLiteral("НЕ НАПЕЧАТАН");
    case SaleState::Test:
        return QStringLiteral("тест, без ККМ");
    }
    return QString();
}

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

} // namespace

ExchangeCycle::ExchangeCycle(CycleContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context))
{
}

ExchangeCycle::~ExchangeCycle() = default;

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
    const QString path = m_ctx.journalPath ? m_ctx.journalPath() : SalesJournal::defaultPath();
    if (m_journal && m_journal->isOpen() && m_journalOpenPath == path)
        return *m_journal;
    m_pickup.reset();
    m_pickupJournal = nullptr;
    m_journal.reset();
    auto journal = std::make_unique<SalesJournal>(path, m_ctx.clock);
    journal->open();
    m_journal = std::move(journal);
    m_journalOpenPath = path;
    return *m_journal;
}

void ExchangeCycle::closeJournal()
{
    m_pickup.reset();
    m_pickupJournal = nullptr;
    m_journal.reset();
}

// Automatic mode cannot go on without its journal: it is switched off and the cashier told why.
// Never replaced by an empty journal, whose missing sales would be printed again.
SalesJournal *ExchangeCycle::journalOrStop()
{
    try {
        return &journal();
    } catch (const JournalError &e) {
        const QString text = e.message() + QStringLiteral(". Автоматический режим выключен.");
        if (m_ctx.switchAutoOff)
            m_ctx.switchAutoOff();
        m_ctx.Timer_movefile.setEnabled(false);
        m_ctx.Timer_printcheck.setEnabled(false);
        m_ctx.Timer_delay.setEnabled(false);
        log(text);
        m_ctx.dialogs.showMessage(text);
        return nullptr;
    }
}

void ExchangeCycle::clearReceipt()
{
    m_ctx.form.btn_clear_checkClick();
    m_currentSale = 0;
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
        SalesJournal *j = m_journal.get();
        if (j)
            found.sale = j->find(kFileSource, name, contentHash(*found.bytes));
        // A sale that is over stays out of the way: the files behind it are loaded.
        if (found.sale && isFinal(found.sale->state))
            continue;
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
    if (m_ctx.chbx_auto()) {
        if (found->sale && isPending(found->sale->state))
            m_currentSale = found->sale->id; // loaded before a restart; still the same sale
        else if (found->bytes)
            recordSale(path, *found->bytes);
    }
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
    m_currentSale = 0;
    log(QStringLiteral("Загружаем ") + path);
    loadExchangeFile(path, number);
}

void ExchangeCycle::recordSale(const QString &path, const QByteArray &bytes)
{
    SalesJournal *j = journalOrStop();
    if (!j)
        return;
    Sale s;
    s.source = kFileSource;
    s.key = QFileInfo(path).fileName();
    s.contentHash = contentHash(bytes);
    s.path = path;
    s.receiptType = m_ctx.form.cb_type_check().text();
    s.total = m_ctx.form.e_itogo();
    s.positions = namedRows(m_ctx.form);
    s.receipt = captureReceipt(m_ctx.form, m_ctx.WriteOffReceipt);
    try {
        m_currentSale = j->add(s);
    } catch (const JournalError &) {
        closeJournal();
        journalOrStop();
        return;
    }
    emit salesChanged();
    step(CycleStep::SaleRecorded);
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
    if (resumePending())
        return;
    btn_loaddataClick();
}

// A sale of an earlier load still waits for its receipt (the register was off, or the program
// stopped on the way): it is printed from the journal before any new file is loaded.
bool ExchangeCycle::resumePending()
{
    const bool rmk = rmkMode();
    RmkPickup *rmkPickup = nullptr;
    if (rmk && !(rmkPickup = pickup()))
        return true; // the journal or the table cannot be used: nothing is loaded this time
    QList<Sale> pending = m_journal->pending(rmk ? rmkSource() : kFileSource);
    if (rmk) // only the receipts of this database folder, oldest number first
        pending.removeIf([&](const Sale &s) { return !rmkPickup->numberOfKey(s.key); });
    if (pending.isEmpty())
        return false;
    const Sale &s = pending.first();
    bool ok = false;
    m_ctx.form.vrtgrd1().setRowCount(1);
    clearReceipt();
    const bool writeOff = restoreReceipt(m_ctx.form, s.receipt, &ok);
    if (!ok) {
        // Nothing can be printed from it: say so and let the cycle go on.
        m_journal->markFailed(s.id, QStringLiteral("чек в журнале не читается"));
        log(QStringLiteral("Чек не напечатан: ") + s.key + QStringLiteral(" (чек в журнале не читается)"));
        emit salesChanged();
        return false;
    }
    m_ctx.WriteOffReceipt = writeOff;
    m_ctx.RmkReceiptLoaded = false;
    m_currentSale = s.id;
    m_ctx.Timer_loaddata.setEnabled(false);
    log(QStringLiteral("Печатаем отложенный чек из журнала: ") + s.key);
    if (rmk) {
        // A receipt of the cashier database: nothing to move, straight to the print step.
        const qint64 number = rmkPickup->numberOfKey(s.key).value_or(0);
        m_ctx.ExchangeFileName.clear();
        m_ctx.RmkReceiptLoaded = true;
        m_rmkHandled = false;
        m_ctx.E_posnum = QString::number(number);
        m_ctx.e_lastposnum = m_ctx.E_posnum;
        m_ctx.form.setE_numberoper(m_ctx.E_posnum);
        m_ctx.Timer_printcheck.setEnabled(true);
        return true;
    }
    m_ctx.ExchangeFileName = s.path;
    // The file is still in the exchange folder when the move did not happen: move it first.
    const std::optional<QByteArray> bytes = readAllOf(s.path);
    if (s.archivePath.isEmpty() && bytes && contentHash(*bytes) == s.contentHash)
        m_ctx.Timer_movefile.setEnabled(true);
    else
        m_ctx.Timer_printcheck.setEnabled(true);
    return true;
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
            if (QFile::rename(source, target) && m_currentSale != 0 && m_journal) {
                try {
                    m_journal->setArchivePath(m_currentSale, target);
                } catch (const JournalError &) {
                    // The sale itself is safe; only where its file went is not recorded.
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

std::optional<Sale> ExchangeCycle::currentSaleRecord()
{
    if (m_currentSale == 0 || !m_journal)
        return std::nullopt;
    return m_journal->sale(m_currentSale);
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
        const qint64 sale = m_currentSale;
        if (automatic) {
            m_ctx.Timer_delay.setEnabled(true);
            clearReceipt();
            m_ctx.dialogs.processEvents();
            log(QStringLiteral("Тест-печать, идем искать и загружать следующий"));
        } else {
            writearchivefile();
        }
        if (sale != 0 && m_journal) {
            m_journal->markTest(sale);
            if (!automatic)
                m_currentSale = 0;
            emit salesChanged();
        }
        log(QStringLiteral("Тест для ИТОГО=0, выполнен"));
        return;
    }

    if (automatic && m_currentSale == 0 && !m_ctx.ExchangeFileName.isEmpty()) {
        // Loaded by hand and then left to the cycle: it becomes a sale of the journal now.
        const QByteArray receipt = captureReceipt(m_ctx.form, m_ctx.WriteOffReceipt);
        recordSale(m_ctx.ExchangeFileName, receipt);
        if (!m_ctx.chbx_auto())
            return; // the journal could not record it
    }

    if (!connectRegister())
        return;

    if (!automatic) {
        printCurrent(false);
        log(QStringLiteral("Печатаем"));
        writearchivefile();
    } else {
        printAutomatic(true);
    }
    m_ctx.dialogs.processEvents();
    m_ctx.session.disconnect_kkm();
}

// Opens the driver session for the print step. When the register cannot be reached the sale
// stays "loaded" in the journal and is printed from there after the next poll.
bool ExchangeCycle::connectRegister()
{
    log(QStringLiteral("Подключаем ККМ"));
    if (m_ctx.session.driverinitial())
        return true;
    m_ctx.Timer_loaddata.setEnabled(true);
    log(QStringLiteral("ККМ недоступна, повтор загрузки чека"));
    return false;
}

// The automatic print of the sale in the receipt: sales left between sending and knowing are
// settled first; a sale that is over is not printed again, one the register cannot tell of yet
// waits. `clearAfter`: the receipt is cleared once it went to the register.
void ExchangeCycle::printAutomatic(bool clearAfter)
{
    const QList<qint64> settledDone = settleAll();
    const std::optional<Sale> sale = currentSaleRecord();
    if (sale && sale->state == SaleState::Done) {
        log(QStringLiteral("Чек в списке отпечатанных"));
        if (settledDone.contains(sale->id)) {
            // It was printed before the program stopped: the cycle goes on.
            m_ctx.Timer_delay.setEnabled(true);
            clearReceipt();
        }
    } else if (sale && isFinal(sale->state)) {
        // Taken off the queue by the cashier meanwhile: not printed, the cycle goes on.
        log(QStringLiteral("Чек ") + sale->key + QStringLiteral(" снят с печати"));
        m_ctx.Timer_delay.setEnabled(true);
        clearReceipt();
    } else if (sale && needsSettling(sale->state)) {
        // The register cannot say yet whether it made the document: ask again later, never
        // print it a second time on a guess.
        log(QStringLiteral("ККМ не ответила, напечатан ли чек ") + sale->key +
            QStringLiteral(": повторим проверку"));
        m_ctx.Timer_loaddata.setEnabled(true);
    } else {
        printCurrent(true);
        m_ctx.dialogs.processEvents();
        m_ctx.Timer_delay.setEnabled(true);
        if (clearAfter)
            clearReceipt();
        else
            m_currentSale = 0; // the receipt stays on view; its sale is over
        log(QStringLiteral("Печатаем, идем искать и загружать следующий"));
    }
}

void ExchangeCycle::printCurrent(bool automatic)
{
    Q_UNUSED(automatic);
    const QScopedValueRollback printingSale(m_printingSale, m_currentSale);
    const QScopedValueRollback printing(m_printing, true);
    printing::PrintResult result;
    if (m_ctx.WriteOffReceipt) {
        result = m_ctx.printer.printWriteOff();
    } else {
        receipt::ReceiptForm &form = m_ctx.form;
        result = m_ctx.printer.PrintFR(form.cb_type_check().text(), form.e_numberoper(), form.vrtgrd1());
    }
    step(CycleStep::Printed);
    if (m_currentSale != 0) {
        recordOutcome(m_currentSale, result);
        step(CycleStep::OutcomeRecorded);
    }
}

bool ExchangeCycle::beforeOpen(qint64 expectedNumber)
{
    if (m_printingSale == 0)
        return true;
    try {
        journal().markPrinting(m_printingSale, expectedNumber);
        step(CycleStep::IntentRecorded);
        return true;
    } catch (const JournalError &e) {
        log(e.message() + QStringLiteral(": чек не напечатан"));
        return false;
    }
}

void ExchangeCycle::recordOutcome(qint64 id, const printing::PrintResult &result)
{
    SalesJournal *j = m_journal.get();
    if (!j)
        return;
    try {
        switch (result.status) {
        case printing::PrintStatus::Printed:
            j->markDone(id, result.documentNumber, result.fiscalSign);
            break;
        case printing::PrintStatus::Unknown:
            j->markUnknown(id, result.expectedNumber, result.reason);
            log(QStringLiteral("Неизвестно, напечатан ли чек (") + result.reason +
                QStringLiteral("): проверим по ККМ перед следующей печатью"));
            break;
        case printing::PrintStatus::NotPrinted: {
            const QString reason =
                result.reason.isEmpty() ? QStringLiteral("ККМ не напечатала чек") : result.reason;
            const std::optional<Sale> before = j->sale(id);
            if (before && before->source == rmkSource()) {
                // A receipt of the cashier database has no file to hand back to the cashier: it
                // is printed again (paper loaded, register back) before any later receipt, until
                // the cashier takes it off the queue ("Добавить" on the debug page).
                j->markLoaded(id, reason);
                log(QStringLiteral("Чек не напечатан: ") + before->key + QStringLiteral(" (") + reason +
                    QStringLiteral("), повторим"));
                break;
            }
            j->markFailed(id, reason);
            if (const std::optional<Sale> s = j->sale(id)) {
                log(QStringLiteral("Чек не напечатан: ") + s->key + QStringLiteral(" (") + reason +
                    QStringLiteral(")"));
                markFailedFile(*s);
            }
            break;
        }
        }
    } catch (const JournalError &e) {
        log(e.message());
    }
    emit salesChanged();
}

// The archived file of a sale the register did not print gets a name that says so.
void ExchangeCycle::markFailedFile(const Sale &sale)
{
    if (sale.archivePath.isEmpty() || !QFile::exists(sale.archivePath))
        return;
    const QFileInfo info(sale.archivePath);
    const QString target = QDir::toNativeSeparators(info.dir().filePath(failedArchiveName(info.fileName())));
    if (QFile::rename(sale.archivePath, target))
        m_journal->setArchivePath(sale.id, target);
}

QList<qint64> ExchangeCycle::settleAll()
{
    QList<qint64> done;
    fiscal::FiscalDriver *driver = m_ctx.session.driver();
    if (!driver || !m_journal)
        return done;
    const QList<Sale> pending = m_journal->pending();
    for (const Sale &s : pending) {
        if (!needsSettling(s.state))
            continue;
        const printing::PrintResult r = printing::settlePrint(*driver, s.expectedNumber);
        switch (r.status) {
        case printing::PrintStatus::Printed:
            m_journal->markDone(s.id, r.documentNumber, r.fiscalSign);
            log(QStringLiteral("Чек ") + s.key + QStringLiteral(" уже напечатан ККМ (документ ") +
                QString::number(r.documentNumber) + QStringLiteral(")"));
            done.append(s.id);
            break;
        case printing::PrintStatus::NotPrinted:
            m_journal->markLoaded(s.id, r.reason);
            log(QStringLiteral("Чек ") + s.key + QStringLiteral(" не был напечатан ККМ: печатаем его снова"));
            break;
        case printing::PrintStatus::Unknown:
            break;
        }
    }
    if (!done.isEmpty() || !pending.isEmpty())
        emit salesChanged();
    return done;
}

void ExchangeCycle::settleAtStart()
{
    try {
        // A look first, without taking the journal: most starts have nothing to settle.
        bool any = false;
        if (m_journal) {
            for (const Sale &s : m_journal->pending())
                any = any || needsSettling(s.state);
        } else {
            const QString path = m_ctx.journalPath ? m_ctx.journalPath() : SalesJournal::defaultPath();
            if (!QFileInfo::exists(path))
                return;
            SalesJournal look(path, m_ctx.clock);
            look.open(SalesJournal::Access::ReadOnly);
            for (const Sale &s : look.pending())
                any = any || needsSettling(s.state);
        }
        if (!any)
            return;
        journal();
        if (!m_ctx.session.driverinitial())
            return;
        settleAll();
        m_ctx.session.disconnect_kkm();
    } catch (const Error &e) {
        log(e.message());
    }
}

printing::PrintResult ExchangeCycle::btn_print_checkClick()
{
    const qint64 sale = m_currentSale;
    const QScopedValueRollback printingSale(m_printingSale, sale);
    const QScopedValueRollback printing(m_printing, true);
    const printing::PrintResult result = m_ctx.printer.btn_print_checkClick();
    // Only a receipt that went to the register changes the sale (test mode, a total of "0" or a
    // register out of reach leave it waiting).
    if (sale != 0 && m_journal &&
        (result.printed() || result.status == printing::PrintStatus::Unknown || result.expectedNumber != 0)) {
        recordOutcome(sale, result);
        if (result.printed())
            m_currentSale = 0;
    }
    return result;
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
        if (!journal().pending(kFileSource).isEmpty())
            return false;
    } catch (const JournalError &) {
        return true; // automatic mode stopped: nothing will happen
    }
    return !findNextFile(true).has_value();
}

QStringList ExchangeCycle::printedLines(QDate day)
{
    QStringList lines;
    QList<Sale> sales;
    try {
        if (m_journal) {
            sales = m_journal->day(day);
        } else {
            // Only a look: the journal is taken by automatic mode, not by the page.
            const QString path = m_ctx.journalPath ? m_ctx.journalPath() : SalesJournal::defaultPath();
            if (!QFileInfo::exists(path))
                return {};
            SalesJournal look(path, m_ctx.clock);
            look.open(SalesJournal::Access::ReadOnly);
            sales = look.day(day);
        }
    } catch (const JournalError &e) {
        return {e.message()};
    }
    for (const Sale &s : sales) {
        // A receipt of the cashier database by its number (the key holds the folder too).
        const QString what = s.source == rmkSource()
                                 ? QStringLiteral("чек РМК №") + s.key.section(QLatin1Char('#'), -1)
                                 : s.key;
        QString line = s.created.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + what +
                       QStringLiteral("  ") + s.total + QStringLiteral("  ") + saleStateCaption(s.state);
        if (s.state == SaleState::Done)
            line += QStringLiteral(", документ №") + QString::number(s.documentNumber);
        if (!s.reason.isEmpty())
            line += QStringLiteral(" (") + s.reason + QStringLiteral(")");
        lines.append(line);
    }
    return lines;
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
