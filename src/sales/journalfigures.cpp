// The journal's figures for the health checks and the metrics: counts and two times, read by
// aggregate queries without any stored receipt (the count by state reads the state's index only;
// bench/health/bench_scrape measures it).

#include "sales/journalconnection.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zarvel::sales {

using journaltext::timeFrom;
using journaltext::where;

namespace {

QSqlQuery run(const QSqlDatabase &db, const QString &sql, const QString &path)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw JournalError(QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(path), q.lastError().text()));
    return q;
}

QDateTime timeOf(QSqlQuery q)
{
    return q.next() && !q.value(0).isNull() ? timeFrom(q.value(0).toString()) : QDateTime();
}

} // namespace

SalesJournal::Figures SalesJournal::figures() const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    Figures f;
    for (const SaleState s : {SaleState::Loaded, SaleState::Printing, SaleState::Unknown, SaleState::Done,
                              SaleState::Failed, SaleState::Test, SaleState::Open, SaleState::Held})
        f.byState.insert(s, 0);
    const QSqlDatabase db = m_db->db();
    QSqlQuery counts = run(db, QStringLiteral("SELECT state, COUNT(*) FROM sales GROUP BY state"), m_path);
    while (counts.next()) {
        if (const std::optional<SaleState> s = saleStateFromText(counts.value(0).toString()))
            f.byState[*s] = counts.value(1).toLongLong();
    }
    // The times are stored as sortable local texts.
    f.oldestPending = timeOf(run(
        db, QStringLiteral("SELECT MIN(created) FROM sales WHERE state IN ('loaded', 'printing', 'unknown')"), m_path));
    // The last print among the newest done sales (by the state's index, newest first): a sale
    // printed out of order is still among them, and the cost does not grow with the journal.
    f.lastPrinted = timeOf(run(db,
                               QStringLiteral("SELECT MAX(printed) FROM (SELECT printed FROM sales WHERE state = 'done' "
                                              "AND printed <> '' ORDER BY id DESC LIMIT 1000)"),
                               m_path));
    return f;
}

} // namespace zarvel::sales
