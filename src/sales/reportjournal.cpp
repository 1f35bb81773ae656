// The reports asked for with a key, in the journal beside the sales: the same key never prints a
// report twice, after a restart too.

#include "sales/journalconnection.h"

#include "core/clock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <iterator>

namespace zarvel::sales {

using journaltext::enumFromText;
using journaltext::textValue;
using journaltext::timeFrom;
using journaltext::timeText;
using journaltext::where;

namespace {

const char *const kKindTexts[] = {"x", "z", "open_shift", "continue_print", "last_document_copy", "ofd_exchange_status"};
const char *const kReportStateTexts[] = {"loaded", "printing", "done", "failed"};

const char *const kReportColumns = "id, key, kind, state, reason, document_number, fiscal_sign, intent_counter, "
                                   "intent_serial, intent_storage, created, updated";

} // namespace

QString reportKindText(ReportKind kind)
{
    return QString::fromLatin1(kKindTexts[int(kind)]);
}

std::optional<ReportKind> reportKindFromText(const QString &text)
{
    return enumFromText<ReportKind>(kKindTexts, text);
}

QString reportStateText(ReportState state)
{
    return QString::fromLatin1(kReportStateTexts[int(state)]);
}

std::optional<ReportState> reportStateFromText(const QString &text)
{
    return enumFromText<ReportState>(kReportStateTexts, text);
}

QString reportCaption(ReportKind kind)
{
    switch (kind) {
    case ReportKind::Z:
        return QStringLiteral("Z-отчет");
    case ReportKind::OpenShift:
        return QStringLiteral("Открытие смены");
    case ReportKind::ContinuePrint:
        return QStringLiteral("Допечатывание документа");
    case ReportKind::LastDocumentCopy:
        return QStringLiteral("Копия последнего документа");
    case ReportKind::OfdExchangeStatus:
        return QStringLiteral("Отчет о неотправленных документах");
    case ReportKind::X:
        break;
    }
    return QStringLiteral("X-отчет");
}

qint64 SalesJournal::addReport(const QString &key, ReportKind kind)
{
    requireWritable();
    const QString now = timeText(m_clock.now());
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("INSERT INTO reports (key, kind, state, created, updated) VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(textValue(key));
    q.addBindValue(reportKindText(kind));
    q.addBindValue(reportStateText(ReportState::Loaded));
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать отчет в журнал %1: %2").arg(where(m_path), q.lastError().text()));
    return q.lastInsertId().toLongLong();
}

QList<ReportEntry> SalesJournal::selectReports(const QString &whereSql, const QVariant &value) const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    if (m_version < 5)
        return {}; // a journal older than the reports (opened for reading) has none
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("SELECT %1 FROM reports WHERE %2 ORDER BY id").arg(QLatin1String(kReportColumns), whereSql));
    q.addBindValue(value);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    QList<ReportEntry> reports;
    while (q.next()) {
    ReportEntry r;
    r.id = q.value(0).toLongLong();
    r.key = q.value(1).toString();
    const std::optional<ReportKind> kind = reportKindFromText(q.value(2).toString());
    const std::optional<ReportState> state = reportStateFromText(q.value(3).toString());
    if (!kind || !state)
        throw JournalError(QStringLiteral("Журнал продаж %1 поврежден: отчет %2 с неизвестным видом или состоянием")
                               .arg(where(m_path))
                               .arg(r.id));
    r.kind = *kind;
    r.state = *state;
    r.reason = q.value(4).toString();
    r.documentNumber = q.value(5).toLongLong();
    r.fiscalSign = q.value(6).toString();
    r.intentCounter = q.value(7).toLongLong();
    r.intentSerial = q.value(8).toString();
    r.intentStorage = q.value(9).toString();
    r.created = timeFrom(q.value(10).toString());
    r.updated = timeFrom(q.value(11).toString());
    reports.append(std::move(r));
    }
    return reports;
}

std::optional<ReportEntry> SalesJournal::report(qint64 id) const
{
    const QList<ReportEntry> found = selectReports(QStringLiteral("id = ?"), id);
    return found.isEmpty() ? std::nullopt : std::optional<ReportEntry>(found.first());
}

std::optional<ReportEntry> SalesJournal::reportByKey(const QString &key) const
{
    const QList<ReportEntry> found = selectReports(QStringLiteral("key = ?"), textValue(key));
    return found.isEmpty() ? std::nullopt : std::optional<ReportEntry>(found.first());
}

QList<ReportEntry> SalesJournal::reportsPrinting() const
{
    return selectReports(QStringLiteral("state = ?"), reportStateText(ReportState::Printing));
}

void SalesJournal::setReportState(qint64 id, ReportState state, const QList<std::pair<QString, QVariant>> &values)
{
    updateState(QStringLiteral("reports"), id, reportStateText(state), QString(), values, QStringLiteral("отчета"));
}

void SalesJournal::markReportPrinting(qint64 id, qint64 counter, const QString &registerSerial,
                                      const QString &storageSerial)
{
    setReportState(id, ReportState::Printing,
                   {{QStringLiteral("intent_counter"), counter},
                    {QStringLiteral("intent_serial"), registerSerial},
                    {QStringLiteral("intent_storage"), storageSerial},
                    {QStringLiteral("reason"), QString()}});
}

void SalesJournal::markReportDone(qint64 id, qint64 documentNumber, const QString &fiscalSign)
{
    setReportState(id, ReportState::Done,
                   {{QStringLiteral("document_number"), documentNumber},
                    {QStringLiteral("fiscal_sign"), fiscalSign},
                    {QStringLiteral("reason"), QString()}});
}

void SalesJournal::markReportFailed(qint64 id, const QString &reason)
{
    setReportState(id, ReportState::Failed, {{QStringLiteral("reason"), reason}});
}

void SalesJournal::markReportLoaded(qint64 id, const QString &reason)
{
    setReportState(id, ReportState::Loaded, {{QStringLiteral("reason"), reason}});
}

} // namespace zarvel::sales
