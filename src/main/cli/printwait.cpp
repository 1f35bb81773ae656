#include "main/cli/printwait.h"

#include <QDateTime>
#include <QJsonObject>

namespace zarvel::cli {

QString statusText(printing::PrintStatus s)
{
    switch (s) {
    case printing::PrintStatus::Printed:
        return QStringLiteral("printed");
    case printing::PrintStatus::NotPrinted:
        return QStringLiteral("not-printed");
    case printing::PrintStatus::Unknown:
        return QStringLiteral("unknown");
    case printing::PrintStatus::Waiting:
        return QStringLiteral("waiting");
    }
    return QString();
}

std::optional<printing::PrintResult> printAndWait(HeadlessDesk &h, int waitSeconds,
                                                  const std::function<printing::PrintResult()> &print)
{
    app::Desk &d = *h.desk;
    std::optional<printing::PrintResult> result;
    // Checks and tries end in time for an answer.
    const QDateTime deadline = QDateTime::currentDateTime().addSecs(waitSeconds);
    d.queue().setDeadline(deadline.addMSecs(-500));
    if (print)
        d.guarded([&] { result = print(); });
    while (result && result->status == printing::PrintStatus::Waiting && result->saleId != 0 &&
           QDateTime::currentDateTime() < deadline) {
        h.scheduler.wait(200);
        result = d.queue().resultOf(result->saleId);
    }
    if (result && result->status == printing::PrintStatus::Waiting && result->saleId != 0) {
        const qint64 id = result->saleId;
        const QString why = result->reason;
        QString refused;
        const bool dropped = d.queue().drop(id, &refused);
        result = d.queue().resultOf(id);
        if (dropped)
            result->reason = QStringLiteral("ККМ недоступна: ") + why;
    }
    return result;
}

QJsonObject printJson(const std::optional<printing::PrintResult> &result, bool loaded, const QStringList &messages)
{
    QJsonObject p{{QStringLiteral("status"), result ? statusText(result->status) : QStringLiteral("not-printed")}};
    if (result && result->printed()) {
        p[QStringLiteral("documentNumber")] = result->documentNumber;
        p[QStringLiteral("fiscalSign")] = result->fiscalSign;
    } else if (result) {
        p[QStringLiteral("reason")] = result->reason;
    } else if (!loaded && !messages.isEmpty()) {
        // The file was not loaded: nothing went to the register, and the load says why.
        p[QStringLiteral("reason")] = messages.join(QLatin1Char('\n'));
    }
    if (result && result->saleId != 0)
        p[QStringLiteral("sale")] = result->saleId;
    return p;
}

} // namespace zarvel::cli
