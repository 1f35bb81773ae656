#pragma once

#include "health/healthfacts.h"
#include "health/healthsettings.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zarvel::health {

// ok: everything works; degraded: it works, but someone has to act soon; failing: sales cannot
// reach the register now.
enum class HealthLevel { Ok, Degraded, Failing };
// "ok", "degraded", "failing".
QString healthLevelText(HealthLevel level);

// One finding: a stable code (for monitoring), its level and the text the cashier reads.
struct HealthReason {
    QString code;
    HealthLevel level = HealthLevel::Degraded;
    QString text;
    // A finding of the register the window warns of beside the queue (the tray and the line
    // under the protocol): documents not sent, the storage's end, a long shift, no paper.
    bool registerWarning = false;
};

struct HealthReport {
    HealthLevel level = HealthLevel::Ok; // the worst of the reasons
    QList<HealthReason> reasons;

    // The texts of the register's warnings, one a line; empty when there are none.
    QString registerWarnings() const;
};

// The findings of `facts` by the thresholds of `settings`. Pure: the same facts give the same
// report.
HealthReport checkHealth(const HealthFacts &facts, const HealthSettings &settings);

// The body of GET /v1/health.
QJsonObject healthJson(const HealthReport &report, const HealthFacts &facts);

} // namespace zarvel::health
