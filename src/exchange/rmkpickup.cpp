#include "exchange/rmkpickup.h"

#include "cashdb/chequeindex.h"
#include "cashdb/tranzidentity.h"
#include "core/error.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"
#include "sales/salelife.h"
#include "sales/salesjournal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace zarvel::exchange {

namespace {

const QString kBeforeFirstStart = QStringLiteral("Не печатается: чек сделан до первого запуска");
const QString kRestartPrefix = QStringLiteral("Не печатается: нумерация чеков РМК начата заново с чека ");
const QString kAbandoned = QStringLiteral("Пропущен: чек отменен на РМК");
const QString kNothingToPrint = QStringLiteral("Пропущен: в чеке нет товаров");
const QString kByHand = QStringLiteral("Добавлен в список вручную");
const QString kOpen = QStringLiteral("не закрыт на РМК, ждем");
const QString kPassedOver = QStringLiteral("не закрыт на РМК: пропущен, напечатается после закрытия");
const QString kIdentityPrefix = QStringLiteral("tranz:");

} // namespace

RmkPickup::RmkPickup(SalesJournal &journal, QString dbFolder)
    : m_journal(journal), m_folder(std::move(dbFolder)), m_identityFolder(rmkFolderIdentity(m_folder))
{
    scan();
}

bool RmkPickup::isMark(const QString &reason) const
{
    return reason == kBeforeFirstStart || reason == kByHand || reason.startsWith(kRestartPrefix);
}

void RmkPickup::scan()
{
    m_sales.clear();
    m_stale.clear();
    m_floor = 0;
    m_tableIdentity.clear();
    m_otherSpellings.clear();
    // The folder of each key, as the pickup knows it (the journal may hold it spelled otherwise).
    QHash<QString, QString> identities;
    QList<std::pair<qint64, Sale>> ours;
    for (Sale &s : m_journal.all()) {
        if (s.source != rmkSource())
            continue;
        const qsizetype hash = s.key.lastIndexOf(QLatin1Char('#'));
        if (hash <= 0)
            continue;
        const std::optional<qint64> n = cashdb::parseWholeNumber(s.key.mid(hash + 1));
        if (!n)
            continue;
        const QString folder = s.key.left(hash);
        auto it = identities.find(folder);
        if (it == identities.end())
            it = identities.insert(folder, rmkFolderIdentity(folder));
        if (*it != m_identityFolder)
            continue;
        if (folder != m_identityFolder && !m_otherSpellings.contains(folder))
            m_otherSpellings << folder;
        s.receipt.clear();
        ours.append({*n, std::move(s)});
    }
    // The table's numbers run from its latest start mark.
    qsizetype from = 0;
    for (qsizetype i = 0; i < ours.size(); ++i) {
        const QString &reason = ours.at(i).second.reason;
        if (reason == kBeforeFirstStart || reason.startsWith(kRestartPrefix))
            from = i;
    }
    for (qsizetype i = from; i < ours.size(); ++i)
        remember(ours.at(i).first, ours.at(i).second);
}

void RmkPickup::remember(qint64 number, const Sale &sale)
{
    const auto it = m_sales.constFind(number);
    if (it != m_sales.cend() && it->state == SaleState::Open && it->id != sale.id)
        m_stale << it->id;
    m_sales.insert(number, Entry{sale.id, sale.state, sale.reason, sale.created});
    if (isMark(sale.reason))
        m_floor = std::max(m_floor, number);
    if (sale.contentHash.startsWith(kIdentityPrefix))
        m_tableIdentity = sale.contentHash;
}

void RmkPickup::refresh(qint64 number)
{
    // The print queue and the cashier's actions change states behind the pickup's back.
    const auto it = m_sales.find(number);
    if (it == m_sales.end())
        return;
    if (const std::optional<Sale> s = m_journal.sale(it->id)) {
        it->state = s->state;
        it->reason = s->reason;
    } else {
        m_sales.erase(it);
    }
}

Sale RmkPickup::newSale(qint64 number) const
{
    Sale sale;
    sale.source = rmkSource();
    sale.key = rmkSaleKey(m_folder, number);
    sale.path = cashdb::tranzTablePath(m_folder);
    sale.contentHash = m_readIdentity.isEmpty() ? m_tableIdentity : m_readIdentity;
    return sale;
}

