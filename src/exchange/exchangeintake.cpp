#include "exchange/exchangeintake.h"

#include "core/clock.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "exchange/exchangefile.h"
#include "exchange/wholefile.h"
#include "sales/salesjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace zarvel::exchange {

namespace {

const QString kFileSource = QStringLiteral("file");
const QString kLocked = QStringLiteral("Файл заблокирован");

// In the order the files arrived: the oldest first, "obmen_9" before "obmen_10". A heap: most
// polls take the first file, and the folder may hold thousands.
bool laterArrival(const FolderEntry &a, const FolderEntry &b)
{
    return arrivesBefore(b.stamp.timeMs, b.name, a.stamp.timeMs, a.name);
}

} // namespace

ExchangeIntake::ExchangeIntake(IntakeContext context, QObject *parent) : QObject(parent), m_ctx(std::move(context))
{
}

ExchangeIntake::~ExchangeIntake() = default;

std::optional<ExchangeIntake::Found> ExchangeIntake::firstFile() const
{
    QList<FolderEntry> entries = listEntries(m_ctx.folder(), QStringLiteral("obmen_"));
    if (entries.isEmpty())
        return std::nullopt;
    const FolderEntry first = *std::min_element(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return laterArrival(b, a);
    });
    return Found{first.name, std::nullopt, std::nullopt, first.stamp, false};
}

std::optional<ExchangeIntake::Found> ExchangeIntake::nextFile()
{
    QList<FolderEntry> candidates = listEntries(m_ctx.folder(), QStringLiteral("obmen_"));
    std::make_heap(candidates.begin(), candidates.end(), laterArrival);
    const qint64 now = m_ctx.clock.monotonicMs();
    m_settling.setLimits(m_ctx.settleMs ? m_ctx.settleMs() : 0, m_ctx.settleMaxS ? m_ctx.settleMaxS() : 60);
    QSet<QString> present;
    for (const FolderEntry &c : candidates)
        present.insert(c.name);
    m_settling.keepOnly(present);
    for (auto it = m_unreadableSaid.begin(); it != m_unreadableSaid.end();)
        it = present.contains(it.key()) ? std::next(it) : m_unreadableSaid.erase(it);

    const bool archiving = !m_ctx.archiveFolder().trimmed().isEmpty();
    std::optional<Found> result;
    while (!candidates.isEmpty() && !result) {
        std::pop_heap(candidates.begin(), candidates.end(), laterArrival);
        const FolderEntry c = candidates.takeLast();
        if (look(c, now, archiving, &result) == Look::Take)
            break;
        result.reset();
    }
    if (!result)
        scheduleSettleCheck(now);
    return result;
}

// One file of the folder, in its turn: taken (found set), or passed by for now.
ExchangeIntake::Look ExchangeIntake::look(const FolderEntry &c, qint64 now, bool archiving, std::optional<Found> *found)
{
    const QString path = QDir(m_ctx.folder()).filePath(c.name);
    const FileSettling::Verdict verdict = m_settling.observe(c.name, c.stamp, now);
    if (verdict == FileSettling::Verdict::Overdue)
        m_ctx.protocols.writelogAlways(QStringLiteral("Файл %1 все еще записывается (%2 с): ждем, пока он не перестанет меняться")
                                           .arg(QDir::toNativeSeparators(path))
                                           .arg(m_ctx.settleMaxS ? m_ctx.settleMaxS() : 60));
    if (verdict != FileSettling::Verdict::Complete) {
        // A file still being written holds nothing behind it. An empty one that cannot even be
        // opened is told of now: it may never be written.
        if (c.stamp.size == 0 && !m_unreadableSaid.contains(c.name)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                sayUnreadable(c.name, c.stamp, f.errorString());
        }
        return Look::Pass;
    }
    // A file that stays in the folder after its sale is known by its identity, unread.
    if (const std::optional<FileIdentity> own = ownIdentity(c.name, c.stamp)) {
        if (!archiving)
            return Look::Pass;
        sales::SalesJournal *j = m_ctx.journal.openJournal();
        const std::optional<Sale> sale = j ? j->sale(own->saleId) : std::nullopt;
        if (!sale || sale->path != QDir::toNativeSeparators(path))
            return Look::Pass;
        *found = Found{c.name, std::nullopt, sale, c.stamp, false};
        return Look::Take;
    }
    if (heldByWriter(path)) {
        m_settling.restart(c.name, c.stamp, now);
        return Look::Pass;
    }
    QString why;
    const std::optional<QByteArray> bytes = readWholeFile(path, &why);
    if (!bytes) {
        // Passed by with one message and tried again at later polls; the files behind it go on.
        if (!m_unreadableSaid.contains(c.name) || !(m_unreadableSaid.value(c.name) == c.stamp))
            sayUnreadable(c.name, c.stamp, why);
        return Look::Pass;
    }
    m_unreadableSaid.remove(c.name);
    // Changed while it was read: not complete after all.
    const FileSettling::Stamp after = stampOfFile(path);
    if (!(after == c.stamp) || bytes->size() != c.stamp.size) {
        m_settling.restart(c.name, after, now);
        return Look::Pass;
    }
    *found = Found{c.name, bytes, std::nullopt, c.stamp, false};
    return match(**found, archiving);
}

