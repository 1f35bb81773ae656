#include "sales/journalconnection.h"

#include "core/clock.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace zarvel::sales {

using journaltext::textValue;
using journaltext::timeFrom;
using journaltext::timeText;
using journaltext::where;

namespace {

const char *const kStateTexts[] = {"loaded", "printing", "unknown", "done", "failed", "test", "open", "held"};
const char *const kKindTexts[] = {"receipt", "correction", "cash_in", "cash_out"};

// The columns a sale is read from, in the order `select` reads them, and the schema version each
// came in with: a journal of an older version (opened read-only, not upgraded) gives the value in
// `before` instead.
struct Column {
    const char *name;
    int since;
    const char *before;
};
const Column kColumnList[] = {
    {"id", 1, nullptr},              {"source", 1, nullptr},           {"key", 1, nullptr},
    {"content_hash", 1, nullptr},    {"path", 1, nullptr},             {"archive_path", 1, nullptr},
    {"receipt_type", 1, nullptr},    {"total", 1, nullptr},            {"positions", 1, nullptr},
    {"receipt", 1, nullptr},         {"state", 1, nullptr},            {"reason", 1, nullptr},
    {"expected_number", 1, nullptr}, {"document_number", 1, nullptr},  {"fiscal_sign", 1, nullptr},
    {"attempts", 1, nullptr},        {"created", 1, nullptr},          {"updated", 1, nullptr},
    {"printed", 1, nullptr},         {"intent_type", 2, "0"},          {"intent_total", 2, "NULL"},
    {"intent_write_off", 2, "0"},    {"file_size", 3, "NULL"},         {"file_time", 3, "NULL"},
    {"intent_serial", 4, "''"},      {"intent_storage", 4, "''"},      {"intent_digest", 4, "''"},
    {"intent_counter", 4, "-1"},     {"kind", 6, "'receipt'"},
};

QString columnsOf(int version, bool withReceipt)
{
    QStringList names;
    for (const Column &c : kColumnList) {
        if (!withReceipt && QLatin1String(c.name) == QLatin1String("receipt"))
            names << QStringLiteral("NULL");
        else
            names << QLatin1String(version >= c.since ? c.name : c.before);
    }
    return names.join(QStringLiteral(", "));
}

} // namespace

QString saleStateText(SaleState state)
{
    return QString::fromLatin1(kStateTexts[int(state)]);
}

QString saleKindText(SaleKind kind)
{
    return QString::fromLatin1(kKindTexts[int(kind)]);
}

std::optional<SaleKind> saleKindFromText(const QString &text)
{
    for (int i = 0; i < int(std::size(kKindTexts)); ++i) {
        if (text == QLatin1String(kKindTexts[i]))
            return SaleKind(i);
    }
    return std::nullopt;
}

std::optional<SaleState> saleStateFromText(const QString &text)
{
    for (int i = 0; i < int(std::size(kStateTexts)); ++i) {
        if (text == QLatin1String(kStateTexts[i]))
            return SaleState(i);
    }
    return std::nullopt;
}

SalesJournal::SalesJournal(QString path, const Clock &clock) : m_path(std::move(path)), m_clock(clock)
{
}

SalesJournal::~SalesJournal() = default;

namespace {

std::function<QString()> &writeFault()
{
    static std::function<QString()> fault;
    return fault;
}

} // namespace

void SalesJournal::setWriteFault(std::function<QString()> fault)
{
    writeFault() = std::move(fault);
}

QString SalesJournal::defaultPath()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(QStringLiteral("journal.sqlite"));
}

bool SalesJournal::isOpen() const
{
    return m_db != nullptr;
}

void SalesJournal::close()
{
    m_db.reset();
}

void SalesJournal::requireWritable() const
{
    if (writeFault()) {
        if (const QString why = writeFault()(); !why.isEmpty())
            throw JournalError(QStringLiteral("Не удалось записать продажу в журнал %1: %2").arg(where(m_path), why));
    }
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    if (m_db->readOnly)
        throw JournalError(QStringLiteral("Журнал продаж %1 открыт только для чтения").arg(where(m_path)));
}

