#pragma once

#include "fiscal/amount.h"
#include "fiscal/fiscaldriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::fiscal {

// One registered position of a receipt.
struct EmulatedPosition {
    QString name;
    Amount quantity;
    Amount price;
    Amount sum; // quantity × price rounded to kopecks
    std::optional<Libfptr> taxType;
    std::optional<int> paymentObject; // tag 1212
    std::optional<int> paymentMethod; // tag 1214
    std::optional<int> department;
    std::optional<QByteArray> tag1162;
    // FFD 1.2: the marking code as scanned, its planned status, the check's result (tag 2106) and
    // the measurement unit (tag 2108).
    std::optional<QString> markingCode;
    std::optional<int> markingStatus;
    std::optional<int> markingResult;
    std::optional<int> measurementUnit;
};

struct EmulatedPayment {
    Libfptr type = Libfptr::LIBFPTR_PT_CASH;
    Amount sum;
};

struct EmulatedTax {
    Libfptr type = Libfptr::LIBFPTR_TAX_NO;
    Amount sum;
};

// ShiftOpening: the report the register prints when it opens a shift by itself at the first receipt.
enum class DocumentKind { Receipt, Report, Nonfiscal, ShiftOpening };

// A document of the register's journal (or the one being composed).
struct EmulatedDocument {
    // Every document the register makes gets the next sequence number (its place on the tape);
    // fiscal documents (closed receipts, shift opening and closing) also get the next fiscal
    // document number, which has no gaps. 0 while the document is still open, and `number` stays
    // 0 for a document that is not fiscal (X and other reports, non-fiscal documents, a cancelled
    // receipt).
    int sequence = 0;
    int number = 0;
    DocumentKind kind = DocumentKind::Receipt;
    bool closed = false;
    bool printed = false;
    bool cancelled = false;
    QString fiscalSign; // empty for documents that are not fiscal
    QDateTime time;
    int shift = 0; // the open shift's number, 0 outside a shift

    // receipts
    Libfptr receiptType = Libfptr::LIBFPTR_RT_SELL;
    QList<EmulatedPosition> positions;
    Amount total;
    QList<EmulatedPayment> payments;
    Amount change;
    std::optional<EmulatedTax> receiptTax;
    std::optional<QString> tag1008;
    std::optional<Libfptr> tag1055;
    bool electronically = false;

    // reports
    Libfptr reportType = Libfptr::LIBFPTR_RT_X;

    // non-fiscal documents
    QStringList lines;

    Amount paid() const;
};

// A password kept as a salted hash, never in the clear.
struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    static PasswordHash make(int password);
    bool matches(int password) const;
};

// Everything the emulated register remembers between connections.
struct EmulatorState {
    QString serial;
    // The FFD version the register works by (105 or 120): a new register works by FFD 1.2, a
    // state file without it was made before and works by 1.05.
    int ffdVersion = LIBFPTR_FFD_1_0_5;
    PasswordHash accessPassword;
    PasswordHash userPassword;
    bool shiftOpen = false;
    int shiftNumber = 0; // the last shift opened
    QDateTime shiftOpened;
    int lastDocumentNumber = 0; // the last fiscal document number
    int lastSequence = 0;       // the last document's sequence number
    int unsentCount = 0; // fiscal documents not yet sent to the fiscal data operator
    int firstUnsentNumber = 0;
    QList<EmulatedDocument> journal;
    std::optional<EmulatedDocument> openDocument; // a receipt or non-fiscal document being composed
    // Printed text that waits for paper, in print order, and the sequence numbers of its documents.
    QStringList pendingTape;
    QList<int> pendingNumbers;

    static EmulatorState fresh(const QString &serial);

    // The state file as the emulator writes it after every command: everything but the journal,
    // which has a file of its own (see EmulatorJournalFile); `journalDocuments` is how many
    // documents of that file the state covers.
    QByteArray toStateJson(qsizetype journalDocuments) const;
    // The whole state with its journal in one file, the form older versions wrote (version 2).
    QByteArray toJson() const;
    // Reads a state file of any version; nothing and a reason for anything that is not a state this
    // program wrote. A file without the journal (version 3) gives a state with an empty journal,
    // `*journalDocuments` set to the number of documents its journal file must hold; a file with
    // the journal sets it to -1.
    static std::optional<EmulatorState> fromJson(const QByteArray &bytes, QString *error,
                                                 qsizetype *journalDocuments = nullptr);
    // Appends `doc` to the journal after checking that it follows the journal's last document
    // (sequence and fiscal number rising, the number not above `lastDocumentNumber`).
    bool appendChecked(const EmulatedDocument &doc, QString *error);

    // The last fiscal document (a closed receipt, a shift opening or closing), if any.
    const EmulatedDocument *lastFiscalDocument() const;
    // The last closed receipt, if any.
    const EmulatedDocument *lastFiscalReceipt() const;
    // The fiscal document numbered `number`, if the journal holds it.
    const EmulatedDocument *fiscalDocument(int number) const;
    int documentsInShift() const;
};

// The journal form of a document: what `zarvel-cli register DIR journal --json` prints.
QJsonObject documentToJson(const EmulatedDocument &doc);
// The same as one line of the journal file (compact JSON and a line feed), and back.
QByteArray documentToJournalLine(const EmulatedDocument &doc);
std::optional<EmulatedDocument> documentFromJournalLine(const QByteArray &line, QString *error);

} // namespace zarvel::fiscal