ExchangeIntake::Look ExchangeIntake::match(Found &found, bool archiving)
{
    sales::SalesJournal *j = m_ctx.journal.openJournal();
    if (!j)
        return Look::Take;
    std::optional<Sale> sale = j->find(kFileSource, found.name, contentHash(*found.bytes));
    if (!sale)
        return Look::Take;
    if (!sale->archivePath.isEmpty()) {
        found.repeat = true; // the same sale again after its file went to the archive: a new one
        return Look::Take;
    }
    // The sale's own file, still in the folder (no archive folder, the program stopped before the
    // move, the move failed, or somebody touched it): the same name and content are that sale,
    // whatever the file's time says. Known by this stamp from now on, without reading it again.
    if (!(sale->fileSize == found.stamp.size && sale->fileTimeMs == found.stamp.timeMs))
        rememberStamp(sale->id, found.name, found.stamp);
    const QString nativePath = QDir::toNativeSeparators(QDir(m_ctx.folder()).filePath(found.name));
    if (!archiving || sale->path != nativePath)
        return Look::Pass;
    found.sale = std::move(sale);
    return Look::Take;
}

void ExchangeIntake::rememberStamp(qint64 saleId, const QString &name, const FileSettling::Stamp &stamp)
{
    if (m_identitiesLoaded)
        m_identities[name].append(FileIdentity{saleId, name, stamp.size, stamp.timeMs, false});
}

void ExchangeIntake::sayUnreadable(const QString &name, const FileSettling::Stamp &stamp, const QString &why)
{
    m_unreadableSaid.insert(name, stamp);
    m_ctx.protocols.writelogAlways(kLocked + QStringLiteral(": ") +
                                   QDir::toNativeSeparators(QDir(m_ctx.folder()).filePath(name)) +
                                   QStringLiteral(" (") + why + QStringLiteral("), попробуем позже"));
}

// A file still being written is looked at again as soon as it may have settled.
void ExchangeIntake::scheduleSettleCheck(qint64 now)
{
    const std::optional<qint64> next = m_settling.msUntilNextCheck(now);
    if (next && !m_ctx.settleTimer.enabled()) {
        m_ctx.settleTimer.setInterval(int(std::clamp<qint64>(*next, 50, 60000)));
        m_ctx.settleTimer.setEnabled(true);
    }
}

bool ExchangeIntake::settling() const
{
    return m_settling.msUntilNextCheck(m_ctx.clock.monotonicMs()).has_value();
}

void ExchangeIntake::restartSettling(const QString &path)
{
    m_settling.restart(QFileInfo(path).fileName(), stampOfFile(path), m_ctx.clock.monotonicMs());
}

// ---- Identities

std::optional<FileIdentity> ExchangeIntake::ownIdentity(const QString &name, const FileSettling::Stamp &stamp)
{
    if (!m_identitiesLoaded) {
        sales::SalesJournal *j = m_ctx.journal.openJournal();
        if (!j)
            return std::nullopt;
        m_identities.clear();
        for (const FileIdentity &id : j->fileIdentities(kFileSource))
            m_identities[id.key].append(id);
        m_identitiesLoaded = true;
    }
    const auto it = m_identities.constFind(name);
    if (it == m_identities.constEnd())
        return std::nullopt;
    for (auto id = it->crbegin(); id != it->crend(); ++id) {
        if (id->size == stamp.size && id->timeMs == stamp.timeMs)
            return id->archived ? std::nullopt : std::optional<FileIdentity>(*id);
    }
    return std::nullopt;
}

void ExchangeIntake::remember(const Sale &sale, qint64 id)
{
    if (sale.fileSize >= 0)
        rememberStamp(id, sale.key, FileSettling::Stamp{sale.fileSize, sale.fileTimeMs});
}

void ExchangeIntake::archived(qint64 saleId)
{
    for (QList<FileIdentity> &list : m_identities) {
        for (FileIdentity &id : list) {
            if (id.saleId == saleId)
                id.archived = true;
        }
    }
}

void ExchangeIntake::forgetIdentities()
{
    m_identities.clear();
    m_identitiesLoaded = false;
}

// ---- The watcher: wakes the poll as soon as a file appears in the exchange folder.

void ExchangeIntake::setWatching(bool on)
{
    if (!on) {
        m_watcher.reset();
        m_watchedFolder.clear();
        return;
    }
    if (!m_watcher) {
        m_watcher = std::make_unique<QFileSystemWatcher>();
        connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
            watchFolder();
            emit folderChanged();
        });
    }
    watchFolder();
}

void ExchangeIntake::watchFolder()
{
    if (!m_watcher)
        return;
    const QString folder = m_ctx.folder();
    if (folder == m_watchedFolder)
        return;
    if (!m_watchedFolder.isEmpty())
        m_watcher->removePath(m_watchedFolder);
    m_watchedFolder.clear();
    if (!folder.isEmpty() && QFileInfo(folder).isDir() && m_watcher->addPath(folder))
        m_watchedFolder = folder;
}

} // namespace zarvel::exchange
