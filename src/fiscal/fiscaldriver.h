#pragma once

#include "core/error.h"
#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"
#include "fiscal/driversettings.h"
#include "fiscal/paramvalue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// The register's driver as the program sees it: its operations (FiscalDriver), its constants
// (driverconstants.h) and the values passed to it (paramvalue.h).
namespace zarvel::fiscal {

// A failure of the driver component itself (it cannot be created, an operation failed inside it,
// the object was freed). A command the register rejects is no failure: it returns its code.
class DriverError : public zarvel::Error {
public:
    using Error::Error;
};

// What a register tells of its fiscal storage and shift beyond the vendor's documented queries: the
// time of the oldest document not yet sent to the fiscal data operator (invalid when none waits or
// it is not told), the storage's last day of validity, and when the open shift began (invalid when
// no shift is open).
struct StorageDates {
    QDateTime oldestUnsent;
    QDate validUntil;
    QDateTime shiftOpened;
};

// One position of a fiscal document as the register keeps it.
struct DocumentPosition {
    QString name;
    Amount quantity;
    Amount price;
};

// The register's driver. Commands return 0 on success and a negative code when the register
// rejects them; `errorDescription()` then tells why ("Ошибок нет" after a success). Any operation
// may throw DriverError.
class FiscalDriver {
public:
    virtual ~FiscalDriver() = default;

    virtual QString version() = 0;
    virtual QString errorDescription() = 0;

    virtual void setSingleSetting(Libfptr setting, const ParamValue &value) = 0;
    virtual void applySingleSettings() = 0;

    virtual int open() = 0;
    virtual int close() = 0;
    // Releases the component's resources; the object must not be used afterwards.
    virtual void free() = 0;

    virtual int setParam(ParamId id, const ParamValue &value) = 0;
    // A parameter the register keeps in the document without printing it (tag 1174 of a
    // correction).
    virtual int setNonPrintableParam(ParamId id, const ParamValue &value) = 0;
    // Why this driver cannot pass `value` to its register, as the cashier reads it (a VAT rate its
    // library version has no number for); empty when it can. Asks the register nothing.
    virtual QString constantRefusal(Libfptr value) = 0;
    // Result parameters of the last command; 0, false, an empty text or array when it gave none.
    // A parameter whose values are constants answers int of the program's constant.
    virtual int getParamInt(ParamId id) = 0;
    virtual bool getParamBool(ParamId id) = 0;
    virtual QString getParamString(ParamId id) = 0;
    virtual QByteArray getParamByteArray(ParamId id) = 0;
    // An amount (LIBFPTR_PARAM_RECEIPT_SUM) and a date and time (LIBFPTR_PARAM_DATE_TIME); 0 and an
    // invalid time when the last command gave none. Every driver answers them: a print is settled
    // by comparing a document's total.
    virtual Amount getParamAmount(ParamId id) = 0;
    virtual QDateTime getParamDateTime(ParamId id) = 0;

    virtual int queryData() = 0;
    virtual int operatorLogin() = 0;
    virtual int openReceipt() = 0;
    virtual int registration() = 0;
    virtual int receiptTotal() = 0;
    virtual int receiptTax() = 0;
    virtual int payment() = 0;
    virtual int closeReceipt() = 0;
    virtual int cancelReceipt() = 0;
    virtual int checkDocumentClosed() = 0;
    virtual int continuePrint() = 0;
    virtual int fnQueryData() = 0;
    virtual int parseMarkingCode() = 0;
    // Prints the report chosen by LIBFPTR_PARAM_REPORT_TYPE.
    virtual int report() = 0;
    // Opens the shift (its opening report, a fiscal document); refused while one is open.
    virtual int openShift() = 0;
    virtual int beginNonfiscalDocument() = 0;
    // Prints LIBFPTR_PARAM_TEXT as one line of the open non-fiscal document.
    virtual int printText() = 0;
    virtual int endNonfiscalDocument() = 0;
    // Builds the value of a compound fiscal tag from the tags set before it (1178 and 1179 for
    // tag 1174 of a correction): LIBFPTR_PARAM_TAG_VALUE, read with getParamByteArray. A tool of
    // the driver: the register is not asked.
    virtual int utilFormTlv() = 0;
    // Cash put into the drawer and taken out of it (LIBFPTR_PARAM_SUM): a document of the register
    // that is no fiscal document ("ВНЕСЕНИЕ", "ВЫПЛАТА").
    virtual int cashIncome() = 0;
    virtual int cashOutcome() = 0;

    // ---- Marking codes under FFD 1.2 (driver 10.9 and newer). One check at a time:
    // begin (LIBFPTR_PARAM_MARKING_CODE and its parameters), poll the status until
    // LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY, then accept or decline the code; cancel stops a
    // check. The accepted codes wait in the register's table for their positions;
    // clearMarkingCodeValidationResult empties it. checkMarkingCodeValidationsReady tells
    // (LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY) whether every check has its answer.
    virtual int beginMarkingCodeValidation() = 0;
    virtual int getMarkingCodeValidationStatus() = 0;
    virtual int acceptMarkingCode() = 0;
    virtual int declineMarkingCode() = 0;
    virtual int cancelMarkingCodeValidation() = 0;
    virtual int checkMarkingCodeValidationsReady() = 0;
    virtual int clearMarkingCodeValidationResult() = 0;

    // The positions of fiscal document `number` as the register keeps them, in order, so that a
    // sale whose outcome was lost can be told from another program's receipt of the same type and
    // total. False when the register cannot tell (the vendor's library tells nothing of a
    // document's positions); never a refusal.
    virtual bool documentPositions(int number, QList<DocumentPosition> *positions)
    {
        (void)number;
        (void)positions;
        return false;
    }

    // The dates of StorageDates. False when the register cannot tell them: the vendor's documented
    // queries give none of them (the count of unsent documents and the paper are read by the
    // status queries), so its library leaves them unread.
    virtual bool storageDates(StorageDates *dates)
    {
        (void)dates;
        return false;
    }
};

// Creates the driver object for the "[driver]" settings; throws DriverError when it cannot.
using DriverFactory = std::function<std::unique_ptr<FiscalDriver>(const DriverSettings &)>;

} // namespace zarvel::fiscal
