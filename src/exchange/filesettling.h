#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace zarvel::exchange {

// When an exchange file is complete. A file is taken only once its size and modification time
// have stayed the same for `settleMs` of the program's clock, as seen by this program (not by the
// file's own time stamp, which a file server's clock may put anywhere). An empty file is never
// complete. A file that is still changing after `settleMaxS` is told of once and goes on being
// watched.
class FileSettling {
public:
    struct Stamp {
        qint64 size = -1;
        qint64 timeMs = 0; // modification time, ms since the epoch
        bool operator==(const Stamp &) const = default;
    };
    enum class Verdict {
        Complete, // unchanged for the settle time
        Settling, // changed lately (or first seen now)
        Overdue,  // still changing after the longest wait: said once, then Settling again
    };

    void setLimits(int settleMs, int settleMaxS);
    int settleMs() const { return m_settleMs; }

    // `nowMs`: the program's monotonic clock (Clock::monotonicMs).
    Verdict observe(const QString &name, const Stamp &stamp, qint64 nowMs);
    // The file is known to be changing now (its writer holds it, it changed while it was read):
    // its settle time starts again.
    void restart(const QString &name, const Stamp &stamp, qint64 nowMs);
    // Files no longer in the folder are forgotten.
    void keepOnly(const QSet<QString> &names);
    // How long until the first settling file may be complete; nothing when none is settling (an
    // empty file, never complete, and one already told of as overdue do not count).
    std::optional<qint64> msUntilNextCheck(qint64 nowMs) const;

private:
    struct Seen {
        Stamp stamp;
        qint64 changed = 0; // when the stamp was last seen to change
        qint64 first = 0;   // when the file was first seen unsettled
        bool overdueSaid = false;
        bool complete = false;
    };
    int m_settleMs = 1000;
    qint64 m_settleMaxMs = 60000;
    QHash<QString, Seen> m_seen;
};

// Orders exchange files by arrival: the older modification time first, then the name with its
// numbers compared as numbers ("obmen_9" before "obmen_10").
bool arrivesBefore(qint64 timeA, const QString &nameA, qint64 timeB, const QString &nameB);

// The entries of `folder` whose names start with `prefix` (files, and links whatever they point
// to, hidden ones too; no folders), with their stamps, in no order. Listed with one look at each
// entry: a folder of ten thousand files is read every poll.
struct FolderEntry {
    QString name;
    FileSettling::Stamp stamp;
};
QList<FolderEntry> listEntries(const QString &folder, const QString &prefix);

// The stamp of one file (size -1 when it cannot be looked at).
FileSettling::Stamp stampOfFile(const QString &path);

// Windows: another program holds the file open for writing (it cannot be opened without sharing
// for writing). Elsewhere there is no such lock to ask about, and the answer is false.
bool heldByWriter(const QString &path);

} // namespace zarvel::exchange
