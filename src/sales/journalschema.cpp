#include "sales/journalconnection.h"

#include "core/ownerlock.h"

#include <QMutex>
#include <QSet>

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace zarvel::sales {

using journaltext::where;

namespace {

// Raised in the journal's schema (PRAGMA user_version) so that a foreign or newer file is refused.
// 2: the intent of a print (its receipt type, total and write-off flag) beside expected_number.
// 3: the identity of an exchange file (its size and modification time) beside its name and hash.
// 4: the intent's register, fiscal storage, positions and document count.
// 5: the reports asked for with a key.
// 6: the kind of the sale's document (receipt, correction, cash in, cash out).
// 7: the requests of the Web Requests protocol.
constexpr int kSchemaVersion = 7;

const char *const kCreateSql = R"(
CREATE TABLE sales (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  source          TEXT NOT NULL,
  key             TEXT NOT NULL,
  content_hash    TEXT NOT NULL DEFAULT '',
  path            TEXT NOT NULL DEFAULT '',
  archive_path    TEXT NOT NULL DEFAULT '',
  receipt_type    TEXT NOT NULL DEFAULT '',
  total           TEXT NOT NULL DEFAULT '',
  positions       INTEGER NOT NULL DEFAULT 0,
  receipt         BLOB,
  state           TEXT NOT NULL,
  reason          TEXT NOT NULL DEFAULT '',
  expected_number INTEGER NOT NULL DEFAULT 0,
  document_number INTEGER NOT NULL DEFAULT 0,
  fiscal_sign     TEXT NOT NULL DEFAULT '',
  attempts        INTEGER NOT NULL DEFAULT 0,
  day             TEXT NOT NULL,
  created         TEXT NOT NULL,
  updated         TEXT NOT NULL,
  printed         TEXT NOT NULL DEFAULT '',
  intent_type     INTEGER NOT NULL DEFAULT 0,
  intent_total    INTEGER,
  intent_write_off INTEGER NOT NULL DEFAULT 0,
  file_size       INTEGER,
  file_time       INTEGER,
  intent_serial   TEXT NOT NULL DEFAULT '',
  intent_storage  TEXT NOT NULL DEFAULT '',
  intent_digest   TEXT NOT NULL DEFAULT '',
  intent_counter  INTEGER NOT NULL DEFAULT -1,
  kind            TEXT NOT NULL DEFAULT 'receipt'
))";

// From version 1: the columns of the intent.
const char *const kUpgrade1Sql[] = {
    "ALTER TABLE sales ADD COLUMN intent_type INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE sales ADD COLUMN intent_total INTEGER",
    "ALTER TABLE sales ADD COLUMN intent_write_off INTEGER NOT NULL DEFAULT 0",
    "CREATE INDEX sales_path ON sales(source, path)",
};
// From version 2: the exchange file's identity.
const char *const kUpgrade2Sql[] = {
    "ALTER TABLE sales ADD COLUMN file_size INTEGER",
    "ALTER TABLE sales ADD COLUMN file_time INTEGER",
};

// From version 3: which register and fiscal storage the intent was recorded on, its positions, and
// the write-off's count of documents.
const char *const kUpgrade3Sql[] = {
    "ALTER TABLE sales ADD COLUMN intent_serial TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sales ADD COLUMN intent_storage TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sales ADD COLUMN intent_digest TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE sales ADD COLUMN intent_counter INTEGER NOT NULL DEFAULT -1",
};

// From version 4: the reports asked for with a key (the local API's Idempotency-Key).
const char *const kUpgrade4Sql[] = {
    R"(CREATE TABLE reports (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  key             TEXT NOT NULL UNIQUE,
  kind            TEXT NOT NULL,
  state           TEXT NOT NULL,
  reason          TEXT NOT NULL DEFAULT '',
  document_number INTEGER NOT NULL DEFAULT 0,
  fiscal_sign     TEXT NOT NULL DEFAULT '',
  intent_counter  INTEGER NOT NULL DEFAULT -1,
  intent_serial   TEXT NOT NULL DEFAULT '',
  intent_storage  TEXT NOT NULL DEFAULT '',
  created         TEXT NOT NULL,
  updated         TEXT NOT NULL
))",
};

