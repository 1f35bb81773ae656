#pragma once

#include <QString>
#include <optional>

// The register driver's constants as the program names them: the vendor library's own numbers
// for them are in libfptrconstants.h.
namespace zarvel::fiscal {

// The driver's named constants. Parameter ids are kept clear of the fiscal tag numbers (1008,
// 1055, 1162, 1212, 1214), which are passed as plain numbers.
enum class Libfptr : int {
    // settings (setSingleSetting)
    LIBFPTR_SETTING_ACCESS_PASSWORD = 100,
    LIBFPTR_SETTING_USER_PASSWORD,

    // parameters (setParam / getParam…)
    LIBFPTR_PARAM_DATA_TYPE = 65536,
    LIBFPTR_PARAM_REPORT_TYPE,
    LIBFPTR_PARAM_RECEIPT_TYPE,
    LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY,
    LIBFPTR_PARAM_COMMODITY_NAME,
    LIBFPTR_PARAM_QUANTITY,
    LIBFPTR_PARAM_PRICE,
    LIBFPTR_PARAM_TAX_TYPE,
    LIBFPTR_PARAM_TAX_SUM,
    LIBFPTR_PARAM_DEPARTMENT,
    LIBFPTR_PARAM_SUM,
    LIBFPTR_PARAM_PAYMENT_TYPE,
    LIBFPTR_PARAM_PAYMENT_SUM,
    LIBFPTR_PARAM_MARKING_CODE,
    LIBFPTR_PARAM_MARKING_CODE_TYPE,
    LIBFPTR_PARAM_DOCUMENT_CLOSED,
    LIBFPTR_PARAM_DOCUMENT_PRINTED,
    LIBFPTR_PARAM_FN_DATA_TYPE,
    LIBFPTR_PARAM_FISCAL_SIGN,
    LIBFPTR_PARAM_DOCUMENT_NUMBER,
    LIBFPTR_PARAM_DOCUMENTS_COUNT,
    LIBFPTR_PARAM_TEXT,
    // The shift's state after a status request (queryData with LIBFPTR_DT_STATUS), read with
    // getParamInt: one of the ShiftState numbers below.
    LIBFPTR_PARAM_SHIFT_STATE,
    // A fiscal document's kind after fnQueryData, read with getParamInt: int of one of the
    // LIBFPTR_FN_DOC_ constants.
    LIBFPTR_PARAM_FN_DOCUMENT_TYPE,
    // A receipt's total after fnQueryData, read with getParamAmount.
    LIBFPTR_PARAM_RECEIPT_SUM,
    // A fiscal document's date and time after fnQueryData, read with getParamDateTime (to the second).
    LIBFPTR_PARAM_DATE_TIME,
    // After a status request, read with getParamBool: paper in the receipt printer; the cover open.
    LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT,
    LIBFPTR_PARAM_COVER_OPENED,
    // The register's FFD version after fnQueryData with LIBFPTR_FNDT_FFD_VERSIONS, read with
    // getParamInt: one of the FfdVersion numbers below.
    LIBFPTR_PARAM_FFD_VERSION,
    // The check of a marking code under FFD 1.2 (beginMarkingCodeValidation) and the position
    // that sells it: the planned status (MarkingStatus), the processing mode (0), whether the
    // check waits for the marking system's answer, the measurement unit (MeasurementUnit).
    LIBFPTR_PARAM_MARKING_CODE_STATUS,
    LIBFPTR_PARAM_MARKING_PROCESSING_MODE,
    LIBFPTR_PARAM_MARKING_WAIT_FOR_VALIDATION_RESULT,
    LIBFPTR_PARAM_MEASUREMENT_UNIT,
    // A part of a package sold of a marked good, as text "N/D" (tag 1291), in the check and the
    // position.
    LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY,
    // The check's answers (getMarkingCodeValidationStatus): ready (bool); the result as tag 2106
    // (bits: 0 checked by the fiscal storage, 1 that check positive, 2 the marking system's
    // status received, 3 that status positive; 15 all passed), which the position also carries;
    // the fiscal storage's own result and its error (MarkingOfflineError); the online error (a
    // driver error code, 0 for none) and its text.
    LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY,
    LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT,
    LIBFPTR_PARAM_MARKING_CODE_VALIDATION_RESULT,
    LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR,
    LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR,
    LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION,
    // The open (or last) shift's number after a status request, read with getParamInt.
    LIBFPTR_PARAM_SHIFT_NUMBER,
    // A position's sum as the register is to take it (registration): the table's "Сумма".
    LIBFPTR_PARAM_POSITION_SUM,
    // A fiscal tag's value in the register's own form: what utilFormTlv builds of the tags set
    // before it (read with getParamByteArray), e.g. tag 1174 of a correction from 1178 and 1179.
    LIBFPTR_PARAM_TAG_VALUE,
    // A serial number, read with getParamString: the register's after queryData with
    // LIBFPTR_DT_SERIAL_NUMBER, its fiscal storage's after fnQueryData with LIBFPTR_FNDT_FN_INFO.
    LIBFPTR_PARAM_SERIAL_NUMBER,

