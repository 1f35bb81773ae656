#pragma once

#include "exchange/filesettling.h"
#include "sales/sale.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel {
class Clock;
class Protocols;
class Timer;
} // namespace zarvel

namespace zarvel::sales {
class JournalHolder;
}

namespace zarvel::exchange {

using sales::FileIdentity;
using sales::Sale;

// What the intake reads from the rest of the program. Folders are read when they are needed.
struct IntakeContext {
    Protocols &protocols;
    const Clock &clock;
    sales::JournalHolder &journal; // only looked at when it is open: the intake never opens it
    Timer &settleTimer;            // wakes the poll when a file seen being written may have settled
    std::function<QString()> folder;        // the exchange folder (e_dir_in)
    std::function<QString()> archiveFolder; // the archive folder (e_dir_archive); empty: none
    std::function<int()> settleMs;          // `[exchange] settle_ms=`
    std::function<int()> settleMaxS;        // `[exchange] settle_max_s=`
};

// Which exchange file comes next, in the order the files arrived: a file is taken once it has
// stopped changing (FileSettling), oldest first; a file that stays in the folder after its sale is
// known by its identity (name, size, time) without being read again; a file another program still
// holds, or that changes while it is read, is passed by until it settles; one that cannot be read
// is said once and tried again later. The folder's watcher tells of files as they appear.
class ExchangeIntake : public QObject {
    Q_OBJECT
public:
    struct Found {
        QString name;
        std::optional<QByteArray> bytes; // the whole file, read once it was complete
        std::optional<Sale> sale;        // the journal's sale whose own file this is
        FileSettling::Stamp stamp;
        bool repeat = false; // the same name and content as a sale whose file went to the archive
    };

    explicit ExchangeIntake(IntakeContext context, QObject *parent = nullptr);
    ~ExchangeIntake() override;

    // The loading by hand: the first exchange file of the folder as it is, unread.
    std::optional<Found> firstFile() const;
    // Automatic mode: the next complete file whose sale is not over (or whose sale is over while
    // the file is still in the folder, to be archived).
    std::optional<Found> nextFile();
    // A file still being written will be taken once it settles.
    bool settling() const;
    // The file at `path` is known to be changing now: its settle time starts again.
    void restartSettling(const QString &path);

    // ---- Identities of the files whose sales the journal holds
    void remember(const Sale &sale, qint64 id);
    void archived(qint64 saleId);
    // Read again from the journal at the next look (another journal, or a move not traced).
    void forgetIdentities();

    // ---- The watcher
    void setWatching(bool on);
    bool watching() const { return m_watcher != nullptr; }

signals:
    // Something changed in the exchange folder.
    void folderChanged();

private:
    enum class Look { Pass, Take };
    Look look(const FolderEntry &entry, qint64 nowMs, bool archiving, std::optional<Found> *found);
    // The sale this complete file belongs to, when the journal holds one.
    Look match(Found &found, bool archiving);
    std::optional<FileIdentity> ownIdentity(const QString &name, const FileSettling::Stamp &stamp);
    void rememberStamp(qint64 saleId, const QString &name, const FileSettling::Stamp &stamp);
    void sayUnreadable(const QString &name, const FileSettling::Stamp &stamp, const QString &why);
    void scheduleSettleCheck(qint64 nowMs);
    void watchFolder();

    IntakeContext m_ctx;
    FileSettling m_settling;
    QHash<QString, FileSettling::Stamp> m_unreadableSaid; // the file and its stamp when it was said
    bool m_identitiesLoaded = false;
    QHash<QString, QList<FileIdentity>> m_identities; // by file name
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QString m_watchedFolder;
};

} // namespace zarvel::exchange