qint64 RmkPickup::recordFinal(qint64 number, const QString &reason)
{
    Sale sale = newSale(number);
    sale.state = isMark(reason) ? SaleState::Test : SaleState::Failed;
    sale.reason = reason;
    sale.id = m_journal.add(sale);
    sale.created = QDateTime::currentDateTime();
    remember(number, sale);
    removeStale();
    return sale.id;
}

qint64 RmkPickup::recordOpen(qint64 number, const QDateTime &now)
{
    Sale sale = newSale(number);
    sale.state = SaleState::Open;
    sale.reason = kOpen;
    sale.id = m_journal.add(sale);
    sale.created = now;
    remember(number, sale);
    return sale.id;
}

void RmkPickup::removeStale()
{
    // The open sale of a receipt taken since: the later sale is the receipt's (a stop before this
    // leaves both, and the next start removes the older one).
    while (!m_stale.isEmpty()) {
        m_journal.remove(m_stale.first());
        m_stale.removeFirst();
    }
}

void RmkPickup::readTable(qint64 *newest, QString *identity)
{
    *newest = cashdb::greatestIndexedCheque(m_folder);
    *identity = cashdb::tranzTableIdentity(m_folder);
    m_readIdentity = *identity;
}

void RmkPickup::checkRestart(qint64 newest, const QString &identity)
{
    m_restart.reset();
    if (m_sales.isEmpty())
        return;
    const qint64 last = lastNumber();
    const bool changed = !identity.isEmpty() && !m_tableIdentity.isEmpty() && identity != m_tableIdentity;
    if (newest >= last && !changed)
        return;
    Restart r;
    r.last = last;
    r.newest = newest;
    r.identityChanged = changed;
    if (newest < last) {
        const QList<qint64> all = cashdb::chequeNumbersAfter(m_folder, 0);
        r.proposed = all.isEmpty() ? 1 : all.first();
    } else {
        r.proposed = last + 1;
    }
    m_restart = r;
}

QList<qint64> RmkPickup::toTake(const QList<qint64> &tableNumbers) const
{
    QList<qint64> out;
    for (const qint64 n : tableNumbers) {
        if (n > m_floor && !m_sales.contains(n))
            out << n;
    }
    return out;
}

RmkPickup::Start RmkPickup::start()
{
    Start s;
    qint64 newest = 0;
    QString identity;
    readTable(&newest, &identity);
    if (m_sales.isEmpty()) {
        // The first start ever for the folder: receipts made before it are not printed.
        recordFinal(newest, kBeforeFirstStart);
        s.firstStart = true;
        return s;
    }
    removeStale();
    checkRestart(newest, identity);
    if (!m_restart)
        s.behind = int(toTake(cashdb::chequeNumbersAfter(m_folder, m_floor)).size());
    return s;
}

void RmkPickup::restartFrom(qint64 number)
{
    qint64 newest = 0;
    QString identity;
    readTable(&newest, &identity);
    if (number < 1 || number > newest + 1)
        throw Error(QStringLiteral("Начать можно с чека от 1 до %1 (последний чек в БД РМК - %2)")
                        .arg(newest + 1)
                        .arg(newest));
    Sale sale = newSale(number - 1);
    sale.contentHash = identity;
    sale.state = SaleState::Test;
    sale.reason = kRestartPrefix + QString::number(number);
    m_journal.add(sale);
    scan();
    checkRestart(newest, identity);
}

RmkPickup::Poll RmkPickup::take(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                qint64 number, const QDateTime &now, bool *stillOpen)
{
    Poll p;
    p.number = number;
    *stillOpen = false;
    p.load = loadRmkReceipt(receipt, protocols, dialogs, m_folder, QString::number(number),
                            cashdb::ImportFlavor::Pickup);
    const cashdb::RmkImport &im = p.load.import;
    if (!p.load.error.isEmpty()) {
        p.result = PollResult::Failed;
        return p;
    }
    if (im.state == cashdb::ReceiptState::Open || im.state == cashdb::ReceiptState::Absent) {
        // Still being written at the workstation: the positions of an earlier closed receipt
        // with the number wait with it.
        receipt.btn_clear_checkClick();
        p.load.loaded = false;
        p.result = PollResult::Waiting;
        *stillOpen = true;
        const auto it = m_sales.constFind(number);
        if (it == m_sales.cend() || it->state != SaleState::Open)
            recordOpen(number, now);
        return p;
    }
    if (!p.load.loaded) {
        recordFinal(number, im.state == cashdb::ReceiptState::Abandoned ? kAbandoned : kNothingToPrint);
        p.result = PollResult::Skipped;
        return p;
    }
    p.saleId = recordLoaded(number, receipt, p.load.writeOff, im.sg2);
    p.result = PollResult::Loaded;
    return p;
}

