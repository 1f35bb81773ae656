#pragma once

#include "health/healthcheck.h"

#include <QByteArray>

namespace zarvel::health {

// The body of GET /metrics: the facts and the health report as zarvel_... metrics in the
// Prometheus text format. A figure the register did not tell (or that was never read) is left
// out rather than given a made-up value.
QByteArray metricsText(const HealthFacts &facts, const HealthReport &report);

} // namespace zarvel::health
