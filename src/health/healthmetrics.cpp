#include "health/healthmetrics.h"

#include "health/metricstext.h"

namespace zarvel::health {

namespace {

using sales::SaleState;

void journalMetrics(MetricsText &m, const HealthFacts &f)
{
    m.family(QStringLiteral("zarvel_sales"), QStringLiteral("Sales in the journal by state."), "gauge");
    for (auto it = f.journal.byState.cbegin(); it != f.journal.byState.cend(); ++it)
        m.sample(double(it.value()), {{QStringLiteral("state"), sales::saleStateText(it.key())}});
    m.family(QStringLiteral("zarvel_queue_depth"),
             QStringLiteral("Sales waiting for the register (loaded, printing, unknown)."), "gauge");
    m.sample(double(f.journal.byState.value(SaleState::Loaded) + f.journal.byState.value(SaleState::Printing) +
                    f.journal.byState.value(SaleState::Unknown)));
    m.family(QStringLiteral("zarvel_queue_oldest_waiting_seconds"),
             QStringLiteral("Age of the oldest sale waiting for the register; 0 when none waits."), "gauge");
    m.sample(f.journal.oldestPending.isValid() ? double(std::max<qint64>(0, f.journal.oldestPending.secsTo(f.now))) : 0);
    m.family(QStringLiteral("zarvel_queue_halted"),
             QStringLiteral("1 while printing is stopped because the journal cannot be used."), "gauge");
    m.sample(f.queueHalted ? 1 : 0);
    m.family(QStringLiteral("zarvel_journal_up"), QStringLiteral("1 when the journal of sales could be read."), "gauge");
    m.sample(f.journalError.isEmpty() ? 1 : 0);
    if (f.journal.lastPrinted.isValid()) {
        m.family(QStringLiteral("zarvel_last_print_timestamp_seconds"),
                 QStringLiteral("When the last sale was printed (Unix time)."), "gauge");
        m.sample(double(f.journal.lastPrinted.toSecsSinceEpoch()));
    }
}

void storageMetrics(MetricsText &m, const sales::RegisterInfo &r, const QDateTime &now)
{
    if (r.unsent >= 0) {
        m.family(QStringLiteral("zarvel_ofd_unsent_documents"),
                 QStringLiteral("Fiscal documents not yet sent to the fiscal data operator."), "gauge");
        m.sample(double(r.unsent));
    }
    if (const std::optional<qint64> age = oldestUnsentAgeS(r, now)) {
        m.family(QStringLiteral("zarvel_ofd_oldest_unsent_age_seconds"),
                 QStringLiteral("Age of the oldest document not sent to the operator; 0 when none waits."), "gauge");
        m.sample(double(*age));
    }
    if (const std::optional<qint64> left = storageDaysLeft(r, now)) {
        m.family(QStringLiteral("zarvel_fn_days_left"),
                 QStringLiteral("Days left until the fiscal storage's validity ends (negative: ended)."), "gauge");
        m.sample(double(*left));
    }
    m.family(QStringLiteral("zarvel_paper_present"), QStringLiteral("1 when the register has paper."), "gauge");
    m.sample(r.paperOut ? 0 : 1);
    if (r.shiftState >= 0) {
        m.family(QStringLiteral("zarvel_shift_open"),
                 QStringLiteral("1 while a shift is open (also one over 24 hours)."), "gauge");
        m.sample(r.shiftState != 0 ? 1 : 0);
    }
    if (const std::optional<qint64> age = shiftAgeS(r, now)) {
        m.family(QStringLiteral("zarvel_shift_age_seconds"), QStringLiteral("How long the open shift has run."), "gauge");
        m.sample(double(*age));
    }
}

void registerMetrics(MetricsText &m, const HealthFacts &f)
{
    m.family(QStringLiteral("zarvel_register_up"),
             QStringLiteral("1 when the last reading of the register reached it."), "gauge");
    m.sample(f.reading && f.reading->connected ? 1 : 0);
    if (!f.reading)
        return;
    const sales::RegisterInfo &r = *f.reading;
    if (r.readAt.isValid()) {
        m.family(QStringLiteral("zarvel_register_read_timestamp_seconds"),
                 QStringLiteral("When the register's state was last read (Unix time)."), "gauge");
        m.sample(double(r.readAt.toSecsSinceEpoch()));
    }
    if (r.connected)
        storageMetrics(m, r, f.now);
}

void apiMetrics(MetricsText &m, const HealthFacts &f, const HealthReport &report)
{
    m.family(QStringLiteral("zarvel_api_requests_total"), QStringLiteral("Requests of the local API by HTTP status."),
             "counter");
    for (auto it = f.apiRequests.cbegin(); it != f.apiRequests.cend(); ++it)
        m.sample(double(it.value()), {{QStringLiteral("status"), QString::number(it.key())}});
    m.family(QStringLiteral("zarvel_api_refused_before_routes_total"),
             QStringLiteral("Requests and connections the API's front refused before reading them "
                            "(limits, time-outs, malformed requests; 401 is counted by status)."),
             "counter");
    m.sample(double(f.apiRefusedBeforeRoutes));
    m.family(QStringLiteral("zarvel_health_status"),
             QStringLiteral("The health check's outcome: 1 for the current status."), "gauge");
    for (const HealthLevel level : {HealthLevel::Ok, HealthLevel::Degraded, HealthLevel::Failing})
        m.sample(report.level == level ? 1 : 0, {{QStringLiteral("status"), healthLevelText(level)}});
    m.family(QStringLiteral("zarvel_health_reason"), QStringLiteral("The health check's findings, by code."), "gauge");
    for (const HealthReason &r : report.reasons)
        m.sample(1, {{QStringLiteral("code"), r.code}, {QStringLiteral("level"), healthLevelText(r.level)}});
}

} // namespace

QByteArray metricsText(const HealthFacts &facts, const HealthReport &report)
{
    MetricsText m;
    journalMetrics(m, facts);
    registerMetrics(m, facts);
    apiMetrics(m, facts, report);
    return m.text();
}

} // namespace zarvel::health
