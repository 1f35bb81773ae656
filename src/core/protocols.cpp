#include "core/protocols.h"

#include "core/clock.h"

namespace zarvel {

Protocols::Protocols(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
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
    const QString line = message + QLatin1Char(' ') + timeStamp(m_clock.now());
    m_mmo2.append(line);
    m_eLog = line;
    emit operationsLineAdded(line);
}

void Protocols::session(const QString &line)
{
    if (!m_enabled)
        return;
    m_mmo1.append(line);
    emit sessionLineAdded(line);
}

} // namespace zarvel
