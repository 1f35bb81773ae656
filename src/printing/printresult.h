#pragma once

#include "fiscal/amount.h"
#include "fiscal/fiscaldriver.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zarvel::printing {

// What a fiscal print (a receipt or the write-off) really did on the register. Exactly one of
// three, and always true:
//   Printed    - the register made the document: `documentNumber` and `fiscalSign` are its own;
//   NotPrinted - nothing fiscal was made and the register holds no open receipt afterwards;
//   Unknown    - the register could not be reached after the point where it may have made the
//                document: it may or may not exist. `expectedNumber` is the number it has if it
//                was made; `settlePrint` decides later, once the register answers.
//   Waiting    - (a sale of the print queue) nothing fiscal was made yet: the register cannot be
//                used now and the sale waits in the journal to be printed in its turn.
enum class PrintStatus { Printed, NotPrinted, Unknown, Waiting };

struct PrintResult {
    PrintStatus status = PrintStatus::NotPrinted;
    qint64 documentNumber = 0; // Printed: the fiscal document number the register gave
    QString fiscalSign;        // Printed: its fiscal sign (may be empty for a non-fiscal write-off)
    qint64 expectedNumber = 0; // the number the document gets if it is made (0: not yet known)
    QString reason;            // NotPrinted / Unknown: why, as the cashier reads it
    // The register's own code of the refusal that ended the print (the vendor's number, positive;
    // 0 when no command was refused: a receipt stopped before it was sent, or a component failure).
    int errorCode = 0;
    // NotPrinted because the register could not be used at all (no driver object, the component
    // failed): nothing was refused for the content.
    bool unavailable = false;
    qint64 saleId = 0; // the sale of the journal the print was for (0: none)
    // Unknown because the register (or its fiscal storage) is not the one the document was sent
    // to: it can never tell, and the sale is held for the cashier.
    bool otherRegister = false;

    bool printed() const { return status == PrintStatus::Printed; }
};

// What the register makes if a print goes through: recorded by the caller just before the
// receipt (or the write-off) is opened, so that a print whose outcome was lost can be settled by
// reading that document back.
struct PrintIntent {
    qint64 expectedNumber = 0;                 // the fiscal number the receipt gets (0: write-off)
    std::optional<fiscal::Libfptr> receiptType; // the receipt's type (none for the write-off)
    std::optional<fiscal::Amount> total;       // the receipt total sent with receiptTotal
    bool writeOff = false;                     // the non-fiscal "СПИСАНИЕ"
    // Which register and fiscal storage the document is made on (empty: not told): a document is
    // never settled on another one.
    QString registerSerial;
    QString storageSerial;
    // The receipt's positions as sent (positionsDigest), compared with what the register keeps
    // of the document where it tells (empty: not recorded).
    QString contentDigest;
    // The write-off: the register's count of documents (queryDocumentCounter) just before it was
    // begun; -1 when not recorded.
    qint64 documentCounter = -1;
};

// Which register and fiscal storage answer: their serial numbers (queryData with
// LIBFPTR_DT_SERIAL_NUMBER, fnQueryData with LIBFPTR_FNDT_FN_INFO). Empty for what the register
// does not tell. Never throws.
struct RegisterIdentity {
    QString registerSerial;
    QString storageSerial;
    bool answered = false; // false: the register could not be asked (no link, a failing component)
};
RegisterIdentity queryIdentity(fiscal::FiscalDriver &driver);

// The register's count of every document it made, fiscal or not (the status request's
// LIBFPTR_PARAM_DOCUMENT_NUMBER); -1 when it does not answer. Never throws.
qint64 queryDocumentCounter(fiscal::FiscalDriver &driver);

// A digest of a receipt's positions: name, quantity and price of each, in order (hex SHA-256).
QString positionsDigest(const QList<fiscal::DocumentPosition> &positions);

// Settles a print whose outcome is unknown. The driver must be open (a session started). The
// register's last fiscal document older than `expectedNumber` means NotPrinted (an open receipt
// left behind is cancelled); otherwise the document numbered `expectedNumber` is read back: a
// receipt of the intent's type and total means Printed (with its fiscal sign), any other document
// means NotPrinted (another document took the number). No answer means Unknown again, with
// `errorCode` the register's code when it refused the query. The register's clock is not
// compared with the computer's. Never throws.
PrintResult settlePrint(fiscal::FiscalDriver &driver, const PrintIntent &intent);
// Settling happens on the register and fiscal storage the intent was recorded on (settlePrint asks
// this first): nothing when they are the same (or the intent names none); else Unknown, with
// `otherRegister` when the register told other numbers (the reason names the change).
std::optional<PrintResult> checkSameRegister(fiscal::FiscalDriver &driver, const PrintIntent &intent);

// The register's state as the status request tells it (queryData with LIBFPTR_DT_STATUS).
struct RegisterStatus {
    bool answered = false;  // false: the request failed, `errorCode`/`error` say why
    int errorCode = 0;
    QString error;
    bool receiptOpen = false;       // a receipt is open (its type in `openReceiptType`)
    int openReceiptType = 0;        // the open receipt's type constant
    int shiftState = 0;             // fiscal::ShiftState
    bool paperPresent = true;
    bool coverOpened = false;
};
RegisterStatus queryStatus(fiscal::FiscalDriver &driver);
// The FFD version the register works by (fnQueryData with LIBFPTR_FNDT_FFD_VERSIONS): 105, 120,
// ...; 0 when it does not tell (a register or driver without the query). Never throws.
int queryFfdVersion(fiscal::FiscalDriver &driver);
// The same with the reason when the register did not tell (`version` 0): its refusal and code,
// or the driver's failure.
struct FfdAnswer {
    int version = 0;
    QString error;
    int errorCode = 0;
};
FfdAnswer queryFfd(fiscal::FiscalDriver &driver);
// The shift's number (a status request) and the documents not yet sent to the fiscal data operator
// (fnQueryData with LIBFPTR_FNDT_OFD_EXCHANGE_STATUS); -1 for what the register does not tell.
// Never throws.
struct RegisterCounters {
    qint64 shiftNumber = -1;
    qint64 unsent = -1;
};
RegisterCounters queryCounters(fiscal::FiscalDriver &driver);
// The amount read back with a document (LIBFPTR_PARAM_RECEIPT_SUM).
fiscal::Amount readReceiptSum(fiscal::FiscalDriver &driver);

// The number of the register's last fiscal document (fnQueryData with
// LIBFPTR_FNDT_LAST_DOCUMENT), or -1 when the register does not answer. Never throws.
qint64 lastFiscalDocumentNumber(fiscal::FiscalDriver &driver);

// The register's last fiscal document as fnQueryData with LIBFPTR_FNDT_LAST_DOCUMENT tells it:
// number (0 for a register without fiscal documents, -1 when it does not answer, with `error`
// the reason) and fiscal sign. Never throws.
struct LastDocument {
    qint64 number = -1;
    QString fiscalSign;
    QString error;
    int errorCode = 0; // the register's code when it refused the query
};
LastDocument queryLastDocument(fiscal::FiscalDriver &driver);

// The three outcomes, filled as their comments above say.
PrintResult printedResult(qint64 number, const QString &fiscalSign);
PrintResult notPrintedResult(const QString &reason, qint64 expectedNumber = 0, int errorCode = 0);
PrintResult unknownResult(const QString &reason, qint64 expectedNumber);

} // namespace zarvel::printing
