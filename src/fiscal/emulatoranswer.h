#pragma once

#include "fiscal/libfptrconstants.h"

#include <QString>

namespace zarvel::fiscal {

// What the register emulator answered its last command: "Ошибок нет", or a refusal's code and the
// text `errorDescription()` gives for it. Every part of the emulator refuses through it.
class EmulatorAnswer {
public:
    // Refused commands return one of these codes (negated); `errorDescription()` names the reason.
    // They are the vendor library's error codes (libfptrconstants.h) wherever the meaning is the
    // same, so that a caller classifies the answers of both backends by one table; codes from 900
    // on are the emulator's own, with no number of the vendor's for them.
    enum Code {
        NotConnected = libfptr::ERROR_CONNECTION_DISABLED, // "Соединение с ККМ не установлено"
        NoConnection = libfptr::ERROR_NO_CONNECTION, // "Нет связи"
        Busy = libfptr::ERROR_PORT_BUSY,             // another program holds register.lock
        FolderUnavailable = libfptr::ERROR_PORT_NOT_AVAILABLE,
        NotSupported = libfptr::ERROR_NOT_SUPPORTED,
        MissingParameter = libfptr::ERROR_NO_REQUIRED_PARAM,
        FaultsFileBroken = libfptr::ERROR_INVALID_SETTINGS,
        BadParameter = libfptr::ERROR_INVALID_PARAM,
        TooLong = libfptr::ERROR_INVALID_PARAM,
        BadSum = libfptr::ERROR_INVALID_SUM,
        TotalTooHigh = libfptr::ERROR_INVALID_SUM,
        TotalTooLow = libfptr::ERROR_INVALID_SUM,
        NonCashOverTotal = libfptr::ERROR_INVALID_SUM,
        BadQuantity = libfptr::ERROR_INVALID_QUANTITY,
        NoPaper = libfptr::ERROR_NO_PAPER,           // "Нет бумаги"
        CoverOpen = libfptr::ERROR_COVER_OPENED,     // "Открыта крышка"
        PrinterFault = libfptr::ERROR_PRINTER_FAULT, // the tape cannot be written
        CorrectionReceipt = libfptr::ERROR_INVALID_RECEIPT_TYPE, // a correction without its basis
        InvalidTaxType = libfptr::ERROR_INVALID_TAX_TYPE,        // a VAT rate it does not know
        NotFullyPaid = libfptr::ERROR_NOT_FULLY_PAID,
        ShiftExpired = libfptr::ERROR_SHIFT_EXPIRED, // "Смена превысила 24 часа"
        WrongPassword = libfptr::ERROR_INVALID_PASSWORD,
        ShiftClosed = libfptr::ERROR_DENIED_IN_CLOSED_SHIFT,
        ShiftOpen = libfptr::ERROR_DENIED_IN_OPENED_SHIFT,
        ReceiptClosed = libfptr::ERROR_DENIED_IN_CLOSED_RECEIPT,
        ReceiptOpen = libfptr::ERROR_DENIED_IN_OPENED_RECEIPT,
        CloseFailed = libfptr::ERROR_CLOSE_RECEIPT_INTERRUPTED,
        DocumentOpen = libfptr::ERROR_DENIED_IN_OPENED_DOC,
        DocumentNotOpen = libfptr::ERROR_DENIED_IN_CLOSED_DOC,
        BadMarkingCode = libfptr::ERROR_INVALID_MARKING_CODE,
        // marking codes under FFD 1.2
        Tag1162AtFfd12 = libfptr::ERROR_INVALID_FISCAL_PROPERTY, // tag 1162 at FFD 1.2
        MarkingCodeAnd1162 = libfptr::ERROR_MARKING_CODE_AND_1162,
        MarkingCheckRunning = libfptr::ERROR_MARKING_CHECK_RUNNING,
        BadMarkingStatus = libfptr::ERROR_INVALID_MARKING_STATUS,
        MarkingState = libfptr::ERROR_MARKING_INVALID_STATE, // no check to answer, accept or decline
        BadMeasurementUnit = libfptr::ERROR_INVALID_MEASUREMENT_UNIT,
        WrongFfdVersion = libfptr::ERROR_FFD_VERSION,
        MarkingCodeNotChecked = libfptr::ERROR_MARKING_CODE_NOT_IN_TABLE,
        MarkingTableFull = libfptr::ERROR_MARKING_TABLE_FULL,
        // the emulator's own
        StateCorrupt = 901,     // the state folder is damaged: the register does not open
        StateWriteFailed = 902, // the state or journal cannot be written: the command changed nothing
        NoPositions = 903,      // a receipt without positions cannot close
        NoDocument = 904,       // no fiscal document to repeat yet
    };

    static const QString kNoErrors;

    // The answer of a command that succeeded: 0.
    int succeed();
    // The answer of a refused command: the code negated, `description` kept for errorDescription().
    int refuse(Code code, const QString &description);
    const QString &text() const { return m_text; }

private:
    QString m_text = kNoErrors;
};

} // namespace zarvel::fiscal