RmkPickup::Poll RmkPickup::poll(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                const PollOptions &options)
{
    Poll p;
    receipt.btn_clear_checkClick();
    QList<qint64> candidates;
    QString identity;
    try {
        readTable(&p.newest, &identity);
        candidates = toTake(cashdb::chequeNumbersAfter(m_folder, m_floor));
    } catch (const JournalError &) {
        throw;
    } catch (const Error &e) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        p.result = PollResult::Failed;
        p.load.error = e.message();
        return p;
    }
    if (options.newestFound)
        options.newestFound(p.newest);
    p.behind = int(candidates.size());
    try {
        checkRestart(p.newest, identity);
    } catch (const Error &e) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        p.result = PollResult::Failed;
        p.load.error = e.message();
        return p;
    }
    if (m_restart) {
        p.result = PollResult::Restarted;
        return p;
    }
    const auto finish = [&p](Poll t) {
        t.newest = p.newest;
        t.behind = p.behind;
        t.passedOver = p.passedOver;
        return t;
    };
    if (options.testNumber)
        return finish(takeTestNumber(receipt, protocols, dialogs, *options.testNumber, options.now));
    if (std::optional<Poll> t = takeOpen(receipt, protocols, dialogs, options, &p.passedOver))
        return finish(*t);
    if (candidates.isEmpty())
        return p;
    bool stillOpen = false;
    return finish(take(receipt, protocols, dialogs, candidates.first(), options.now, &stillOpen));
}

// The test override: this receipt only; the numbers below it are still taken later.
RmkPickup::Poll RmkPickup::takeTestNumber(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                          qint64 number, const QDateTime &now)
{
    const auto it = m_sales.constFind(number);
    if (it != m_sales.cend() && it->state != SaleState::Open) {
        Poll t;
        t.number = number;
        t.load = loadRmkReceipt(receipt, protocols, dialogs, m_folder, QString::number(number),
                                cashdb::ImportFlavor::Pickup);
        t.result = t.load.error.isEmpty() ? PollResult::AlreadyHandled : PollResult::Failed;
        return t;
    }
    bool stillOpen = false;
    return take(receipt, protocols, dialogs, number, now, &stillOpen);
}

// Receipts open at the workstation first: one closed since is taken now; one still open holds the
// later ones until it has been open for the wait, then it is passed over (added to `passedOver`).
std::optional<RmkPickup::Poll> RmkPickup::takeOpen(receipt::ReceiptForm &receipt, Protocols &protocols,
                                                   Dialogs &dialogs, const PollOptions &options,
                                                   QList<std::pair<qint64, qint64>> *passedOver)
{
    QList<qint64> open;
    for (auto it = m_sales.cbegin(); it != m_sales.cend(); ++it) {
        if (it->state == SaleState::Open)
            open << it.key();
    }
    for (const qint64 number : std::as_const(open)) {
        refresh(number);
        if (!m_sales.contains(number) || m_sales.value(number).state != SaleState::Open)
            continue; // taken off the queue or marked meanwhile
        const Entry entry = m_sales.value(number);
        bool stillOpen = false;
        Poll t = take(receipt, protocols, dialogs, number, options.now, &stillOpen);
        if (!stillOpen)
            return t;
        // How long it has been open: since its sale was recorded (the wall clock, which also counts
        // across restarts) or since this run first saw it open (the monotonic clock, which a
        // clock set back cannot stretch), whichever is longer.
        if (!m_seenOpenMs.contains(number))
            m_seenOpenMs.insert(number, options.monotonicMs);
        const qint64 firstSeenMs = m_seenOpenMs.value(number);
        const qint64 seconds = std::max(entry.created.secsTo(options.now), (options.monotonicMs - firstSeenMs) / 1000);
        if (seconds < options.openWaitMin * 60)
            return t;
        if (entry.reason != kPassedOver) {
            sales::SaleLife(m_journal, nullptr).passedOver(entry.id, kPassedOver);
            m_sales[number].reason = kPassedOver;
            passedOver->append({number, seconds / 60});
        }
    }
    return std::nullopt;
}