qint64 SalesJournal::add(const Sale &sale)
{
    requireWritable();
    const QDateTime now = m_clock.now();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral(
        "INSERT INTO sales (source, key, content_hash, path, archive_path, receipt_type, total, positions, "
        "receipt, state, reason, expected_number, document_number, fiscal_sign, attempts, day, created, "
        "updated, printed, file_size, file_time, kind) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?)"));
    const QVariant values[] = {textValue(sale.source),
                               textValue(sale.key),
                               textValue(sale.contentHash),
                               textValue(sale.path),
                               textValue(sale.archivePath),
                               textValue(sale.receiptType),
                               textValue(sale.total),
                               sale.positions,
                               sale.receipt,
                               saleStateText(sale.state),
                               textValue(sale.reason),
                               sale.expectedNumber,
                               sale.documentNumber,
                               textValue(sale.fiscalSign),
                               sale.attempts,
                               now.date().toString(Qt::ISODate),
                               timeText(now),
                               timeText(now),
                               textValue(sale.state == SaleState::Done ? timeText(now) : QString()),
                               sale.fileSize >= 0 ? QVariant(sale.fileSize) : QVariant(QMetaType(QMetaType::LongLong)),
                               sale.fileSize >= 0 ? QVariant(sale.fileTimeMs) : QVariant(QMetaType(QMetaType::LongLong)),
                               saleKindText(sale.kind)};
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать продажу в журнал %1: %2")
                               .arg(where(m_path), q.lastError().text()));
    return q.lastInsertId().toLongLong();
}

void SalesJournal::setState(qint64 id, SaleState state, const QString &extraSql,
                            const QList<std::pair<QString, QVariant>> &values)
{
    updateState(QStringLiteral("sales"), id, saleStateText(state), extraSql, values, QStringLiteral("продажи"));
}

void SalesJournal::updateState(const QString &table, qint64 id, const QString &state, const QString &extraSql,
                               const QList<std::pair<QString, QVariant>> &values, const QString &what)
{
    requireWritable();
    QString sql = QStringLiteral("UPDATE %1 SET state = :state, updated = :updated").arg(table);
    for (const auto &v : values)
        sql += QStringLiteral(", ") + v.first + QStringLiteral(" = :") + v.first;
    sql += extraSql + QStringLiteral(" WHERE id = :id");
    QSqlQuery q(m_db->db());
    q.prepare(sql);
    q.bindValue(QStringLiteral(":state"), state);
    q.bindValue(QStringLiteral(":updated"), timeText(m_clock.now()));
    for (const auto &v : values)
        q.bindValue(QLatin1Char(':') + v.first,
                    v.second.typeId() == QMetaType::QString ? textValue(v.second.toString()) : v.second);
    q.bindValue(QStringLiteral(":id"), id);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать состояние %1 в журнал %2: %3")
                               .arg(what, where(m_path), q.lastError().text()));
    if (q.numRowsAffected() != 1)
        throw JournalError(QStringLiteral("В журнале %1 нет %2 %3").arg(where(m_path), what).arg(id));
}

void SalesJournal::setArchivePath(qint64 id, const QString &archivePath)
{
    requireWritable();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("UPDATE sales SET archive_path = ? WHERE id = ?"));
    q.addBindValue(textValue(archivePath));
    q.addBindValue(id);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать продажу в журнал %1: %2")
                               .arg(where(m_path), q.lastError().text()));
}

void SalesJournal::markPrinting(qint64 id, const printing::PrintIntent &intent)
{
    setState(id, SaleState::Printing, QStringLiteral(", attempts = attempts + 1"),
             {{QStringLiteral("expected_number"), intent.expectedNumber},
              {QStringLiteral("intent_type"), intent.receiptType ? int(*intent.receiptType) : 0},
              {QStringLiteral("intent_total"),
               intent.total ? QVariant(intent.total->units()) : QVariant()},
              {QStringLiteral("intent_write_off"), intent.writeOff ? 1 : 0},
              {QStringLiteral("intent_serial"), intent.registerSerial},
              {QStringLiteral("intent_storage"), intent.storageSerial},
              {QStringLiteral("intent_digest"), intent.contentDigest},
              {QStringLiteral("intent_counter"), intent.documentCounter},
              {QStringLiteral("reason"), QString()}});
}

