#pragma once

#include <QString>
#include <QtGlobal>

namespace zarvel::fiscal {
class FiscalDriver;
}

namespace zarvel::printing {

// What a fiscal print (a receipt or the write-off) really did on the register. Exactly one of
// three, and always true:
//   Printed    - the register made the document: `documentNumber` and `fiscalSign` are its own;
//   NotPrinted - nothing fiscal was made and the register holds no open receipt afterwards;
//   Unknown    - the register could not be reached after the point where it may have made the
//                document: it may or may not exist. `expectedNumber` is the number it has if it
//                was made; `settlePrint` decides later, once the register answers.
enum class PrintStatus { Printed, NotPrinted, Unknown };

struct PrintResult {
    PrintStatus status = PrintStatus::NotPrinted;
    qint64 documentNumber = 0; // Printed: the fiscal document number the register gave
    QString fiscalSign;        // Printed: its fiscal sign (may be empty for a non-fiscal write-off)
    qint64 expectedNumber = 0; // the number the document gets if it is made (0: not yet known)
    QString reason;            // NotPrinted / Unknown: why, as the cashier reads it

    bool printed() const { return status == PrintStatus::Printed; }
};

// Settles a print whose outcome is unknown. The driver must be open (a session started). Asks the
// register for its last fiscal document: a document numbered `expectedNumber` means Printed (with
// that document's number and fiscal sign), an older number means NotPrinted (an open receipt
// left behind is cancelled first), no answer means Unknown again. Never throws.
PrintResult settlePrint(fiscal::FiscalDriver &driver, qint64 expectedNumber);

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
};
LastDocument queryLastDocument(fiscal::FiscalDriver &driver);

// The three outcomes, filled as their comments above say.
PrintResult printedResult(qint64 number, const QString &fiscalSign);
PrintResult notPrintedResult(const QString &reason, qint64 expectedNumber = 0);
PrintResult unknownResult(const QString &reason, qint64 expectedNumber);

} // namespace zarvel::printing
