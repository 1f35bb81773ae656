#pragma once

#include "fiscal/emulatorfaults.h"
#include "fiscal/emulatorstate.h"
#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"

#include <QString>
#include <map>
#include <memory>

class QLockFile;

namespace zarvel {
class Clock;
}

namespace zarvel::fiscal {

// The project's online register: it behaves like a real one (shifts, receipts, reports, non-fiscal
// documents, passwords, faults) and keeps everything in its state folder:
//
//   state.json     serial number, shift, counters, an open receipt, print jobs waiting for paper,
//                  and how many documents of the journal are the register's
//   journal.jsonl  the journal of every document, one line each, only appended to (EmulatorJournalFile)
//   tape.txt       the paper tape: everything the register printed, as a cashier would read it
//   faults.txt     faults on demand (see EmulatorFaults), re-read at every open(), status request
//                  (queryData) and closing of a receipt, and by the closing checks
//                  checkDocumentClosed() and continuePrint(), which fail with "Нет связи" while the
//                  register is switched off or its link is lost
//   register.lock  held while a program is connected: one connection at a time
//
// A command that makes a document appends it to the journal (synced to the disk) and then writes the
// state atomically, so a command costs the same however long the journal is, and a stop at any
// point leaves the register as it was before the command or after it. A command the register
// refuses changes nothing. A state folder of an older version (the journal inside state.json) is
// moved to this form when the register is opened.
class RegisterEmulator final : public FiscalDriver {
public:
    // Refused commands return one of these codes (negated); `errorDescription()` names the reason.
    // They are the vendor library's error codes (libfptrconstants.h) wherever the meaning is the
    // same, so that a caller classifies the answers of both backends by one table; codes from 900
    // on are the emulator's own, with no number of the vendor's for them.
    enum Code {
        NotConnected = libfptr::ERROR_CONNECTION_DISABLED, // "Соединение с ККМ не установлено"
        NoConnection = libfptr::ERROR_NO_CONNECTION,       // "Нет связи"
        Busy = libfptr::ERROR_PORT_BUSY,                   // another program holds register.lock
        FolderUnavailable = libfptr::ERROR_PORT_NOT_AVAILABLE,
        MissingParameter = libfptr::ERROR_NO_REQUIRED_PARAM,
        FaultsFileBroken = libfptr::ERROR_INVALID_SETTINGS,
        BadParameter = libfptr::ERROR_INVALID_PARAM,
        TooLong = libfptr::ERROR_INVALID_PARAM,
        BadSum = libfptr::ERROR_INVALID_SUM,
        TotalTooHigh = libfptr::ERROR_INVALID_SUM,
        TotalTooLow = libfptr::ERROR_INVALID_SUM,
        NonCashOverTotal = libfptr::ERROR_INVALID_SUM,
        BadQuantity = libfptr::ERROR_INVALID_QUANTITY,
        NoPaper = libfptr::ERROR_NO_PAPER,         // "Нет бумаги"
        CoverOpen = libfptr::ERROR_COVER_OPENED,   // "Открыта крышка"
        PrinterFault = libfptr::ERROR_PRINTER_FAULT, // the tape cannot be written
        CorrectionReceipt = libfptr::ERROR_INVALID_RECEIPT_TYPE,
        NotFullyPaid = libfptr::ERROR_NOT_FULLY_PAID,
        ShiftExpired = libfptr::ERROR_SHIFT_EXPIRED, // "Смена превысила 24 часа"
        WrongPassword = libfptr::ERROR_INVALID_PASSWORD,
        ShiftClosed = libfptr::ERROR_DENIED_IN_CLOSED_SHIFT,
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

    static const QString kStateFile;
    static const QString kJournalFile;
    static const QString kTapeFile;
    static const QString kFaultsFile;
    static const QString kLockFile;

    // The folder is created when missing. Throws DriverError when the folder cannot be created or
    // the faults file says "fail-at create".
    RegisterEmulator(QString stateDir, const Clock &clock);
    ~RegisterEmulator() override;

    const QString &stateDir() const { return m_dir; }
    bool isConnected() const { return m_connected; }
    // The state as of the last command; meaningful while connected.
    const EmulatorState &state() const { return m_state; }

    // Service setting of the register: the passwords it accepts from now on. Needs a connection.
    int setPasswords(int accessPassword, int userPassword);
    // Service setting of the register: the FFD version it works by from now on (105 or 120).
    // Needs a connection and no open document.
    int setFfdVersion(int version);
    // Sends the documents not yet sent to the fiscal data operator (the register does so by itself
    // when it closes the shift): the unsent count goes to 0. Needs a connection.
    int ofdSync();

    // The text errorDescription() gives, read without being a call of the driver object: the
    // stand-in of the vendor's library keeps it after every command, as the library does.
    const QString &lastError() const { return m_error; }

    // What the last open() left out of the journal: the end of a command a stop cut short (empty
    // when nothing).
    const QString &loadNote() const { return m_loadNote; }

    // Reading the folder without connecting (for the headless tool). `note` as loadNote().
    static std::optional<EmulatorState> readState(const QString &dir, QString *error, QString *note = nullptr);
    static std::optional<EmulatorFaults> readFaults(const QString &dir, QString *error);
    static bool writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error);