void SalesJournal::setArchivePathOf(const QString &source, const QString &path, const QString &archivePath)
{
    requireWritable();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("UPDATE sales SET archive_path = ? WHERE id = (SELECT max(id) FROM sales WHERE "
                             "source = ? AND path = ?)"));
    q.addBindValue(textValue(archivePath));
    q.addBindValue(source);
    q.addBindValue(path);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать продажу в журнал %1: %2")
                               .arg(where(m_path), q.lastError().text()));
}

void SalesJournal::markDone(qint64 id, qint64 documentNumber, const QString &fiscalSign)
{
    setState(id, SaleState::Done, QString(),
             {{QStringLiteral("document_number"), documentNumber},
              {QStringLiteral("fiscal_sign"), fiscalSign},
              {QStringLiteral("reason"), QString()},
              {QStringLiteral("printed"), timeText(m_clock.now())}});
}

void SalesJournal::markUnknown(qint64 id, qint64 expectedNumber, const QString &reason)
{
    setState(id, SaleState::Unknown, QString(),
             {{QStringLiteral("expected_number"), expectedNumber}, {QStringLiteral("reason"), reason}});
}

void SalesJournal::markFailed(qint64 id, const QString &reason)
{
    setState(id, SaleState::Failed, QString(), {{QStringLiteral("reason"), reason}});
}

void SalesJournal::markLoaded(qint64 id, const QString &reason)
{
    setState(id, SaleState::Loaded, QString(), {{QStringLiteral("reason"), reason}});
}

void SalesJournal::markHeld(qint64 id, const QString &reason)
{
    setState(id, SaleState::Held, QString(), {{QStringLiteral("reason"), reason}});
}

void SalesJournal::markTest(qint64 id)
{
    setState(id, SaleState::Test, QString(), {});
}

void SalesJournal::markOpen(qint64 id, const QString &reason)
{
    setState(id, SaleState::Open, QString(), {{QStringLiteral("reason"), reason}});
}

void SalesJournal::remove(qint64 id)
{
    requireWritable();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("DELETE FROM sales WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось удалить продажу из журнала %1: %2")
                               .arg(where(m_path), q.lastError().text()));
}

QList<Sale> SalesJournal::select(const QString &whereSql, const QList<QVariant> &values, bool withReceipt) const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    QSqlQuery q(m_db->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM sales ").arg(columnsOf(m_version, withReceipt)) + whereSql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw JournalError(
            QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    QList<Sale> sales;
    while (q.next()) {
        Sale s;
        s.id = q.value(0).toLongLong();
        s.source = q.value(1).toString();
        s.key = q.value(2).toString();
        s.contentHash = q.value(3).toString();
        s.path = q.value(4).toString();
        s.archivePath = q.value(5).toString();
        s.receiptType = q.value(6).toString();
        s.total = q.value(7).toString();
        s.positions = q.value(8).toInt();
        s.receipt = q.value(9).toByteArray();
        const std::optional<SaleState> state = saleStateFromText(q.value(10).toString());
        if (!state)
            throw JournalError(
                QStringLiteral("Журнал продаж %1 поврежден: продажа %2 в неизвестном состоянии «%3»")
                    .arg(where(m_path))
                    .arg(s.id)
                    .arg(q.value(10).toString()));
        s.state = *state;
        s.reason = q.value(11).toString();
        s.expectedNumber = q.value(12).toLongLong();
        s.documentNumber = q.value(13).toLongLong();
        s.fiscalSign = q.value(14).toString();
        s.attempts = q.value(15).toInt();
        s.created = timeFrom(q.value(16).toString());
        s.updated = timeFrom(q.value(17).toString());
        s.printed = timeFrom(q.value(18).toString());
        s.intent.expectedNumber = s.expectedNumber;
        if (const int type = q.value(19).toInt(); type != 0)
            s.intent.receiptType = fiscal::Libfptr(type);
        if (!q.value(20).isNull())
            s.intent.total = fiscal::Amount::fromUnits(q.value(20).toLongLong());
        s.intent.writeOff = q.value(21).toInt() != 0;
        if (!q.value(22).isNull()) {
            s.fileSize = q.value(22).toLongLong();
            s.fileTimeMs = q.value(23).toLongLong();
        }
        s.intent.registerSerial = q.value(24).toString();
        s.intent.storageSerial = q.value(25).toString();
        s.intent.contentDigest = q.value(26).toString();
        s.intent.documentCounter = q.value(27).toLongLong();
        const std::optional<SaleKind> kind = saleKindFromText(q.value(28).toString());
        if (!kind)
            throw JournalError(QStringLiteral("Журнал продаж %1 поврежден: продажа %2 неизвестного вида «%3»")
                                   .arg(where(m_path))
                                   .arg(s.id)
                                   .arg(q.value(28).toString()));
        s.kind = *kind;
        sales.append(std::move(s));
    }
    return sales;
}