// From version 5: the kind of the document.
const char *const kUpgrade5Sql[] = {
    "ALTER TABLE sales ADD COLUMN kind TEXT NOT NULL DEFAULT 'receipt'",
};

// From version 6: the requests of the Web Requests protocol, under the client's uuid.
const char *const kUpgrade6Sql[] = {
    R"(CREATE TABLE web_requests (
  id              INTEGER PRIMARY KEY AUTOINCREMENT,
  uuid            TEXT NOT NULL UNIQUE,
  body            BLOB NOT NULL,
  state           TEXT NOT NULL,
  results         BLOB,
  callback_url    TEXT NOT NULL DEFAULT '',
  callback_state  TEXT NOT NULL DEFAULT '',
  created         TEXT NOT NULL,
  updated         TEXT NOT NULL
))",
    "CREATE INDEX web_requests_state ON web_requests(state)",
};

const char *const kIndexSql[] = {
    "CREATE INDEX sales_key ON sales(source, key, content_hash)",
    "CREATE INDEX sales_state ON sales(state)",
    "CREATE INDEX sales_day ON sales(day)",
    "CREATE INDEX sales_path ON sales(source, path)",
};

QStringList texts(const auto &list)
{
    QStringList out;
    for (const char *text : list)
        out.append(QString::fromLatin1(text));
    return out;
}

// One opening of the journal's file: each step raises JournalError with the cashier's reason.
class Opening {
public:
    Opening(const QString &path, QSqlDatabase sql) : m_shown(where(path)), m_sql(sql), m_query(sql) {}

    [[noreturn]] void fail(const QString &why) const
    {
        throw JournalError(QStringLiteral("Журнал продаж %1 недоступен: %2").arg(m_shown, why));
    }
    void run(const QString &text)
    {
        if (!m_query.exec(text))
            fail(m_query.lastError().text());
    }
    QVariant scalar(const QString &text)
    {
        run(text);
        return m_query.next() ? m_query.value(0) : QVariant();
    }

    // The schema version of a file this program can read; a damaged file or one that is not a
    // database fails here and is left untouched.
    int readableVersion()
    {
        const QString check = scalar(QStringLiteral("PRAGMA quick_check")).toString();
        if (check != QLatin1String("ok"))
            fail(QStringLiteral("файл поврежден (%1)")
                     .arg(check.isEmpty() ? QStringLiteral("проверка не прошла") : check));
        const int version = scalar(QStringLiteral("PRAGMA user_version")).toInt();
        const int tables = scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toInt();
        if (version > kSchemaVersion)
            fail(QStringLiteral("журнал записан более новой версией программы"));
        if (version == 0 && tables > 0)
            fail(QStringLiteral("это не журнал продаж"));
        if (version >= 1) {
            const QSqlRecord columns = m_sql.record(QStringLiteral("sales"));
            if (columns.isEmpty() || !columns.contains(QStringLiteral("content_hash")))
                fail(QStringLiteral("файл поврежден (нет таблицы продаж)"));
        }
        return version;
    }

