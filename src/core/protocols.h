#pragma once

#include <QObject>
#include <QStringList>

namespace zarvel {

class Clock;

// The two in-window protocols: the session protocol of the register link (`mmo1`, plain lines)
// and the operations protocol (`mmo2`, one time-stamped line per `writelog`), plus the last-line
// field `e_log`. Nothing is written while `chbx_protokol` is unticked.
class Protocols : public QObject {
    Q_OBJECT
public:
    explicit Protocols(const Clock &clock, QObject *parent = nullptr);

    bool chbx_protokol() const { return m_enabled; }
    // Sets the flag only; showing and hiding the pages is the window's `chbx_protokolChange`.
    void setChbx_protokol(bool on);

    // Operations protocol: message + " " + "YYYY.MM.DD hh:mm:ss_zzz".
    void writelog(const QString &message);
    // The same line whether or not `chbx_protokol` is ticked: for what must leave a trace even
    // with nobody watching (a receipt that was not printed).
    void writelogAlways(const QString &message);
    // Session protocol: one plain line.
    void session(const QString &line);

    const QStringList &mmo1() const { return m_mmo1; }
    const QStringList &mmo2() const { return m_mmo2; }
    const QString &e_log() const { return m_eLog; }

    // The time-stamp pattern of the operations protocol.
    static QString timeStamp(const QDateTime &t);

signals:
    // Every message given to writelog, without its time stamp, whether or not the protocol is on
    // (for the headless tool's report of what a command did).
    void messageLogged(const QString &message);
    void sessionLineAdded(const QString &line);
    void operationsLineAdded(const QString &line);
    void enabledChanged(bool on);

private:
    const Clock &m_clock;
    bool m_enabled = false;
    QStringList m_mmo1;
    QStringList m_mmo2;
    QString m_eLog;
};

} // namespace zarvel