QList<FileIdentity> SalesJournal::fileIdentities(const QString &source) const
{
    QList<FileIdentity> out;
    if (m_version < 3)
        return out;
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    QSqlQuery q(m_db->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT id, key, file_size, file_time, archive_path <> '' FROM sales "
                             "WHERE source = ? AND file_size IS NOT NULL ORDER BY id"));
    q.addBindValue(source);
    if (!q.exec())
        throw JournalError(
            QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    while (q.next())
        out.append(FileIdentity{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong(),
                                q.value(3).toLongLong(), q.value(4).toBool()});
    return out;
}

std::optional<Sale> SalesJournal::sale(qint64 id) const
{
    const QList<Sale> found = select(QStringLiteral("WHERE id = ?"), {id});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<Sale> SalesJournal::find(const QString &source, const QString &key,
                                       const QString &contentHash) const
{
    const QList<Sale> found =
        select(QStringLiteral("WHERE source = ? AND key = ? AND content_hash = ? ORDER BY id DESC LIMIT 1"),
               {source, key, contentHash});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<Sale> SalesJournal::findKey(const QString &source, const QString &key) const
{
    const QList<Sale> found =
        select(QStringLiteral("WHERE source = ? AND key = ? ORDER BY id DESC LIMIT 1"), {source, key});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<Sale> SalesJournal::pending(const QString &source) const
{
    const QString states = QStringLiteral("state IN ('loaded', 'printing', 'unknown')");
    if (source.isEmpty())
        return select(QStringLiteral("WHERE ") + states + QStringLiteral(" ORDER BY id"), {});
    return select(QStringLiteral("WHERE source = ? AND ") + states + QStringLiteral(" ORDER BY id"),
                  {source});
}

QList<Sale> SalesJournal::day(QDate d) const
{
    return select(QStringLiteral("WHERE day = ? ORDER BY id"), {d.toString(Qt::ISODate)}, false);
}

QList<Sale> SalesJournal::all() const
{
    return select(QStringLiteral("ORDER BY id"), {});
}

std::optional<Sale> SalesJournal::doneWithDocument(qint64 number) const
{
    const QList<Sale> found =
        select(QStringLiteral("WHERE state = 'done' AND document_number = ? ORDER BY id LIMIT 1"), {number});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

std::optional<Sale> SalesJournal::firstPending() const
{
    const QList<Sale> found =
        select(QStringLiteral("WHERE state IN ('loaded', 'printing', 'unknown') ORDER BY state = 'loaded', id LIMIT 1"),
               {});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<QDate> SalesJournal::days() const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    QSqlQuery q(m_db->db());
    if (!q.exec(QStringLiteral("SELECT DISTINCT day FROM sales ORDER BY day DESC")))
        throw JournalError(
            QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    QList<QDate> result;
    while (q.next())
        result.append(QDate::fromString(q.value(0).toString(), Qt::ISODate));
    return result;
}

QString JournalHolder::path() const
{
    const QString p = m_path ? m_path() : QString();
    return p.isEmpty() ? SalesJournal::defaultPath() : p;
}

SalesJournal &JournalHolder::journal()
{
    const QString p = path();
    if (m_journal && m_journal->isOpen() && m_openPath == p)
        return *m_journal;
    m_journal.reset();
    auto journal = std::make_unique<SalesJournal>(p, m_clock);
    journal->open(m_access);
    m_journal = std::move(journal);
    m_openPath = p;
    return *m_journal;
}

} // namespace zarvel::sales
