#include "health/healthfacts.h"

#include "core/clock.h"
#include "health/registerwatch.h"

namespace zarvel::health {

HealthFacts gatherFacts(const std::function<sales::SalesJournal &()> &journal, const sales::Queue &queue,
                        const RegisterWatch &watch, const Clock &clock)
{
    HealthFacts f;
    f.now = clock.now();
    try {
        f.journal = journal().figures();
    } catch (const sales::JournalError &e) {
        f.journalError = e.message();
    }
    f.queueHalted = queue.halted();
    f.queueText = queue.halted() ? queue.haltReason() : queue.waitText();
    f.reading = watch.last();
    return f;
}

std::optional<qint64> storageDaysLeft(const sales::RegisterInfo &r, const QDateTime &now)
{
    if (!r.connected || !r.fnValidUntil.isValid())
        return std::nullopt;
    return now.date().daysTo(r.fnValidUntil);
}

std::optional<qint64> oldestUnsentAgeS(const sales::RegisterInfo &r, const QDateTime &now)
{
    if (!r.connected || r.unsent < 0)
        return std::nullopt;
    if (r.unsent == 0)
        return 0;
    if (!r.oldestUnsent.isValid())
        return std::nullopt;
    return std::max<qint64>(0, r.oldestUnsent.secsTo(now));
}

std::optional<qint64> shiftAgeS(const sales::RegisterInfo &r, const QDateTime &now)
{
    if (!r.connected || !r.shiftOpened.isValid())
        return std::nullopt;
    return std::max<qint64>(0, r.shiftOpened.secsTo(now));
}

} // namespace zarvel::health
