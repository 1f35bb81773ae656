#pragma once

#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A document of the register emulator's journal (a receipt, a report, a non-fiscal document, the
// shift's opening) and its journal form, one line of JSON.
namespace zarvel::fiscal {

class JsonFieldReader;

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
    // FFD 1.2: the marking code as scanned, its planned status, the check's result (tag 2106),
    // the measurement unit (tag 2108) and, for a part of a package, that part ("1/2", tag 1291).
    std::optional<QString> markingCode;
    std::optional<int> markingStatus;
    std::optional<int> markingResult;
    std::optional<int> measurementUnit;
    std::optional<QString> markingFraction;
};

struct EmulatedPayment {
    Libfptr type = Libfptr::LIBFPTR_PT_CASH;
    Amount sum;
};

struct EmulatedTax {
    Libfptr type = Libfptr::LIBFPTR_TAX_NO;
    Amount sum;
};

// The VAT rates the register knows (LIBFPTR_PARAM_TAX_TYPE), the first and the last constant.
inline constexpr Libfptr kFirstTaxType = Libfptr::LIBFPTR_TAX_VAT10;
inline constexpr Libfptr kLastTaxType = Libfptr::LIBFPTR_TAX_VAT122;

// The basis of a correction receipt: tag 1173 (0 of its own accord, 1 by the tax authority's
// order) and tag 1174 (the day of the settlement corrected, tag 1178; the order's number, 1179).
struct EmulatedCorrection {
    int type = 0;
    QDate date;
    QString orderNumber;
};

// ShiftOpening: the report the register prints when it opens a shift by itself at the first receipt.
// CashIncome and CashOutcome: cash put into and taken out of the drawer; no fiscal documents.
enum class DocumentKind { Receipt, Report, Nonfiscal, ShiftOpening, CashIncome, CashOutcome };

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
    std::optional<EmulatedTax> receiptTax; // the first VAT of the receipt (one per rate below)
    QList<EmulatedTax> receiptTaxes;       // the VAT of each rate, in the order given
    std::optional<EmulatedCorrection> correction; // a correction receipt's basis
    std::optional<QString> tag1008;
    std::optional<Libfptr> tag1055;
    bool electronically = false;

    // cash in and out: `total` is the sum

    // reports
    Libfptr reportType = Libfptr::LIBFPTR_RT_X;

    // non-fiscal documents
    QStringList lines;

    Amount paid() const;
};

// A correction receipt's type (LIBFPTR_RT_SELL_CORRECTION … LIBFPTR_RT_BUY_RETURN_CORRECTION).
bool isCorrectionReceipt(Libfptr receiptType);

// The journal form of a document: what `zarvel-cli register DIR journal --json` prints.
QJsonObject documentToJson(const EmulatedDocument &doc);
// The same as one line of the journal file (compact JSON and a line feed), and back.
QByteArray documentToJournalLine(const EmulatedDocument &doc);
std::optional<EmulatedDocument> documentFromJournalLine(const QByteArray &line, QString *error);
// Reads the journal form of a document into `doc`; false with the faulty field in `reader.error`.
bool readDocument(JsonFieldReader &reader, const QJsonValue &value, EmulatedDocument *doc);

} // namespace zarvel::fiscal
