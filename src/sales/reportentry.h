#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace zarvel::sales {

// The reports the queue prints for a caller, between sales: X, Z (the shift closed), the shift
// opened (its report is a fiscal document, as the Z's), the print of what waited for paper
// continued, the copy of the last document, and the report of the exchange with the fiscal data
// operator (the documents not sent yet).
enum class ReportKind { X, Z, OpenShift, ContinuePrint, LastDocumentCopy, OfdExchangeStatus };
// The report is a fiscal document: its number and sign are read back.
inline bool isFiscalReport(ReportKind kind)
{
    return kind == ReportKind::Z || kind == ReportKind::OpenShift;
}

// A report asked for with a key (the local API's Idempotency-Key): journaled like a sale, so that
// the same key never prints it twice, after a restart too.
//   Loaded   - asked for, not sent yet;
//   Printing - about to be sent (the register's count of documents recorded): after a crash it
//              is settled by that count before anything else is sent for it;
//   Done     - the register made it;
//   Failed   - the register refused it for good (the reason says why).
enum class ReportState { Loaded, Printing, Done, Failed };

struct ReportEntry {
    qint64 id = 0;
    QString key;
    ReportKind kind = ReportKind::X;
    ReportState state = ReportState::Loaded;
    QString reason;
    qint64 documentNumber = 0; // Z: the register's fiscal document
    QString fiscalSign;
    // The register's count of documents just before the report was sent, and which register and
    // fiscal storage it was sent to.
    qint64 intentCounter = -1;
    QString intentSerial;
    QString intentStorage;
    QDateTime created;
    QDateTime updated;
};

// "x" / "z" / "open_shift" / "continue_print" / "last_document_copy" / "ofd_exchange_status", "loaded" / "printing" / "done" / "failed": the texts stored.
QString reportKindText(ReportKind kind);
std::optional<ReportKind> reportKindFromText(const QString &text);
QString reportStateText(ReportState state);
std::optional<ReportState> reportStateFromText(const QString &text);
// "X-отчет" / "Z-отчет" / "Открытие смены" / "Допечатывание документа".
QString reportCaption(ReportKind kind);

} // namespace zarvel::sales
