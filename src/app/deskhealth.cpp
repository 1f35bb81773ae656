// The health of the desk: the register read between the queue's passes on Timer_health, the
// figures gathered for GET /v1/health and GET /metrics, and the warnings of the tray and of the
// line under the protocol.

#include "app/desk.h"

#include "app/busyscope.h"
#include "core/clock.h"

namespace zarvel::app {

void Desk::startHealthWatch()
{
    Timer_health.setInterval(1000 * qMax(1, settings.health.readEveryS));
    Timer_health.setEnabled(true);
    Timer_healthTimer(); // the first reading at once: the warnings do not wait a whole interval
}

void Desk::Timer_healthTimer()
{
    // A print or report of the window holds the register: read at the next tick.
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    m_watch.refresh(); // a new reading tells the window (connectModels)
}

health::HealthFacts Desk::healthFacts()
{
    health::HealthFacts facts = health::gatherFacts(
        [this]() -> sales::SalesJournal & { return m_journal.journal(); }, *m_queue, m_watch, m_clock);
    if (!m_cycle.journalHeld().isEmpty() && facts.queueText.isEmpty())
        facts.queueText = m_cycle.journalHeld();
    return facts;
}

health::HealthReport Desk::healthReport()
{
    return health::checkHealth(healthFacts(), settings.health);
}

QString Desk::healthWarningText() const
{
    // The register's findings only, from the last reading: no journal query on every render.
    health::HealthFacts facts;
    facts.now = m_clock.now();
    facts.reading = m_watch.last();
    if (!facts.reading || !facts.reading->connected)
        return QString();
    return health::checkHealth(facts, settings.health).registerWarnings();
}

} // namespace zarvel::app
