#include "core/protocols.h"

#include "core/clock.h"

namespace zarvel {

Protocols::Protocols(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

qsizetype Protocols::maxLines() const
{
    const QMutexLocker locked(&m_lock);
    return m_maxLines;
}

qint64 Protocols::mmo1Written() const
{
    const QMutexLocker locked(&m_lock);
    return m_mmo1Written;
}

qint64 Protocols::mmo2Written() const
{
    const QMutexLocker locked(&m_lock);
    return m_mmo2Written;
}

QStringList Protocols::mmo1() const
{
    const QMutexLocker locked(&m_lock);
    return m_mmo1;
}

QStringList Protocols::mmo2() const
{
    const QMutexLocker locked(&m_lock);
    return m_mmo2;
}

QString Protocols::e_log() const
{
    const QMutexLocker locked(&m_lock);
    return m_eLog;
}

void Protocols::setMaxLines(qsizetype lines)
{
    const QMutexLocker locked(&m_lock);
    m_maxLines = qMax<qsizetype>(1, lines);
    while (m_mmo1.size() > m_maxLines)
        m_mmo1.removeFirst();
    while (m_mmo2.size() > m_maxLines)
        m_mmo2.removeFirst();
}

QString Protocols::keep(QStringList &memo, QString line, qint64 &written)
{
    if (line.size() > kMaxLineChars) {
        line.truncate(kMaxLineChars - 1);
        line += QChar(0x2026);
    }
    memo.append(std::move(line));
    ++written;
    while (memo.size() > m_maxLines)
        memo.removeFirst(); // O(1): the list keeps its free space at the start
    return memo.constLast();
}

void Protocols::setChbx_protokol(bool on)
{
    if (m_enabled.exchange(on) == on)
        return;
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
    QString line;
    {
        const QMutexLocker locked(&m_lock);
        line = keep(m_mmo2, message + QLatin1Char(' ') + timeStamp(m_clock.now()), m_mmo2Written);
        m_eLog = line;
    }
    emit operationsLineAdded(line);
}

void Protocols::session(const QString &line)
{
    if (!m_enabled)
        return;
    QString kept;
    {
        const QMutexLocker locked(&m_lock);
        kept = keep(m_mmo1, line, m_mmo1Written);
    }
    emit sessionLineAdded(kept);
}

} // namespace zarvel
