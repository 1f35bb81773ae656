#pragma once

#include "sales/reportentry.h"
#include "sales/sale.h"
#include "sales/webrequestentry.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace zarvel {
class Clock;
}

namespace zarvel::sales {

// The durable journal of sales: an SQLite database (Qt's QSQLITE driver, WAL, full sync) with one
// row per sale. Every change is committed before the method returns, so a sale recorded here
// survives a crash of the program at any later moment.
//
// One program at a time writes a journal: open(ReadWrite) takes "<path>.lock" (a QLockFile taken
// over when its owner died). open(ReadOnly) takes no lock and changes nothing (for listing it
// while another copy works). open(Companion) is a second connection of the program that holds the
// lock through another one (the print queue's thread writes through its own connection): it
// writes, takes no lock, and is refused when this program holds no lock on the journal. A file that is not this journal, or is damaged, is refused and left
// as it is: it is never replaced by an empty journal.
class SalesJournal {
public:
    enum class Access { ReadWrite, ReadOnly, Companion };

    SalesJournal(QString path, const Clock &clock);
    ~SalesJournal();
    SalesJournal(const SalesJournal &) = delete;
    SalesJournal &operator=(const SalesJournal &) = delete;

    // "journal.sqlite" in the user's application data folder, next to the emulator's "register".
    static QString defaultPath();

    // The faults of a shop's day that a test cannot make with a real disk (a full disk, another
    // program's write lock): while `fault` returns a reason, every write of every journal fails
    // with it, as SQLite would fail it. Nothing is set in the program.
    static void setWriteFault(std::function<QString()> fault);

    const QString &path() const { return m_path; }
    // Opens (and, for ReadWrite, creates when missing) the journal. Throws JournalError.
    void open(Access access = Access::ReadWrite);
    bool isOpen() const;
    void close();

    // ---- Writing (each throws JournalError; the journal must be open for ReadWrite)
    // Records a new sale (its state as given, normally Loaded); returns its id.
    qint64 add(const Sale &sale);
    void setArchivePath(qint64 id, const QString &archivePath);
    // The sale's exchange file moved: where it went (the latest sale read from `path`).
    void setArchivePathOf(const QString &source, const QString &path, const QString &archivePath);
    // The receipt is about to be sent: Printing, the intent (its expected number, type and
    // total), one more attempt.
    void markPrinting(qint64 id, const printing::PrintIntent &intent);
    void markDone(qint64 id, qint64 documentNumber, const QString &fiscalSign);
    void markUnknown(qint64 id, qint64 expectedNumber, const QString &reason);
    void markFailed(qint64 id, const QString &reason);
    // Back to Loaded: the register said the document was not made, or could not be used; it is to
    // be printed again. `reason` says why it waits.
    void markLoaded(qint64 id, const QString &reason);
    // The cashier took it off the queue (Failed with the reason) or marked it printed by hand.
    void markTest(qint64 id);
    // Held for the cashier, with `reason` (its outcome cannot be settled on this register).
    void markHeld(qint64 id, const QString &reason);
    // Still Open, with `reason` (why it is not printed yet).
    void markOpen(qint64 id, const QString &reason);
    // Takes a sale out of the journal (a number the cashier took off a list by hand).
    void remove(qint64 id);

    // ---- Reading
    std::optional<Sale> sale(qint64 id) const;
    // The latest sale of this source with this key and content hash.
    std::optional<Sale> find(const QString &source, const QString &key, const QString &contentHash) const;
    // The latest sale of this source with this key, whatever its content.
    std::optional<Sale> findKey(const QString &source, const QString &key) const;
    // Sales of `source` still waiting for their receipt (Loaded, Printing, Unknown), oldest first;
    // every source when `source` is empty.
    QList<Sale> pending(const QString &source = QString()) const;
    // Sales loaded on `day` (local time), oldest first, without their stored receipts (`receipt`
    // empty): the listing of the page "Отпечатано" and of zarvel-cli journal --day.
    QList<Sale> day(QDate day) const;
    // Every sale, oldest first.
    QList<Sale> all() const;
    // The recorded file identities of `source`'s sales, oldest first (none in a journal older than
    // the identities).
    QList<FileIdentity> fileIdentities(const QString &source) const;
    // The sale done with the register's fiscal document `number`, if any.
    std::optional<Sale> doneWithDocument(qint64 number) const;
    // The pending sale that comes first, if any: the oldest Printing or Unknown one (its document may
    // have been made: it is settled before anything else is printed), else the oldest Loaded one.
    std::optional<Sale> firstPending() const;
    // The days that have sales, newest first.
    QList<QDate> days() const;
    // The figures of the health checks and metrics (journalfigures.cpp), read without any receipt.
    struct Figures {
        QMap<SaleState, qint64> byState; // every state, 0 for none
        QDateTime oldestPending;         // the oldest pending sale's loading; invalid when none
        QDateTime lastPrinted;           // the newest done sale's recording; invalid when none
    };
    Figures figures() const;