    // Writing: WAL and full sync; a new journal is made, or an older one given the newer columns,
    // in one transaction. The version the journal has afterwards.
    int prepareForWriting(int version)
    {
        if (scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString().toLower() != QLatin1String("wal"))
            fail(QStringLiteral("не удалось включить режим WAL"));
        run(QStringLiteral("PRAGMA synchronous=FULL"));
        QStringList steps;
        if (version == 0)
            steps = QStringList{QString::fromLatin1(kCreateSql)} + texts(kIndexSql);
        if (version >= 1 && version < 2)
            steps += texts(kUpgrade1Sql);
        if (version >= 1 && version < 3)
            steps += texts(kUpgrade2Sql);
        if (version >= 1 && version < 4)
            steps += texts(kUpgrade3Sql);
        if (version < 5)
            steps += texts(kUpgrade4Sql);
        if (version >= 1 && version < 6)
            steps += texts(kUpgrade5Sql);
        if (version < 7)
            steps += texts(kUpgrade6Sql);
        if (steps.isEmpty())
            return version;
        if (!m_sql.transaction())
            fail(m_sql.lastError().text());
        for (const QString &step : steps)
            run(step);
        run(QStringLiteral("PRAGMA user_version=%1").arg(kSchemaVersion));
        if (!m_sql.commit())
            fail(m_sql.lastError().text());
        return kSchemaVersion;
    }

    void finish() { m_query.finish(); }

private:
    QString m_shown;
    QSqlDatabase m_sql;
    QSqlQuery m_query;
};

[[noreturn]] void failOpening(const QString &path, const QString &why)
{
    throw JournalError(QStringLiteral("Журнал продаж %1 недоступен: %2").arg(where(path), why));
}

// The file may be opened (or made) as asked: a path, a file, its folder.
void checkPlace(const QString &path, SalesJournal::Access access)
{
    if (path.trimmed().isEmpty())
        failOpening(path, QStringLiteral("не задан путь к файлу журнала"));
    const QFileInfo info(path);
    const bool exists = info.exists();
    if (exists && !info.isFile())
        failOpening(path, QStringLiteral("это не файл"));
    if (access == SalesJournal::Access::ReadOnly && !exists)
        failOpening(path, QStringLiteral("файла нет"));
    if (!exists && !QDir().mkpath(info.absolutePath()))
        failOpening(path, QStringLiteral("не удалось создать папку %1").arg(where(info.absolutePath())));
}

} // namespace

bool SalesJournal::Db::lockHeld(const QString &path, std::optional<bool> held)
{
    static QMutex mutex;
    static QSet<QString> paths;
    const QMutexLocker locked(&mutex);
    const QString key = QFileInfo(path).absoluteFilePath();
    if (held) {
        if (*held)
            paths.insert(key);
        else
            paths.remove(key);
    }
    return paths.contains(key);
}

void SalesJournal::open(Access access)
{
    close();
    checkPlace(m_path, access);
    auto db = std::make_unique<Db>(m_path);
    db->readOnly = access == Access::ReadOnly;
    if (access == Access::Companion && !Db::lockHeld(db->lockPath()))
        failOpening(m_path, QStringLiteral("программа его еще не открыла"));
    if (access == Access::ReadWrite) {
        // Only the owner's death frees the lock, never its age: a long pause is not a crash.
        if (!takeOwnerLock(db->lock)) {
            if (db->lock.error() == QLockFile::LockFailedError)
                failOpening(m_path, QStringLiteral("он открыт другой копией программы"));
            failOpening(m_path, QStringLiteral("не удалось создать файл блокировки %1")
                                    .arg(where(m_path + QStringLiteral(".lock"))));
        }
        Db::lockHeld(db->lockPath(), true);
    }

    QSqlDatabase sql = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db->name);
    if (!sql.isValid())
        failOpening(m_path, QStringLiteral("нет драйвера SQLite (QSQLITE)"));
    sql.setDatabaseName(m_path);
    sql.setConnectOptions(db->readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                       : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!sql.open())
        failOpening(m_path, sql.lastError().text());

    Opening opening(m_path, sql);
    const int version = opening.readableVersion();
    if (db->readOnly && version == 0)
        opening.fail(QStringLiteral("журнал пуст"));
    const int opened = db->readOnly ? version : opening.prepareForWriting(version);
    opening.finish();
    m_db = std::move(db);
    m_version = opened;
}

} // namespace zarvel::sales
