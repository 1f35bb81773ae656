#include "exchange/resultfile.h"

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

QJsonObject saleResult(const Sale &sale)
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
    const QByteArray bytes = QJsonDocument(saleResult(sale)).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    syncFolderOf(path);
    return true;
}

} // namespace zarvel::exchange