RmkPickup::Poll RmkPickup::loadNewest(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                      std::optional<qint64> testNumber,
                                      const std::function<void(qint64)> &newestFound)
{
    Poll p;
    receipt.btn_clear_checkClick();
    try {
        p.newest = cashdb::greatestIndexedCheque(m_folder);
    } catch (const Error &e) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        p.result = PollResult::Failed;
        p.load.error = e.message();
        return p;
    }
    if (newestFound)
        newestFound(p.newest);
    p.number = testNumber ? *testNumber : p.newest;
    const auto it = m_sales.constFind(p.number);
    const bool handled = (it != m_sales.cend() && it->state != SaleState::Open) || p.number <= m_floor;
    if (p.number <= 0 || (!testNumber && handled))
        return p; // nothing new: the Part's quiet end
    p.load = loadRmkReceipt(receipt, protocols, dialogs, m_folder, QString::number(p.number),
                            cashdb::ImportFlavor::Pickup);
    const cashdb::RmkImport &im = p.load.import;
    if (!p.load.error.isEmpty()) {
        p.result = PollResult::Failed;
    } else if (im.state == cashdb::ReceiptState::Open || im.state == cashdb::ReceiptState::Absent) {
        receipt.btn_clear_checkClick();
        p.load.loaded = false;
        p.result = PollResult::Waiting;
    } else if (!p.load.loaded) {
        p.result = PollResult::Skipped;
    } else {
        p.result = handled ? PollResult::AlreadyHandled : PollResult::Loaded;
    }
    return p;
}

qint64 RmkPickup::recordLoaded(qint64 number, const receipt::ReceiptForm &receipt, bool writeOff,
                               const QList<QStringList> &records)
{
    Q_UNUSED(records);
    refresh(number);
    const auto it = m_sales.constFind(number);
    if (it != m_sales.cend() && it->state != SaleState::Open)
        return 0;
    Sale sale = newSale(number);
    sale.receiptType = receipt.cb_type_check().text();
    sale.total = sales::withSeparator(receipt.e_itogo(), QLatin1Char('.'));
    sale.positions = receipt.vrtgrd1().dataRowCount();
    sale.receipt = captureReceipt(receipt, writeOff);
    sale.state = SaleState::Loaded;
    sale.id = m_journal.add(sale);
    remember(number, sale);
    removeStale();
    return sale.id;
}

bool RmkPickup::markHandled(qint64 number)
{
    refresh(number);
    const auto it = m_sales.find(number);
    if (it != m_sales.end()) {
        // A receipt waiting for its print, or still open at the workstation, is taken off.
        if (it->state != SaleState::Loaded && it->state != SaleState::Open)
            return false;
        sales::SaleLife(m_journal, nullptr).passedWithoutRegister(it->id);
        it->state = SaleState::Test;
        return true;
    }
    recordFinal(number, kByHand);
    return true;
}

QString RmkPickup::whyNotForget(qint64 number)
{
    refresh(number);
    const QString n = QStringLiteral("Чек ") + QString::number(number);
    const auto it = m_sales.constFind(number);
    if (it == m_sales.cend())
        return n + QStringLiteral(" не в списке");
    switch (it->state) {
    case SaleState::Done:
        return n + QStringLiteral(" напечатан: из списка не удаляется");
    case SaleState::Printing:
    case SaleState::Unknown:
    case SaleState::Held:
        return n + QStringLiteral(" печатается: из списка не удаляется");
    case SaleState::Test:
        return n + QStringLiteral(" отмечен без печати (") + it->reason + QStringLiteral("): из списка не удаляется");
    case SaleState::Loaded:
    case SaleState::Failed:
    case SaleState::Open:
        break;
    }
    if (number <= m_floor)
        return n + QStringLiteral(" не выше отметки ") + QString::number(m_floor) +
               QStringLiteral(": снова не печатается, из списка не удаляется");
    return QString();
}

bool RmkPickup::forget(qint64 number)
{
    if (!whyNotForget(number).isEmpty())
        return false;
    m_journal.remove(m_sales.value(number).id);
    m_sales.remove(number);
    return true;
}

std::optional<qint64> RmkPickup::numberOfSale(const Sale &sale) const
{
    if (sale.source != rmkSource())
        return std::nullopt;
    const std::optional<qint64> n = cashdb::parseWholeNumber(sale.key.section(QLatin1Char('#'), -1));
    if (!n || m_sales.value(*n).id != sale.id)
        return std::nullopt;
    return n;
}

std::optional<Sale> RmkPickup::saleOf(qint64 number) const
{
    const auto it = m_sales.constFind(number);
    if (it == m_sales.cend())
        return std::nullopt;
    return m_journal.sale(it->id);
}

} // namespace zarvel::exchange
