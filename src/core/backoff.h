#pragma once

#include <QtGlobal>
#include <optional>

namespace zarvel {

// A pause that doubles: from a first value up to a ceiling, and, when given a limit, never more
// than that limit waited in all. It only counts: the caller waits (a timer, virtual time in tests).
//
//   Backoff b(1000, 60000, 5000);  // pauses 1000, 2000, 2000 (the rest of the limit), then used up
//   while (!check() && !b.usedUp())
//       wait(b.next());
class Backoff {
public:
    // Without a limit the pauses go on for as long as the caller asks; a limit of 0 or less is
    // used up from the start.
    Backoff(qint64 firstMs, qint64 ceilingMs, std::optional<qint64> limitMs = std::nullopt)
        : m_firstMs(firstMs), m_ceilingMs(ceilingMs), m_limitMs(limitMs), m_nextMs(firstMs)
    {
    }

    // The pause to wait now (the current one, at most the ceiling and what is left of the limit),
    // counted as waited; the one after it doubles. 0 once the limit is used up.
    qint64 next()
    {
        qint64 ms = qMin(m_nextMs, m_ceilingMs);
        if (m_limitMs)
            ms = qMax<qint64>(0, qMin(ms, *m_limitMs - m_waitedMs));
        m_waitedMs += ms;
        m_nextMs = qMin(m_nextMs * 2, m_ceilingMs);
        return ms;
    }

    // True when the limit is used up: no pause is left.
    bool usedUp() const { return m_limitMs && m_waitedMs >= *m_limitMs; }

    // The ceiling may change between pauses (a setting read again); the next pause keeps to it.
    void setCeilingMs(qint64 ceilingMs) { m_ceilingMs = ceilingMs; }

    // Back to the first pause, nothing waited.
    void reset()
    {
        m_nextMs = m_firstMs;
        m_waitedMs = 0;
    }

    qint64 waitedMs() const { return m_waitedMs; }

private:
    qint64 m_firstMs;
    qint64 m_ceilingMs;
    std::optional<qint64> m_limitMs;
    qint64 m_nextMs;
    qint64 m_waitedMs = 0;
};

} // namespace zarvel