    // FiscalDriver
    QString version() override;
    QString errorDescription() override;
    void setSingleSetting(Libfptr setting, const ParamValue &value) override;
    void applySingleSettings() override;
    int open() override;
    int close() override;
    void free() override;
    int setParam(ParamId id, const ParamValue &value) override;
    int getParamInt(ParamId id) override;
    bool getParamBool(ParamId id) override;
    QString getParamString(ParamId id) override;
    QByteArray getParamByteArray(ParamId id) override;
    Amount getParamAmount(ParamId id) override;
    QDateTime getParamDateTime(ParamId id) override;
    int queryData() override;
    int operatorLogin() override;
    int openReceipt() override;
    int registration() override;
    int receiptTotal() override;
    int receiptTax() override;
    int payment() override;
    int closeReceipt() override;
    int cancelReceipt() override;
    int checkDocumentClosed() override;
    int continuePrint() override;
    int fnQueryData() override;
    int parseMarkingCode() override;
    int report() override;
    int beginNonfiscalDocument() override;
    int printText() override;
    int endNonfiscalDocument() override;
    int beginMarkingCodeValidation() override;
    int getMarkingCodeValidationStatus() override;
    int acceptMarkingCode() override;
    int declineMarkingCode() override;
    int cancelMarkingCodeValidation() override;
    int checkMarkingCodeValidationsReady() override;
    int clearMarkingCodeValidationResult() override;

private:
    // A marking code's check under FFD 1.2, from its begin until it is accepted, declined or
    // cancelled; its answer is ready at `readyAt` (the emulator's clock).
    struct MarkingCheck {
        QString code;
        int status = 0;
        QDateTime readyAt;
        int result = 0;       // tag 2106
        int fnResult = 0;     // the fiscal storage's own bits
        int offlineError = 0; // MarkingOfflineError
        int onlineError = 0;  // a driver error code, 0 for none
        QString onlineText;
    };
    // A code accepted for sale: it waits in the register's table for its position.
    struct AcceptedCode {
        QString code;
        int status = 0;
        int result = 0;
    };
    std::optional<MarkingCheck> m_check;
    QList<AcceptedCode> m_accepted;

    class Command;
    friend class Command;

    void enter(const char *operation);
    void startCommand(const char *operation);
    int succeed();
    int refuse(Code code, const QString &description);
    // A parameter's value refused: an amount as an invalid sum, a quantity as an invalid quantity,
    // anything else as an invalid parameter.
    int refuseParam(ParamId id, const QString &why);
    int refuseMissing(ParamId id);
    int needConnection();
    // The shift is open for more than 24 hours: only the shift closing is accepted.
    bool shiftExpired() const;
    int refuseExpired();
    // The cover open, no paper, or a document still waiting for paper: no new document.
    int needPrinter();
    // The fiscal document's answer of fnQueryData (its number, kind, time, fiscal sign; a
    // receipt's type and total); number 0 and an empty sign when there is none.
    void answerDocument(const EmulatedDocument *doc);
    bool reloadFaults(int *result);

    const ParamValue *input(ParamId id) const;
    int textParam(ParamId id, bool required, std::optional<QString> *out);
    int amountParam(ParamId id, bool required, std::optional<Amount> *out);
    int intParam(ParamId id, int min, int max, std::optional<int> *out);
    int constantParam(ParamId id, Libfptr first, Libfptr last, bool required, std::optional<Libfptr> *out);

    // Saves `next` as the new state with the documents `made` added to the journal, and prints
    // `tapeBlock` (for document `sequence`); the state stays as it was when saving fails. `next`
    // holds the journal as it was: the documents are added after the save.
    int commit(EmulatorState next, QList<EmulatedDocument> made = {}, const QString &tapeBlock = {},
               int sequence = 0);
    bool save(const EmulatorState &state, qsizetype journalDocuments, QString *error) const;
    // Prints the text waiting for paper and marks its documents printed; false (and why) when
    // there is no paper or the tape or state cannot be written.
    bool printPending(QString *error);
    QString fiscalSign(const EmulatedDocument &doc) const;
    // Takes the open document out of `next` as the register's next document, numbered and timed.
    EmulatedDocument takeOpenDocument(EmulatorState &next) const;
    // A fiscal document gets its fiscal sign and waits to be sent to the fiscal data operator.
    void signFiscal(EmulatorState &next, EmulatedDocument &doc) const;
    void releaseLock();

    QString m_dir;
    const Clock &m_clock;
    std::unique_ptr<QLockFile> m_lock;
    bool m_connected = false;
    bool m_freed = false;
    int m_calls = 0;         // driver calls of this object, for "no-link-after"
    bool m_linkLost = false; // "no-link-…": every command answers "Нет связи"
    EmulatorFaults m_faults;
    QString m_faultsError;
    EmulatorState m_state;
    qint64 m_journalBytes = 0; // the part of the journal file the saved state covers
    QString m_loadNote;
    QString m_error;
    std::map<int, ParamValue> m_in;
    std::map<int, ParamValue> m_out;
    std::map<int, QDateTime> m_outTimes;
    std::map<int, ParamValue> m_pendingSettings;
    std::map<int, ParamValue> m_settings;
};

} // namespace zarvel::fiscal