    // ---- Reports asked for with a key (reportjournal.cpp); each write throws JournalError
    // Records a new report of `kind` under `key` (Loaded); returns its id.
    qint64 addReport(const QString &key, ReportKind kind);
    std::optional<ReportEntry> report(qint64 id) const;
    std::optional<ReportEntry> reportByKey(const QString &key) const;
    // Reports whose outcome was lost (Printing), oldest first.
    QList<ReportEntry> reportsPrinting() const;
    // About to be sent: Printing, with the register's count of documents and its identity.
    void markReportPrinting(qint64 id, qint64 counter, const QString &registerSerial, const QString &storageSerial);
    void markReportDone(qint64 id, qint64 documentNumber, const QString &fiscalSign);
    void markReportFailed(qint64 id, const QString &reason);
    // Back to Loaded: not made, to be sent again when it is asked for again.
    void markReportLoaded(qint64 id, const QString &reason);

    // ---- Requests of the Web Requests protocol (webrequestjournal.cpp); each write throws JournalError
    // Records a new request under `uuid` (Waiting); returns its id. A uuid the journal holds is
    // refused by the database (JournalError): ask webRequest() first.
    qint64 addWebRequest(const QString &uuid, const QByteArray &body, const QString &callbackUrl);
    std::optional<WebRequestEntry> webRequest(const QString &uuid) const;
    // Waiting and Running requests, oldest first.
    QList<WebRequestEntry> webRequestsUnfinished() const;
    // Finished requests whose result is still to be posted, oldest first.
    QList<WebRequestEntry> webRequestsToCall() const;
    WebRequestCounts webRequestCounts() const;
    void markWebRequestRunning(qint64 id);
    void markWebRequestFinished(qint64 id, const QByteArray &results);
    void markWebRequestCanceled(qint64 id);
    void markWebRequestCallback(qint64 id, WebCallbackState state);
    // Forgets finished and canceled requests last changed before `before`; how many.
    int purgeWebRequests(const QDateTime &before);

private:
    class Db;
    void requireWritable() const;
    void setState(qint64 id, SaleState state, const QString &extraSql,
                  const QList<std::pair<QString, QVariant>> &values);
    // `withReceipt` false leaves the stored receipts out (listings that show no receipt).
    QList<Sale> select(const QString &where, const QList<QVariant> &values, bool withReceipt = true) const;
    QList<ReportEntry> selectReports(const QString &where, const QVariant &value) const;
    QList<WebRequestEntry> selectWebRequests(const QString &where, const QList<QVariant> &values) const;
    void setReportState(qint64 id, ReportState state, const QList<std::pair<QString, QVariant>> &values);
    // The state of row `id` of `table` with `values` beside it ("продажи" / "отчета" name it in errors).
    void updateState(const QString &table, qint64 id, const QString &state, const QString &extraSql,
                     const QList<std::pair<QString, QVariant>> &values, const QString &what);

    QString m_path;
    const Clock &m_clock;
    std::unique_ptr<Db> m_db;
    int m_version = 0;
};

// The program's one journal, opened on first use from the path the settings name at that moment
// (a changed path opens the other file).
class JournalHolder {
public:
    JournalHolder(std::function<QString()> path, const Clock &clock,
                  SalesJournal::Access access = SalesJournal::Access::ReadWrite)
        : m_path(std::move(path)), m_clock(clock), m_access(access)
    {
    }
    // Throws JournalError when it cannot be opened.
    SalesJournal &journal();
    // The journal when it is open, else nullptr (nothing is opened).
    SalesJournal *openJournal() const { return m_journal && m_journal->isOpen() ? m_journal.get() : nullptr; }
    void close() { m_journal.reset(); }
    QString path() const;

private:
    std::function<QString()> m_path;
    const Clock &m_clock;
    SalesJournal::Access m_access;
    std::unique_ptr<SalesJournal> m_journal;
    QString m_openPath;
};

} // namespace zarvel::sales
