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

    // Takes the lock and starts listening: true for the first copy. False when another copy runs.
    bool claim();
    // For a later copy: asks the running one to show its window. True when the request was
    // delivered within `timeoutMs` (the first copy may still be starting).
    bool askPrimaryToShow(int timeoutMs = 3000);

    QString lockFilePath() const;
    QString serverName() const { return m_key; }

signals:
    // A later copy asked this one to show its window.
    void showRequested();

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace zarvel::app
