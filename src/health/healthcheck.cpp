// The health checks: what in the journal, the queue and the last reading of the register needs
// someone, and how badly.

#include "health/healthcheck.h"

#include <QJsonArray>

namespace zarvel::health {

namespace {

constexpr qint64 kDayS = 24 * 3600;

class Findings {
public:
    void add(const char *code, HealthLevel level, const QString &text, bool registerWarning = false)
    {
        m_report.reasons.append({QLatin1String(code), level, text, registerWarning});
        m_report.level = std::max(m_report.level, level);
    }
    HealthReport take() { return std::move(m_report); }

private:
    HealthReport m_report;
};

void checkJournalAndQueue(const HealthFacts &f, const HealthSettings &s, Findings &out)
{
    if (!f.journalError.isEmpty())
        out.add("journal_unavailable", HealthLevel::Failing, QStringLiteral("журнал продаж недоступен: ") + f.journalError);
    if (f.queueHalted)
        out.add("queue_halted", HealthLevel::Failing, QStringLiteral("печать остановлена: ") + f.queueText);
    if (f.journal.oldestPending.isValid() &&
        f.journal.oldestPending.secsTo(f.now) > qint64(s.queueWarnMinutes) * 60) {
        const QString why = f.queueText.isEmpty() ? QString() : QStringLiteral(" (") + f.queueText + QLatin1Char(')');
        out.add("queue_waiting", HealthLevel::Degraded,
                QStringLiteral("чек ждет печати дольше %1 мин.").arg(s.queueWarnMinutes) + why);
    }
    if (const qint64 n = f.journal.byState.value(sales::SaleState::Unknown); n > 0)
        out.add("sales_unknown", HealthLevel::Degraded,
                QStringLiteral("не известно, напечатаны ли чеки: %1").arg(n));
    if (const qint64 n = f.journal.byState.value(sales::SaleState::Held); n > 0)
        out.add("sales_held", HealthLevel::Degraded,
                QStringLiteral("чеки отложены до решения кассира: %1").arg(n));
}

void checkStorage(const sales::RegisterInfo &r, const HealthFacts &f, const HealthSettings &s, Findings &out)
{
    if (const std::optional<qint64> age = oldestUnsentAgeS(r, f.now); age && *age >= qint64(s.ofdWarnDays) * kDayS)
        out.add("ofd_unsent", HealthLevel::Degraded,
                QStringLiteral("документы не переданы в ОФД %1 дн. (не передано: %2, первый от %3)")
                    .arg(*age / kDayS)
                    .arg(r.unsent)
                    .arg(r.oldestUnsent.toString(QStringLiteral("dd.MM.yyyy HH:mm"))),
                true);
    if (const std::optional<qint64> left = storageDaysLeft(r, f.now)) {
        const QString until = r.fnValidUntil.toString(QStringLiteral("dd.MM.yyyy"));
        if (*left < 0)
            out.add("storage_expired", HealthLevel::Failing,
                    QStringLiteral("срок действия ФН истек %1").arg(until), true);
        else if (*left < s.storageWarnDays)
            out.add("storage_expiring", HealthLevel::Degraded,
                    QStringLiteral("срок действия ФН истекает через %1 дн. (%2)").arg(*left).arg(until), true);
    }
}

void checkRegister(const HealthFacts &f, const HealthSettings &s, Findings &out)
{
    if (!f.reading) {
        out.add("register_not_read", HealthLevel::Degraded, QStringLiteral("состояние ККМ еще не прочитано"));
        return;
    }
    const sales::RegisterInfo &r = *f.reading;
    const qint64 readAge = r.readAt.isValid() ? r.readAt.secsTo(f.now) : 0;
    if (readAge > 3 * qint64(std::max(1, s.readEveryS)))
        out.add("register_reading_old", HealthLevel::Degraded,
                QStringLiteral("состояние ККМ прочитано %1 с назад").arg(readAge));
    if (!r.connected) {
        out.add("register_unreachable", HealthLevel::Failing,
                QStringLiteral("нет связи с ККМ") + (r.error.isEmpty() ? QString() : QStringLiteral(": ") + r.error));
        return;
    }
    if (r.paperOut)
        out.add("paper_out", HealthLevel::Failing, QStringLiteral("в ККМ нет бумаги"), true);
    checkStorage(r, f, s, out);
    const std::optional<qint64> shiftAge = shiftAgeS(r, f.now);
    if (r.shiftState == 2 /* expired */ || (shiftAge && *shiftAge > qint64(s.shiftWarnHours) * 3600))
        out.add("shift_long", HealthLevel::Degraded,
                shiftAge ? QStringLiteral("смена открыта %1 ч. %2 мин.: закройте ее (Z-отчет)")
                               .arg(*shiftAge / 3600)
                               .arg(*shiftAge % 3600 / 60)
                         : QStringLiteral("смена открыта больше 24 часов: закройте ее (Z-отчет)"),
                true);
}

} // namespace

QString healthLevelText(HealthLevel level)
{
    switch (level) {
    case HealthLevel::Ok:
        return QStringLiteral("ok");
    case HealthLevel::Degraded:
        return QStringLiteral("degraded");
    case HealthLevel::Failing:
        break;
    }
    return QStringLiteral("failing");
}

QString HealthReport::registerWarnings() const
{
    QStringList lines;
    for (const HealthReason &r : reasons) {
        if (r.registerWarning)
            lines.append(r.text);
    }
    return lines.join(QLatin1Char('\n'));
}

HealthReport checkHealth(const HealthFacts &facts, const HealthSettings &settings)
{
    Findings out;
    checkJournalAndQueue(facts, settings, out);
    checkRegister(facts, settings, out);
    return out.take();
}

QJsonObject healthJson(const HealthReport &report, const HealthFacts &facts)
{
    QJsonArray reasons;
    for (const HealthReason &r : report.reasons)
        reasons.append(QJsonObject{{QStringLiteral("code"), r.code},
                                   {QStringLiteral("level"), healthLevelText(r.level)},
                                   {QStringLiteral("text"), r.text}});
    QJsonObject o{{QStringLiteral("status"), healthLevelText(report.level)},
                  {QStringLiteral("reasons"), reasons},
                  {QStringLiteral("checked_at"), facts.now.toString(Qt::ISODate)}};
    o[QStringLiteral("register_read_at")] =
        facts.reading && facts.reading->readAt.isValid() ? QJsonValue(facts.reading->readAt.toString(Qt::ISODate))
                                                          : QJsonValue();
    return o;
}

} // namespace zarvel::health