    // data kinds (queryData, fnQueryData)
    LIBFPTR_DT_STATUS = 66000,
    LIBFPTR_FNDT_LAST_DOCUMENT,
    // The fiscal document whose number is LIBFPTR_PARAM_DOCUMENT_NUMBER, any one of the journal.
    LIBFPTR_FNDT_DOCUMENT_BY_NUMBER,
    // The last receipt, answered as the last document is, with its type and total.
    LIBFPTR_FNDT_LAST_RECEIPT,
    // The register's FFD version (LIBFPTR_PARAM_FFD_VERSION).
    LIBFPTR_FNDT_FFD_VERSIONS,
    // The exchange with the fiscal data operator: LIBFPTR_PARAM_DOCUMENTS_COUNT is the number of
    // documents not yet sent.
    LIBFPTR_FNDT_OFD_EXCHANGE_STATUS,
    // The register's serial number (queryData).
    LIBFPTR_DT_SERIAL_NUMBER,
    // The fiscal storage: its serial number (LIBFPTR_PARAM_SERIAL_NUMBER).
    LIBFPTR_FNDT_FN_INFO,

    // report types (LIBFPTR_PARAM_REPORT_TYPE)
    LIBFPTR_RT_X = 67000,
    LIBFPTR_RT_CLOSE_SHIFT,
    LIBFPTR_RT_LAST_DOCUMENT,
    LIBFPTR_RT_DEPARTMENTS,
    LIBFPTR_RT_OPERATORS,
    // Documents not yet sent to the fiscal data operator: their count, the first one's number and date.
    LIBFPTR_RT_UNSENT_DOCUMENTS,

    // receipt types (LIBFPTR_PARAM_RECEIPT_TYPE)
    LIBFPTR_RT_SELL = 68000,
    LIBFPTR_RT_SELL_RETURN,
    LIBFPTR_RT_BUY,
    LIBFPTR_RT_BUY_RETURN,
    LIBFPTR_RT_SELL_CORRECTION,
    LIBFPTR_RT_SELL_RETURN_CORRECTION,
    LIBFPTR_RT_BUY_CORRECTION,
    LIBFPTR_RT_BUY_RETURN_CORRECTION,
    // No receipt is open: the receipt type a status request gives then. No receipt opens with it.
    LIBFPTR_RT_CLOSED,

    // VAT rates (LIBFPTR_PARAM_TAX_TYPE)
    LIBFPTR_TAX_VAT10 = 69000,
    LIBFPTR_TAX_VAT0,
    LIBFPTR_TAX_NO,
    LIBFPTR_TAX_VAT18,
    // The rates of 5 and 7 percent and their calculated forms, and 22 percent: the vendor's library
    // numbers them differently from version to version (see libfptrconstants.h).
    LIBFPTR_TAX_VAT5,
    LIBFPTR_TAX_VAT7,
    LIBFPTR_TAX_VAT105,
    LIBFPTR_TAX_VAT107,
    LIBFPTR_TAX_VAT22,
    LIBFPTR_TAX_VAT122,

