#include "core/protocols.h"

#include "core/clock.h"

namespace zarvel {

Protocols::Protocols(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

void Protocols::setMaxLines(qsizetype lines)
{
    m_maxLines = qMax<qsizetype>(1, lines);
    while (m_mmo1.size() > m_maxLines)
        m_mmo1.removeFirst();
    while (m_mmo2.size() > m_maxLines)
        m_mmo2.removeFirst();
}

void Protocols::keep(QStringList &memo, QString line, qint64 &written)
{
    if (line.size() > kMaxLineChars) {
        line.truncate(kMaxLineChars - 1);
        line += QChar(0x2026);
    }
    memo.append(std::move(line));
    ++written;
    while (memo.size() > m_maxLines)
        memo.removeFirst(); // O(1): the list keeps its free space at the start
}

void Protocols::setChbx_protokol(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    emit enabledChanged(on);
}

QString Protocols::timeStamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy.MM.dd HH:mm:ss_zzz"));
}

void Protocols::writelog(const QString &message)
{
    emit messageLogged(message);
    if (!m_enabled)
        return;
    writelogAlways(message);
}

void Protocols::writelogAlways(const QString &message)
{
    keep(m_mmo2, message + QLatin1Char(' ') + timeStamp(m_clock.now()), m_mmo2Written);
    m_eLog = m_mmo2.constLast();
    emit operationsLineAdded(m_eLog);
}

void Protocols::session(const QString &line)
{
    if (!m_enabled)
        return;
    keep(m_mmo1, line, m_mmo1Written);
    emit sessionLineAdded(m_mmo1.constLast());
}

} // namespace zarvel
