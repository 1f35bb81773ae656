#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace zarvel::app {

// One running copy of the program per user. The first copy holds a lock file and listens on a
// local socket; a later copy finds the lock taken, asks the first one to show its window through
// the socket, and ends. Both names are per user, so two users of one machine each run their own
// copy. A lock left by a copy that crashed is taken over.
class SingleCopy : public QObject {
    Q_OBJECT
public:
    // `key` names the lock and the socket; only letters, digits, "_" and "-" are kept.
    explicit SingleCopy(const QString &key = defaultKey(), QObject *parent = nullptr);
    ~SingleCopy() override;

    // "zarvel_simple-" and the user's name.
    static QString defaultKey();
    // The key from ZARVEL_SINGLE_COPY_KEY when set (tests run copies of their own), else defaultKey().
    static QString keyFromEnvironment();

    enum class Claim {
        First,         // this is the first copy: the lock is held and the socket listens
        OtherCopyRuns, // a live copy holds the lock
        Failed,        // the lock could not be checked (see errorText); no copy is known to run
    };
    // Takes the lock and starts listening. Only a lock held by a live copy means another copy runs.
    Claim claim();
    // Why the last claim failed.
    QString errorText() const { return m_error; }
    // For a later copy: asks the running one to show its window. True when the request was
    // delivered within `timeoutMs` (the first copy may still be starting).
    bool askPrimaryToShow(int timeoutMs = 3000);

    // The lock lives in the user's runtime folder (the temporary folder where there is none).
    static QString defaultLockFolder();
    void setLockFolder(const QString &folder) { m_lockFolder = folder; }
    QString lockFilePath() const;
    QString serverName() const { return m_key; }

signals:
    // A later copy asked this one to show its window.
    void showRequested();

private:
    QString m_key;
    QString m_lockFolder = defaultLockFolder();
    QString m_error;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace zarvel::app