    // tax systems (tag 1055)
    LIBFPTR_TT_OSN = 70000,
    LIBFPTR_TT_USN_INCOME,
    LIBFPTR_TT_USN_INCOME_OUTCOME,
    LIBFPTR_TT_ENVD,
    LIBFPTR_TT_ESN,
    LIBFPTR_TT_PATENT,

    // payment types (LIBFPTR_PARAM_PAYMENT_TYPE)
    LIBFPTR_PT_CASH = 71000,
    LIBFPTR_PT_ELECTRONICALLY,
    LIBFPTR_PT_PREPAID,
    LIBFPTR_PT_CREDIT,
    LIBFPTR_PT_OTHER,
    LIBFPTR_PT_6,
    LIBFPTR_PT_7,
    LIBFPTR_PT_8,
    LIBFPTR_PT_9,
    LIBFPTR_PT_10,

    // marking code types (LIBFPTR_PARAM_MARKING_CODE_TYPE)
    LIBFPTR_MCT_OTHER = 72000,
    // FFD 1.2: the register tells the code's kind itself.
    LIBFPTR_MCT12_AUTO,

    // kinds of fiscal documents (LIBFPTR_PARAM_FN_DOCUMENT_TYPE)
    LIBFPTR_FN_DOC_OPEN_SHIFT = 73000,
    LIBFPTR_FN_DOC_RECEIPT,
    LIBFPTR_FN_DOC_CLOSE_SHIFT,
    LIBFPTR_FN_DOC_CORRECTION,
};

// The shift's state as getParamInt(LIBFPTR_PARAM_SHIFT_STATE) gives it: the driver's own numbers.
enum ShiftState : int {
    LIBFPTR_SS_CLOSED = 0,
    LIBFPTR_SS_OPENED = 1,
    LIBFPTR_SS_EXPIRED = 2, // open for more than 24 hours: only the shift closing is accepted
};

// The register's FFD version as getParamInt(LIBFPTR_PARAM_FFD_VERSION) gives it (the driver's
// own numbers). From 1.2 on marked goods are checked before the sale and sold without tag 1162.
enum FfdVersion : int {
    LIBFPTR_FFD_UNKNOWN = 0,
    LIBFPTR_FFD_1_0 = 100,
    LIBFPTR_FFD_1_0_5 = 105,
    LIBFPTR_FFD_1_1 = 110,
    LIBFPTR_FFD_1_2 = 120,
};

// The planned status of a marked good (LIBFPTR_PARAM_MARKING_CODE_STATUS): the driver's numbers.
// "Dry" are the weighed forms.
enum MarkingStatus : int {
    LIBFPTR_MES_PIECE_SOLD = 1,
    LIBFPTR_MES_DRY_FOR_SALE = 2,
    LIBFPTR_MES_PIECE_RETURN = 3,
    LIBFPTR_MES_DRY_RETURN = 4,
    LIBFPTR_MES_UNCHANGED = 255,
};

// The measurement unit of a position (LIBFPTR_PARAM_MEASUREMENT_UNIT, tag 2108): the driver's
// numbers (those the program sends).
enum MeasurementUnit : int {
    LIBFPTR_IU_PIECE = 0,
    LIBFPTR_IU_GRAM = 10,
    LIBFPTR_IU_KILOGRAM = 11,
};

// Why the fiscal storage could not check a marking code itself
// (LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR).
enum MarkingOfflineError : int {
    MARKING_OFFLINE_CHECKED = 0,
    MARKING_OFFLINE_TYPE_INCORRECT = 1,
    MARKING_OFFLINE_NO_KEYS = 2,
    MARKING_OFFLINE_NO_GS1 = 3,
    MARKING_OFFLINE_OTHER = 4,
};

// The bits of a marking check's result (tag 2106) and the value of a check passed whole.
constexpr int kMarkingCheckedByFn = 1;
constexpr int kMarkingFnPositive = 2;
constexpr int kMarkingStatusReceived = 4;
constexpr int kMarkingStatusPositive = 8;
constexpr int kMarkingAllPassed = 15;

// The constant's own name ("LIBFPTR_RT_SELL"); empty for a value that is no constant.
QString constantName(Libfptr c);
std::optional<Libfptr> constantFromName(const QString &name);

} // namespace zarvel::fiscal
