#include "exchange/rmkpickup.h"

#include "cashdb/chequeindex.h"
#include "core/error.h"
#include "core/protocols.h"
#include "sales/receiptsnapshot.h"
#include "sales/salesjournal.h"
#include "receipt/receiptform.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zarvel::exchange {

namespace {

QString folderKey(const QString &dbFolder)
{
    return QDir::cleanPath(QFileInfo(dbFolder).absoluteFilePath()) + QLatin1Char('#');
}

const QString kBeforeFirstStart = QStringLiteral("Не печатается: чек сделан до первого запуска");
const QString kAbandoned = QStringLiteral("Пропущен: чек отменен на РМК");
const QString kNothingToPrint = QStringLiteral("Пропущен: в чеке нет товаров");
const QString kByHand = QStringLiteral("Добавлен в список вручную");

} // namespace

QString rmkSaleKey(const QString &dbFolder, qint64 number)
{
    return folderKey(dbFolder) + QString::number(number);
}

RmkPickup::RmkPickup(SalesJournal &journal, QString dbFolder)
    : m_journal(journal), m_folder(std::move(dbFolder))
{
    const QString prefix = folderKey(m_folder);
    for (const Sale &s : m_journal.all()) {
        if (s.source != rmkSource() || !s.key.startsWith(prefix))
            continue;
        const std::optional<qint64> n = cashdb::parseWholeNumber(s.key.mid(prefix.size()));
        if (n)
            remember(*n);
    }
}

void RmkPickup::remember(qint64 number)
{
    const auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), number);
    if (it == m_numbers.end() || *it != number)
        m_numbers.insert(it, number);
}

qint64 RmkPickup::recordFinal(qint64 number, const QString &reason)
{
    Sale sale;
    sale.source = rmkSource();
    sale.key = rmkSaleKey(m_folder, number);
    sale.path = cashdb::tranzTablePath(m_folder);
    sale.state = (reason == kBeforeFirstStart || reason == kByHand) ? SaleState::Test : SaleState::Failed;
    sale.reason = reason;
    const qint64 id = m_journal.add(sale);
    remember(number);
    return id;
}

int RmkPickup::start()
{
    if (m_numbers.isEmpty()) {
        const qint64 newest = cashdb::greatestIndexedCheque(m_folder);
        if (newest > 0)
            recordFinal(newest, kBeforeFirstStart);
        return 0;
    }
    return int(cashdb::chequeNumbersAfter(m_folder, lastNumber()).size());
}

RmkPickup::Poll RmkPickup::poll(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                                std::optional<qint64> testNumber)
{
    Poll p;
    receipt.btn_clear_checkClick();
    QList<qint64> newer;
    try {
        p.newest = cashdb::greatestIndexedCheque(m_folder);
        newer = cashdb::chequeNumbersAfter(m_folder, lastNumber());
    } catch (const JournalError &) {
        throw;
    } catch (const Error &e) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        p.outcome = Outcome::Failed;
        p.load.error = e.message();
        return p;
    }
    p.behind = int(newer.size());
    if (testNumber) {
        p.number = *testNumber;
    } else if (newer.isEmpty()) {
        return p;
    } else {
        p.number = newer.first();
    }

    p.load = loadRmkReceipt(receipt, protocols, dialogs, m_folder, QString::number(p.number),
                            cashdb::ImportFlavor::Pickup);
    const cashdb::RmkImport &im = p.load.import;
    if (!p.load.error.isEmpty()) {
        p.outcome = Outcome::Failed;
        return p;
    }
    if (std::binary_search(m_numbers.cbegin(), m_numbers.cend(), p.number)) {
        p.outcome = Outcome::AlreadyHandled;
        return p;
    }
    if (im.state == cashdb::ReceiptState::Open || im.state == cashdb::ReceiptState::Absent) {
        // Still being written at the workstation: the positions of an earlier closed receipt
        // with the number wait with it.
        receipt.btn_clear_checkClick();
        p.load.loaded = false;
        p.outcome = Outcome::Waiting;
        return p;
    }
    if (!p.load.loaded) {
        recordFinal(p.number, im.state == cashdb::ReceiptState::Abandoned ? kAbandoned : kNothingToPrint);
        p.outcome = Outcome::Skipped;
        return p;
    }

    p.saleId = recordLoaded(p.number, receipt, p.load.writeOff, im.sg2);
    p.outcome = Outcome::Loaded;
    return p;
}

qint64 RmkPickup::recordLoaded(qint64 number, const receipt::ReceiptForm &receipt, bool writeOff,
                               const QList<QStringList> &records)
{
    if (m_journal.findKey(rmkSource(), rmkSaleKey(m_folder, number)))
        return 0;
    Sale sale;
    sale.source = rmkSource();
    sale.key = rmkSaleKey(m_folder, number);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QStringList &row : records)
        hash.addData(QByteArray(row.join(QLatin1Char('\t')).toUtf8() + '\n'));
    sale.contentHash = QString::fromLatin1(hash.result().toHex());
    sale.path = cashdb::tranzTablePath(m_folder);
    sale.receiptType = receipt.cb_type_check().text();
    sale.total = receipt.e_itogo();
    sale.positions = receipt.vrtgrd1().dataRowCount();
    sale.receipt = captureReceipt(receipt, writeOff);
    sale.state = SaleState::Loaded;
    const qint64 id = m_journal.add(sale);
    remember(number);
    return id;
}

bool RmkPickup::markHandled(qint64 number)
{
    if (const std::optional<Sale> s = saleOf(number)) {
        // A receipt waiting for its print (the register keeps refusing it) is taken off the queue.
        if (s->state != SaleState::Loaded)
            return false;
        m_journal.markTest(s->id);
        return true;
    }
    recordFinal(number, kByHand);
    return true;
}

bool RmkPickup::forget(qint64 number)
{
    const std::optional<Sale> s = saleOf(number);
    if (s) {
        if (s->state == SaleState::Done || needsSettling(s->state) || s->state == SaleState::Loaded)
            return false;
        m_journal.remove(s->id);
    }
    m_numbers.removeOne(number);
    return true;
}

std::optional<qint64> RmkPickup::numberOfKey(const QString &key) const
{
    const QString prefix = folderKey(m_folder);
    if (!key.startsWith(prefix))
        return std::nullopt;
    return cashdb::parseWholeNumber(key.mid(prefix.size()));
}

std::optional<Sale> RmkPickup::saleOf(qint64 number) const
{
    return m_journal.findKey(rmkSource(), rmkSaleKey(m_folder, number));
}

} // namespace zarvel::exchange
