#include "fiscal/emulatorfolder.h"

#include "core/ownerlock.h"

#include "core/syncfolder.h"
#include "fiscal/emulatorjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include <limits>

namespace zarvel::fiscal {

namespace {

constexpr qint64 kMaxStateBytes = Q_INT64_C(512) * 1024 * 1024;

QString newSerial()
{
    // Fourteen digits like a register's factory number, "00" for the emulator's model.
    QString serial = QStringLiteral("00");
    for (int i = 0; i < 12; ++i)
        serial += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return serial;
}

// The state file as read: `documents` is how many documents of the journal file it covers, -1 for
// a state of the older form that holds its journal itself.
struct StateFile {
    EmulatorState state;
    qsizetype documents = -1;
};

std::optional<StateFile> readStateFile(const QString &path, QString *error)
{
    QFile file(path);
    if (file.size() > kMaxStateBytes) {
        *error = QStringLiteral("файл состояния слишком велик");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    StateFile read;
    std::optional<EmulatorState> state = EmulatorState::fromJson(file.readAll(), error, &read.documents);
    if (!state)
        return std::nullopt;
    read.state = std::move(*state);
    return read;
}

} // namespace

EmulatorFolder::EmulatorFolder(QString dir) : m_dir(std::move(dir))
{
}

EmulatorFolder::~EmulatorFolder()
{
    unlock();
}

QString EmulatorFolder::filePath(const QString &name) const
{
    return QDir(m_dir).filePath(name);
}

EmulatorFolder::LockFailure EmulatorFolder::lock(QString *holder)
{
    auto lock = std::make_unique<QLockFile>(filePath(kLockFile));
    if (!takeOwnerLock(*lock)) {
        qint64 pid = 0;
        QString host, app;
        lock->getLockInfo(&pid, &host, &app);
        if (lock->error() != QLockFile::LockFailedError)
            return LockFailure::Unavailable;
        *holder = (app.isEmpty() ? QStringLiteral("процесс ") : app + QStringLiteral(", процесс ")) +
                  QString::number(pid);
        return LockFailure::Busy;
    }
    m_lock = std::move(lock);
    return LockFailure::None;
}

void EmulatorFolder::unlock()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

std::optional<EmulatorFolder::Loaded> EmulatorFolder::load(LoadFailure *failure, QString *description)
{
    const QString journalPath = filePath(kJournalFile);
    const auto failed = [&](LoadFailure kind, const QString &why) -> std::optional<Loaded> {
        *failure = kind;
        if (kind == LoadFailure::Corrupt)
            *description =
                QStringLiteral("Файл состояния ККМ ") + kStateFile + QStringLiteral(" поврежден: ") + why;
        else
            *description = QStringLiteral("Не удалось записать состояние ККМ: ") + why;
        return std::nullopt;
    };
    Loaded loaded;
    QString error;
    if (!QFile::exists(filePath(kStateFile))) {
        // A journal without its state: nothing is written over it.
        if (QFile::exists(journalPath))
            return failed(LoadFailure::Corrupt,
                          QStringLiteral("его нет, а журнал ") + kJournalFile + QStringLiteral(" есть"));
        loaded.state = EmulatorState::fresh(newSerial());
        if (!save(loaded.state, 0, &error))
            return failed(LoadFailure::WriteFailed, error);
        m_journalBytes = 0;
        return loaded;
    }
    std::optional<StateFile> read = readStateFile(filePath(kStateFile), &error);
    std::optional<qint64> bytes;
    if (read && read->documents >= 0)
        bytes = EmulatorJournalFile::read(journalPath, read->documents, read->state, &loaded.note, &error);
    if (!read || (read->documents >= 0 && !bytes))
        return failed(LoadFailure::Corrupt, error);
    loaded.state = std::move(read->state);
    if (read->documents >= 0) {
        m_journalBytes = *bytes;
        return loaded;
    }
    // A folder of an older version: the journal moves to a file of its own, then the state without
    // it replaces the old one (a stop in between only repeats this).
    if (!EmulatorJournalFile::write(journalPath, loaded.state.journal, &error) ||
        !save(loaded.state, loaded.state.journal.size(), &error))
        return failed(LoadFailure::WriteFailed, error);
    m_journalBytes = QFileInfo(journalPath).size();
    return loaded;
}

bool EmulatorFolder::cutJournal(QString *error)
{
    return EmulatorJournalFile::cut(filePath(kJournalFile), m_journalBytes, error);
}

bool EmulatorFolder::save(const EmulatorState &state, qsizetype journalDocuments, QString *error) const
{
    QSaveFile file(filePath(kStateFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(state.toStateJson(journalDocuments)) < 0 ||
        !file.commit()) {
        *error = file.errorString();
        return false;
    }
    // The rename that replaced the state is made durable with it.
    syncFolderOf(file.fileName());
    return true;
}

bool EmulatorFolder::store(const EmulatorState &next, const QList<EmulatedDocument> &made, QString *failure)
{
    const QString journalPath = filePath(kJournalFile);
    QString error;
    qint64 journalBytes = m_journalBytes;
    if (!made.isEmpty()) {
        journalBytes = EmulatorJournalFile::append(journalPath, m_journalBytes, made, &error);
        if (journalBytes < 0) {
            *failure = QStringLiteral("Не удалось записать журнал ККМ: ") + error;
            return false;
        }
    }
    if (!save(next, next.journal.size() + made.size(), &error)) {
        // The line past the saved state would be cut off anyway; cut it now if possible.
        if (!made.isEmpty())
            EmulatorJournalFile::cut(journalPath, m_journalBytes, nullptr);
        *failure = QStringLiteral("Не удалось записать состояние ККМ: ") + error;
        return false;
    }
    m_journalBytes = journalBytes;
    return true;
}

bool EmulatorFolder::appendTape(const QString &text, QString *error)
{
    QFile tape(filePath(kTapeFile));
    const QByteArray bytes = text.toUtf8();
    if (!tape.open(QIODevice::WriteOnly | QIODevice::Append) || tape.write(bytes) != bytes.size() ||
        !tape.flush()) {
        *error = QStringLiteral("лента ") + kTapeFile + QStringLiteral(" недоступна");
        return false;
    }
    return true;
}

std::optional<EmulatorState> EmulatorFolder::readState(const QString &dir, QString *error, QString *note)
{
    if (note)
        note->clear();
    const QString path = QDir(dir).filePath(kStateFile);
    QString why = QStringLiteral("нет файла состояния");
    std::optional<StateFile> read = QFile::exists(path) ? readStateFile(path, &why) : std::nullopt;
    if (read && read->documents >= 0 &&
        !EmulatorJournalFile::read(QDir(dir).filePath(kJournalFile), read->documents, read->state, note,
                                   &why))
        read.reset();
    if (!read) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return std::move(read->state);
}

std::optional<EmulatorFaults> EmulatorFolder::readFaults(const QString &dir, QString *error)
{
    QFile file(QDir(dir).filePath(kFaultsFile));
    if (!file.exists())
        return EmulatorFaults();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return EmulatorFaults::parse(file.read(64 * 1024 + 1), error);
}

bool EmulatorFolder::writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error)
{
    QDir().mkpath(dir);
    QSaveFile file(QDir(dir).filePath(kFaultsFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(faults.toText()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    syncFolderOf(file.fileName());
    return true;
}

namespace {

QString newStorageSerial()
{
    // Sixteen digits like a fiscal storage's number, "99" for the emulator's.
    QString serial = QStringLiteral("99");
    for (int i = 0; i < 14; ++i)
        serial += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return serial;
}

const QString kEarlierJournalPrefix = QStringLiteral("journal-fn");

} // namespace

bool EmulatorFolder::replaceStorage(const QString &dir, bool newRegister, QString *error)
{
    EmulatorFolder folder(dir);
    QString holder;
    if (folder.lock(&holder) != LockFailure::None) {
        *error = holder.isEmpty() ? QStringLiteral("папка ККМ недоступна") : QStringLiteral("ККМ занята: ") + holder;
        return false;
    }
    LoadFailure failure = LoadFailure::Corrupt;
    std::optional<Loaded> loaded = folder.load(&failure, error);
    if (!loaded)
        return false;
    EmulatorState next = loaded->state;
    // The journal of the storage that goes is kept first, whole; a stop before the state is
    // replaced leaves the register as it was.
    const QString kept = folder.filePath(kEarlierJournalPrefix + next.fnSerial + QStringLiteral(".jsonl"));
    QFile::remove(kept);
    const QString journal = folder.filePath(kJournalFile);
    // A storage that made no document yet has no journal file: an empty one is kept.
    const bool keptWhole = QFile::exists(journal) ? QFile::copy(journal, kept) : QFile(kept).open(QIODevice::WriteOnly);
    if (!keptWhole) {
        *error = QStringLiteral("не удалось сохранить журнал ФН ") + next.fnSerial;
        return false;
    }
    syncFolderOf(kept);
    if (newRegister) {
        next.serial = newSerial();
        next.lastSequence = 0;
    }
    next.fnSerial = newStorageSerial();
    next.lastDocumentNumber = 0;
    next.shiftOpen = false;
    next.shiftOpened = QDateTime();
    next.unsentCount = 0;
    next.firstUnsentNumber = 0;
    next.openDocument.reset();
    next.pendingTape.clear();
    next.pendingNumbers.clear();
    next.journal.clear();
    if (!folder.save(next, 0, error))
        return false;
    folder.m_journalBytes = 0;
    return folder.cutJournal(error);
}

std::optional<QList<EmulatedDocument>> EmulatorFolder::earlierDocuments(const QString &dir, QString *error)
{
    QList<EmulatedDocument> documents;
    QFileInfoList files = QDir(dir).entryInfoList({kEarlierJournalPrefix + QStringLiteral("*.jsonl")}, QDir::Files,
                                                  QDir::Time | QDir::Reversed);
    for (const QFileInfo &file : files) {
        QFile f(file.filePath());
        if (!f.open(QIODevice::ReadOnly)) {
            *error = file.fileName() + QStringLiteral(": ") + f.errorString();
            return std::nullopt;
        }
        const qsizetype lines = f.readAll().count('\n');
        EmulatorState state;
        state.lastDocumentNumber = std::numeric_limits<int>::max(); // the storage's numbers, whatever they reached
        QString note;
        if (!EmulatorJournalFile::read(file.filePath(), lines, state, &note, error))
            return std::nullopt;
        documents += state.journal;
    }
    return documents;
}

} // namespace zarvel::fiscal
