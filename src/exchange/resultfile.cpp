#include "exchange/resultfile.h"

#include "core/protocols.h"
#include "core/syncfolder.h"

#include <QDir>
#include <QJsonDocument>
#include <QSaveFile>

namespace zarvel::exchange {

using sales::Sale;
using sales::SaleState;

namespace {

// The receipt total as a number ("45,50" or "45.50"); null when it is no number.
QJsonValue totalValue(const QString &text)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject saleResultJson(const Sale &sale)
{
    QString state;
    switch (sale.state) {
    case SaleState::Done:
        state = QStringLiteral("printed");
        break;
    case SaleState::Failed:
    case SaleState::Test:
        state = QStringLiteral("failed");
        break;
    case SaleState::Loaded:
    case SaleState::Printing:
    case SaleState::Unknown:
    case SaleState::Open:
    case SaleState::Held:
        state = QStringLiteral("waiting");
        break;
    }
    const bool done = sale.state == SaleState::Done;
    const QDateTime time = done && sale.printed.isValid() ? sale.printed : sale.updated;
    return QJsonObject{
        {QStringLiteral("file"), sale.key},
        {QStringLiteral("state"), state},
        {QStringLiteral("document_number"), done ? QJsonValue(sale.documentNumber) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("fiscal_sign"), done ? QJsonValue(sale.fiscalSign) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("total"), totalValue(sale.total)},
        {QStringLiteral("time"), time.isValid() ? time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate)
                                               : QString()},
        {QStringLiteral("reason"), done ? QString() : sale.reason},
    };
}

QString resultFileName(const QString &exchangeFileName)
{
    return exchangeFileName + QStringLiteral(".result.json");
}

bool writeSaleResult(const QString &dir, const Sale &sale, QString *error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("нет папки %1").arg(QDir::toNativeSeparators(dir));
        return false;
    }
    const QString path = QDir(dir).filePath(resultFileName(sale.key));
    QSaveFile file(path);
    const QByteArray bytes = QJsonDocument(saleResultJson(sale)).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    syncFolderOf(path);
    return true;
}

ResultFiles::ResultFiles(Protocols &protocols, sales::JournalHolder &journal, std::function<QString()> resultsDir)
    : m_protocols(protocols), m_journal(journal), m_resultsDir(std::move(resultsDir))
{
}

void ResultFiles::write(qint64 saleId)
{
    const QString dir = m_resultsDir ? m_resultsDir().trimmed() : QString();
    if (dir.isEmpty() || saleId == 0)
        return;
    sales::SalesJournal *j = m_journal.openJournal();
    if (!j)
        return;
    std::optional<sales::Sale> sale;
    try {
        sale = j->sale(saleId);
    } catch (const sales::JournalError &e) {
        m_protocols.writelog(e.message());
        return;
    }
    if (!sale || sale->source != QLatin1String("file"))
        return;
    QString error;
    if (!writeSaleResult(dir, *sale, &error)) {
        if (error != m_errorSaid)
            m_protocols.writelogAlways(QStringLiteral("Не удалось записать результат продажи: ") + error);
        m_errorSaid = error;
        return;
    }
    m_errorSaid.clear();
    if (sales::isPending(sale->state))
        m_waiting.insert(saleId, sale->reason);
    else
        m_waiting.remove(saleId);
}

void ResultFiles::refresh()
{
    if (m_waiting.isEmpty())
        return;
    sales::SalesJournal *j = m_journal.openJournal();
    if (!j)
        return;
    const QList<qint64> ids = m_waiting.keys();
    for (const qint64 id : ids) {
        std::optional<sales::Sale> sale;
        try {
            sale = j->sale(id);
        } catch (const sales::JournalError &) {
            return;
        }
        if (!sale) {
            m_waiting.remove(id);
            continue;
        }
        if (!sales::isPending(sale->state) || sale->reason != m_waiting.value(id))
            write(id);
    }
}

} // namespace zarvel::exchange
