#include "exchange/filesettling.h"

#include <algorithm>

namespace zarvel::exchange {

void FileSettling::setLimits(int settleMs, int settleMaxS)
{
    m_settleMs = std::max(0, settleMs);
    m_settleMaxMs = qint64(std::max(1, settleMaxS)) * 1000;
}

FileSettling::Verdict FileSettling::observe(const QString &name, const Stamp &stamp, qint64 now)
{
    auto it = m_seen.find(name);
    if (it == m_seen.end() || !(it->stamp == stamp)) {
        restart(name, stamp, now);
        it = m_seen.find(name);
    }
    // An empty file is one whose writer has not begun: no sale is ever empty.
    if (stamp.size > 0 && (now - it->changed) >= m_settleMs) {
        it->complete = true;
        return Verdict::Complete;
    }
    if (!it->overdueSaid && (now - it->first) >= m_settleMaxMs) {
        it->overdueSaid = true;
        return Verdict::Overdue;
    }
    return Verdict::Settling;
}

void FileSettling::restart(const QString &name, const Stamp &stamp, qint64 now)
{
    auto it = m_seen.find(name);
    if (it == m_seen.end()) {
        m_seen.insert(name, Seen{stamp, now, now, false, false});
        return;
    }
    it->stamp = stamp;
    it->changed = now;
    if (it->complete) {
        // A file taken before that changes again: a new wait of its own.
        it->complete = false;
        it->first = now;
        it->overdueSaid = false;
    }
}

void FileSettling::keepOnly(const QSet<QString> &names)
{
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (names.contains(it.key()))
            ++it;
        else
            it = m_seen.erase(it);
    }
}

std::optional<qint64> FileSettling::msUntilNextCheck(qint64 now) const
{
    std::optional<qint64> next;
    for (const Seen &seen : m_seen) {
        // Empty and overdue files are looked at by the poll alone (a writer that never ends
        // would keep a check running for ever).
        if (seen.complete || seen.stamp.size == 0 || seen.overdueSaid)
            continue;
        const qint64 left = std::max<qint64>(0, m_settleMs - (now - seen.changed));
        if (!next || left < *next)
            next = left;
    }
    return next;
}

namespace {

// Compares two names with runs of digits taken as numbers.
int compareNatural(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros do not count; then the longer run is the greater number.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj + 1 < ej && b.at(sj) == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                if (a.at(si + k) != b.at(sj + k))
                    return a.at(si + k) < b.at(sj + k) ? -1 : 1;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return a.compare(b); // the same numbers written with other zeros
}

} // namespace

bool arrivesBefore(qint64 timeA, const QString &nameA, qint64 timeB, const QString &nameB)
{
    if (timeA != timeB)
        return timeA < timeB;
    return compareNatural(nameA, nameB) < 0;
}

} // namespace zarvel::exchange
