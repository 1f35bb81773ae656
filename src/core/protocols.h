#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>

namespace zarvel {

class Clock;

// The two in-window protocols: the session protocol of the register link (`mmo1`, plain lines)
// and the operations protocol (`mmo2`, one time-stamped line per `writelog`), plus the last-line
// field `e_log`. Nothing is written while `chbx_protokol` is unticked.
//
// A protocol keeps its last `maxLines()` lines in memory (a long day, or a client of the API,
// never grows it without limit); the counts of lines ever written tell a view which lines are
// new. A line is cut to `kMaxLineChars`. The whole protocol goes to a file when the settings ask
// (ProtocolFile, fed by the signals).
//
// Lines may be written from any thread (the print queue writes from its own): the memos are kept
// under a lock and read as copies; the signals reach an object of another thread queued.
class Protocols : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultMaxLines = 5000;
    static constexpr qsizetype kMaxLineChars = 1000;

    explicit Protocols(const Clock &clock, QObject *parent = nullptr);

    qsizetype maxLines() const;
    // At least one; lines over it are dropped from the start at once.
    void setMaxLines(qsizetype lines);
    // Lines ever added to each protocol (the memos hold the last maxLines() of them).
    qint64 mmo1Written() const;
    qint64 mmo2Written() const;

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

    QStringList mmo1() const;
    QStringList mmo2() const;
    QString e_log() const;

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
    // The line as kept (cut when too long); under the lock.
    QString keep(QStringList &memo, QString line, qint64 &written);

    const Clock &m_clock;
    std::atomic<bool> m_enabled = false;
    mutable QMutex m_lock; // the memos, their counts and e_log
    qsizetype m_maxLines = kDefaultMaxLines;
    qint64 m_mmo1Written = 0;
    qint64 m_mmo2Written = 0;
    QStringList m_mmo1;
    QStringList m_mmo2;
    QString m_eLog;
};

} // namespace zarvel
