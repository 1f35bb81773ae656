#pragma once

#include "fiscal/emulatorfaults.h"
#include "fiscal/emulatorstate.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QLockFile;

namespace zarvel::fiscal {

// The register emulator's folder and its files: the lock of a connection, the state and its
// journal, the paper tape, the faults file. A command's documents go to the journal first (synced
// to the disk) and its state after them, written atomically, so a stop at any point leaves the
// register as it was before the command or after it.
class EmulatorFolder {
public:
    static inline const QString kStateFile = QStringLiteral("state.json");
    static inline const QString kJournalFile = QStringLiteral("journal.jsonl");
    static inline const QString kTapeFile = QStringLiteral("tape.txt");
    static inline const QString kFaultsFile = QStringLiteral("faults.txt");
    static inline const QString kLockFile = QStringLiteral("register.lock");

    explicit EmulatorFolder(QString dir);
    ~EmulatorFolder();
    EmulatorFolder(const EmulatorFolder &) = delete;
    EmulatorFolder &operator=(const EmulatorFolder &) = delete;

    const QString &dir() const { return m_dir; }
    QString filePath(const QString &name) const;

    // ---- the lock: one connection at a time
    enum class LockFailure {
        None,
        Busy,        // another program holds the lock; `*holder` says which ("app, процесс 123")
        Unavailable, // the folder cannot be reached
    };
    // Takes register.lock; a lock left by a program that crashed is taken over (its process is gone).
    LockFailure lock(QString *holder);
    void unlock();

    // ---- the state and its journal
    enum class LoadFailure {
        Corrupt,     // the state or journal is damaged: nothing is written
        WriteFailed, // a new or older folder's state cannot be written
    };
    // The state as open() reads it; `note` tells what was left out of the journal (the end of a
    // command a stop cut short).
    struct Loaded {
        EmulatorState state;
        QString note;
    };
    // Reads the state with its journal: a fresh register (its state written at once) for a folder
    // without one, an older folder (the journal inside the state) moved to the two files. Nothing,
    // the failure and its description when it cannot.
    std::optional<Loaded> load(LoadFailure *failure, QString *description);
    // Cuts off what the journal holds past the loaded state.
    bool cutJournal(QString *error);
    // Replaces the state; `journalDocuments` is how many documents of the journal file it covers.
    bool save(const EmulatorState &state, qsizetype journalDocuments, QString *error) const;
    // A command's result: the documents `made` appended to the journal, then `next` saved as the
    // state covering them (`next` holds the journal as it was). False and why when either cannot
    // be written; the folder then holds the state as it was.
    bool store(const EmulatorState &next, const QList<EmulatedDocument> &made, QString *failure);

    // Appends printed text to the paper tape; false and why when it cannot.
    bool appendTape(const QString &text, QString *error);

    // Reading and writing a folder without a connection (for the headless tool).
    static std::optional<EmulatorState> readState(const QString &dir, QString *error,
                                                  QString *note = nullptr);
    static std::optional<EmulatorFaults> readFaults(const QString &dir, QString *error);
    static bool writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error);

    // The register's fiscal storage replaced (a full or expired storage; with `newRegister` the
    // whole register, with a new factory number): the fiscal document numbers start again from 1.
    // The journal of the storage that is gone is kept as "journal-fn<number>.jsonl" beside the
    // state. Nobody may be connected. False and why when it cannot be done.
    static bool replaceStorage(const QString &dir, bool newRegister, QString *error);
    // The documents of the storages replaced before the present one, oldest first.
    static std::optional<QList<EmulatedDocument>> earlierDocuments(const QString &dir, QString *error);

private:
    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    qint64 m_journalBytes = 0; // the part of the journal file the saved state covers
};

} // namespace zarvel::fiscal
