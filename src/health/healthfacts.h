#pragma once

#include "sales/queue.h"
#include "sales/salesjournal.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace zarvel {
class Clock;
}

namespace zarvel::health {

class RegisterWatch;

// Everything the health checks and the metrics look at, gathered at one moment from the journal,
// the queue and the last reading of the register. Nothing here asks the register.
struct HealthFacts {
    QDateTime now;
    QString journalError; // the journal could not be read (its figures are then all 0)
    sales::SalesJournal::Figures journal;
    bool queueHalted = false;
    QString queueText; // why the queue waits or is halted; empty when it does neither
    std::optional<sales::RegisterInfo> reading; // the last reading; nothing before the first
    // Requests the API answered, by HTTP status, and what its front refused before them.
    QMap<int, qint64> apiRequests;
    qint64 apiRefusedBeforeRoutes = 0;
};

HealthFacts gatherFacts(const std::function<sales::SalesJournal &()> &journal, const sales::Queue &queue,
                        const RegisterWatch &watch, const Clock &clock);

// The figures derived from a reading, as of `now`; nothing for what the register did not tell.
std::optional<qint64> storageDaysLeft(const sales::RegisterInfo &r, const QDateTime &now);
std::optional<qint64> oldestUnsentAgeS(const sales::RegisterInfo &r, const QDateTime &now);
std::optional<qint64> shiftAgeS(const sales::RegisterInfo &r, const QDateTime &now);

} // namespace zarvel::health
