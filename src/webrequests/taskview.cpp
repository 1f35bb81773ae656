// A task's answer as the client reads it, from the sale or report it made.
#include "webrequests/taskview.h"

#include "sales/sale.h"

#include <QJsonValue>

namespace zarvel::webrequests {

using sales::ReportState;
using sales::SaleState;

namespace {

// Indexed by TaskStatus's numeric value, so its order must follow the enum's.
const char *const kStatusTexts[] = {"wait", "inProgress", "ready", "error", "interrupted", "blocked", "canceled"};

QJsonValue orNull(qint64 n)
{
    // Negative numbers become JSON null; 0 stays a number.
    return n >= 0 ? QJsonValue(n) : QJsonValue();
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

QString dateTimeText(const QDateTime &t)
{
    // An invalid time gives an empty text, which textOrNull turns into null.
    if (!t.isValid())
        return QString();
    QDateTime withOffset = t;
    // Giving the time an explicit offset equal to its own makes the ISO text end with that numeric
    // offset, for example +03:00.
    withOffset.setOffsetFromUtc(t.offsetFromUtc());
    return withOffset.toString(Qt::ISODate);
}

// The document's fiscal data: what the journal keeps of it, and of the register what it said last.
QJsonObject fiscalParams(qint64 number, const QString &sign, const QDateTime &at, const QString &total,
                         const QString &storage, const std::optional<sales::RegisterInfo> &info)
{
    // For fnNumber the journal's storage serial comes first and the register's last reading
    // second; with neither it is null.
    QJsonObject p{{QStringLiteral("fiscalDocumentNumber"), number},
                  {QStringLiteral("fiscalDocumentSign"), sign},
                  {QStringLiteral("fiscalDocumentDateTime"), textOrNull(dateTimeText(at))},
                  {QStringLiteral("fnNumber"), textOrNull(!storage.isEmpty() ? storage : info ? info->fnSerial : QString())},
                  // The register's registration number and the receipt's number in the shift are not
                  // read by this program.
                  {QStringLiteral("registrationNumber"), QJsonValue()},
                  {QStringLiteral("fiscalReceiptNumber"), QJsonValue()},
                  {QStringLiteral("shiftNumber"), orNull(info ? info->shiftNumber : -1)},
                  {QStringLiteral("fnsUrl"), QStringLiteral("www.nalog.gov.ru")}};
    // Added only when known; reports pass an empty total and so have none.
    if (!total.isEmpty())
        p[QStringLiteral("total")] = total.toDouble();
    return p;
}

QJsonObject warnings(bool notPrinted, bool recovered)
{
    QJsonObject w;
    if (notPrinted)
        w[QStringLiteral("notPrinted")] = true;
    if (recovered)
        w[QStringLiteral("recovered")] = true;
    return w;
}

QJsonObject saleAnswer(const sales::Sale &s, const AnswerFacts &facts)
{
    switch (s.state) {
    case SaleState::Done: {
        QJsonObject result;
        // Only fiscal kinds carry fiscal params; any other Done sale answers ready with an empty
        // result object.
        if (sales::isFiscalKind(s.kind)) {
            result[QStringLiteral("fiscalParams")] =
                fiscalParams(s.documentNumber, s.fiscalSign, s.printed, s.total, s.intent.storageSerial, facts.info);
            const QJsonObject w = warnings(facts.info && facts.info->paperOut, facts.recovered);
            // Null rather than an empty object when no warning applies.
            result[QStringLiteral("warnings")] = w.isEmpty() ? QJsonValue() : QJsonValue(w);
        }
        QJsonObject a = errorAnswer(TaskStatus::Ready, 0, QStringLiteral("Ошибок нет"));
        a[QStringLiteral("result")] = result;
        return a;
    }
    case SaleState::Test: {
        QJsonObject a = errorAnswer(TaskStatus::Ready, 0, QStringLiteral("Ошибок нет"));
        // A test sale is ready with only the nonFiscal warning and no fiscal params.
        a[QStringLiteral("result")] = QJsonObject{{QStringLiteral("warnings"), QJsonObject{{QStringLiteral("nonFiscal"), true}}}};
        return a;
    }
    case SaleState::Failed:
        return errorAnswer(TaskStatus::Error, kTaskFailed, s.reason);
    // Unknown and Held are answered as blocked, with the sale's own reason.
    case SaleState::Unknown:
    case SaleState::Held:
        return errorAnswer(TaskStatus::Blocked, kTaskFailed, s.reason);
    case SaleState::Printing:
        // A printing sale is blocked while the queue waits or is halted, otherwise in progress.
        if (facts.queueWaiting)
            return errorAnswer(TaskStatus::Blocked, kTaskFailed, facts.waitText);
        return errorAnswer(TaskStatus::InProgress, 0, QString());
    case SaleState::Loaded:
    case SaleState::Open:
        // Loaded and Open are in progress; the queue's wait text replaces the sale's reason while
        // the queue waits.
        return errorAnswer(TaskStatus::InProgress, 0, facts.queueWaiting ? facts.waitText : s.reason);
    }
    // Reached only for a state value outside the cases above.
    return errorAnswer(TaskStatus::InProgress, 0, QString());
}

QJsonObject reportAnswer(const sales::ReportEntry &r, bool asked, const AnswerFacts &facts)
{
    switch (r.state) {
    case ReportState::Done: {
        QJsonObject a = errorAnswer(TaskStatus::Ready, 0, QStringLiteral("Ошибок нет"));
        if (sales::isFiscalReport(r.kind)) {
            QJsonObject result{{QStringLiteral("fiscalParams"),
                                fiscalParams(r.documentNumber, r.fiscalSign, r.updated, QString(), r.intentStorage, facts.info)}};
            const QJsonObject w = warnings(facts.info && facts.info->paperOut, facts.recovered);
            result[QStringLiteral("warnings")] = w.isEmpty() ? QJsonValue() : QJsonValue(w);
            a[QStringLiteral("result")] = result;
        } else {
            // A non-fiscal report answers with result null, unlike a non-fiscal sale, whose result
            // is an empty object.
            a[QStringLiteral("result")] = QJsonValue();
        }
        return a;
    }
    case ReportState::Failed:
        return errorAnswer(TaskStatus::Error, kTaskFailed, r.reason);
    case ReportState::Printing:
        // Sent, and no answer: its outcome is settled by the register's count before anything else.
        if (!asked || facts.queueWaiting)
            return errorAnswer(TaskStatus::Blocked, kTaskFailed, r.reason.isEmpty() ? facts.waitText : r.reason);
        return errorAnswer(TaskStatus::InProgress, 0, QString());
    case ReportState::Loaded:
        // A report not yet sent is in progress with its own reason.
        return errorAnswer(TaskStatus::InProgress, 0, r.reason);
    }
    return errorAnswer(TaskStatus::InProgress, 0, QString());
}

} // namespace

QString taskStatusText(TaskStatus status)
{
    return QString::fromLatin1(kStatusTexts[int(status)]);
}

bool TaskLink::final() const
{
    // Test counts as final; Unknown and Held do not, so runRequest() keeps waiting on them.
    if (sale)
        return sale->state == SaleState::Done || sale->state == SaleState::Failed || sale->state == SaleState::Test;
    if (report)
        return report->state == ReportState::Done || report->state == ReportState::Failed;
    return false;
}

bool TaskLink::failed() const
{
    // Only Failed counts; a final Done or Test task is not a failure.
    return (sale && sale->state == SaleState::Failed) || (report && report->state == ReportState::Failed);
}

// Every answer has status, error {code, description} and result null until a caller replaces it.
QJsonObject errorAnswer(TaskStatus status, int code, const QString &description)
{
    return QJsonObject{{QStringLiteral("status"), taskStatusText(status)},
                       {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                             {QStringLiteral("description"), description}}},
                       {QStringLiteral("result"), QJsonValue()}};
}

// The task argument is unused; a link with neither sale nor report answers wait with code 0.
QJsonObject taskAnswer(const TaskLink &link, const Task &, const AnswerFacts &facts)
{
    if (link.sale)
        return saleAnswer(*link.sale, facts);
    if (link.report)
        return reportAnswer(*link.report, link.reportAsked, facts);
    return errorAnswer(TaskStatus::Wait, 0, QString());
}

} // namespace zarvel::webrequests
