#pragma once

#include "fiscal/emulatoranswer.h"
#include "fiscal/emulatorfaults.h"
#include "fiscal/emulatorfolder.h"
#include "fiscal/emulatorparams.h"
#include "fiscal/emulatorstate.h"
#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/markingtable.h"

#include <QString>
#include <map>
#include <memory>

namespace zarvel {
class Clock;
}

namespace zarvel::fiscal {

// The project's online register: it behaves like a real one (shifts, receipts, reports, non-fiscal
// documents, passwords, faults) and keeps everything in its state folder (EmulatorFolder):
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
//
// The commands are kept by concern: the connection, the parameters and the saving of a command's
// result here (registeremulator.cpp), receipts in emulatorreceipts.cpp, reports and non-fiscal
// documents in emulatorreports.cpp, status and document queries and the service settings in
// emulatorqueries.cpp, marking codes in emulatormarking.cpp; the input and result parameters are
// EmulatorParams; the marking codes' checks and table (MarkingTable) are part of the state.
class RegisterEmulator final : public FiscalDriver {
public:
    // Refused commands return one of these codes (negated); `errorDescription()` names the reason.
    using Code = EmulatorAnswer::Code;
    using enum EmulatorAnswer::Code;

    static inline const QString kStateFile = EmulatorFolder::kStateFile;
    static inline const QString kJournalFile = EmulatorFolder::kJournalFile;
    static inline const QString kTapeFile = EmulatorFolder::kTapeFile;
    static inline const QString kFaultsFile = EmulatorFolder::kFaultsFile;
    static inline const QString kLockFile = EmulatorFolder::kLockFile;

    // The folder is created when missing. Throws DriverError when the folder cannot be created or
    // the faults file says "fail-at create".
    RegisterEmulator(QString stateDir, const Clock &clock);
    ~RegisterEmulator() override;

    const QString &stateDir() const { return m_folder.dir(); }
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
    const QString &lastError() const { return m_answer.text(); }

    // What the last open() left out of the journal: the end of a command a stop cut short (empty
    // when nothing).
    const QString &loadNote() const { return m_loadNote; }

    // Reading the folder without connecting (for the headless tool). `note` as loadNote().
    static std::optional<EmulatorState> readState(const QString &dir, QString *error,
                                                  QString *note = nullptr);
    static std::optional<EmulatorFaults> readFaults(const QString &dir, QString *error);
    static bool writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error);

    // ---- FiscalDriver: the driver object and its connection (registeremulator.cpp)
    int open() override;
    int close() override;
    void free() override;
    QString version() override;
    QString errorDescription() override;
    void setSingleSetting(Libfptr setting, const ParamValue &value) override;
    void applySingleSettings() override;

    // ---- parameters, kept by EmulatorParams (registeremulator.cpp)
    int setParam(ParamId id, const ParamValue &value) override;
    int setNonPrintableParam(ParamId id, const ParamValue &value) override;
    QString constantRefusal(Libfptr value) override;
    int getParamInt(ParamId id) override;
    bool getParamBool(ParamId id) override;
    QString getParamString(ParamId id) override;
    QByteArray getParamByteArray(ParamId id) override;
    Amount getParamAmount(ParamId id) override;
    QDateTime getParamDateTime(ParamId id) override;

    // ---- status and document queries (emulatorqueries.cpp)
    int queryData() override;
    int operatorLogin() override;
    int checkDocumentClosed() override;
    int continuePrint() override;
    int fnQueryData() override;
    bool documentPositions(int number, QList<DocumentPosition> *positions) override;
    bool storageDates(StorageDates *dates) override;

    // ---- receipts (emulatorreceipts.cpp)
    int openReceipt() override;
    int registration() override;
    int receiptTotal() override;
    int receiptTax() override;
    int payment() override;
    int closeReceipt() override;
    int cancelReceipt() override;

    // ---- reports and non-fiscal documents (emulatorreports.cpp)
    int report() override;
    int openShift() override;
    int beginNonfiscalDocument() override;
    int printText() override;
    int endNonfiscalDocument() override;

    // ---- correction receipts' basis (emulatorcorrection.cpp) and cash in and out (emulatorcash.cpp)
    int utilFormTlv() override;
    int cashIncome() override;
    int cashOutcome() override;

    // ---- marking codes (emulatormarking.cpp)
    int parseMarkingCode() override;
    int beginMarkingCodeValidation() override;
    int getMarkingCodeValidationStatus() override;
    int acceptMarkingCode() override;
    int declineMarkingCode() override;
    int cancelMarkingCodeValidation() override;
    int checkMarkingCodeValidationsReady() override;
    int clearMarkingCodeValidationResult() override;

private:
    // One driver command: checks that the object may be used, clears the result parameters first
    // and the input parameters last, as the driver does after every command.
    class Command {
    public:
        Command(RegisterEmulator &e, const char *operation, bool consumesInput = true)
            : m_e(e), m_consumes(consumesInput)
        {
            m_e.startCommand(operation);
        }
        ~Command()
        {
            if (m_consumes)
                m_e.m_params.clearInput();
        }
        Command(const Command &) = delete;
        Command &operator=(const Command &) = delete;

    private:
        RegisterEmulator &m_e;
        bool m_consumes;
    };

    // ---- the command's entry and its refusals (registeremulator.cpp)
    void enter(const char *operation);
    void startCommand(const char *operation);
    int succeed() { return m_answer.succeed(); }
    int refuse(Code code, const QString &description) { return m_answer.refuse(code, description); }
    int needConnection();
    // Connected, with a receipt open; the second also refuses in a shift open for more than 24
    // hours, where only the shift closing is accepted.
    int needReceipt();
    int needReceiptInShift();
    // Connected, with a non-fiscal document open.
    int needNonfiscal();
    // No receipt or non-fiscal document open.
    int needNoDocument();
    bool shiftExpired() const;
    int refuseExpired();
    // The cover open, no paper, or a document still waiting for paper: no new document.
    int needPrinter();
    bool reloadFaults(int *result);
    // The parts of open(): the folder's lock, the state read, the passwords checked.
    int lockFolder();
    int loadFolder(EmulatorFolder::Loaded *loaded);
    bool passwordsMatch(const EmulatorState &state) const;

    // ---- a command's result (registeremulator.cpp)
    // Saves `next` as the new state with the documents `made` added to the journal, and prints
    // `tapeBlock` (for document `sequence`); the state stays as it was when saving fails. `next`
    // holds the journal as it was: the documents are added after the save.
    int commit(EmulatorState next, QList<EmulatedDocument> made = {}, const QString &tapeBlock = {},
               int sequence = 0);
    // Prints the text waiting for paper and marks its documents printed; false (and why) when
    // there is no paper or the tape or state cannot be written.
    bool printPending(QString *error);
    void releaseLock();

    // ---- documents (emulatorreceipts.cpp)
    // Takes the open document out of `next` as the register's next document, numbered and timed.
    EmulatedDocument takeOpenDocument(EmulatorState &next) const;
    // A fiscal document gets its fiscal sign and waits to be sent to the fiscal data operator.
    void signFiscal(EmulatorState &next, EmulatedDocument &doc) const;
    QString fiscalSign(const EmulatedDocument &doc) const;
    // The shift opened by the register itself at the first receipt (`now`): its report joins `made`.
    void openShiftIn(EmulatorState &next, const QDateTime &now, QList<EmulatedDocument> &made,
                   QString *tapeBlock, int *sequence) const;
    // The position a registration sells, read from its parameters.
    int readPosition(EmulatedPosition *position);
    // A VAT rate (LIBFPTR_PARAM_TAX_TYPE) the register knows.
    int readTaxType(bool required, std::optional<Libfptr> *type);
    // A required sum that is not negative.
    int readSum(ParamId id, std::optional<Amount> *sum);
    // The position's sum if given (LIBFPTR_PARAM_POSITION_SUM): not negative, whole kopecks.
    int readPositionSum(std::optional<Amount> *sum);
    // The basis of a correction receipt: tag 1173 and tag 1174 as utilFormTlv builds it.
    int readCorrection(std::optional<EmulatedCorrection> *correction);
    // Cash in or out of the drawer (LIBFPTR_PARAM_SUM, above 0): a document that is not fiscal;
    // a closed shift is opened first, as for a receipt.
    int cashDocument(DocumentKind kind, const char *operation);

    // ---- reports (emulatorreports.cpp)
    // The Z report: the shift closes, and what the fiscal data operator has not received is sent.
    int closeShift(EmulatorState next, EmulatedDocument report);

    // ---- queries (emulatorqueries.cpp)
    // The fiscal document's answer of fnQueryData (its number, kind, time, fiscal sign; a
    // receipt's type and total); number 0 and an empty sign when there is none.
    void answerDocument(const EmulatedDocument *doc);
    // The fiscal document fnQueryData asks for by LIBFPTR_PARAM_DOCUMENT_NUMBER.
    int documentByNumber(const EmulatedDocument **doc);
    // What the register tells of the documents not sent to the fiscal data operator and of its
    // storage's validity: its own state unless a fault ("unsent", "oldest-unsent",
    // "fn-valid-until") says otherwise.
    static constexpr int kStorageMonths = 15;
    int unsentCount() const;
    QDateTime oldestUnsent() const;
    QDate storageValidUntil() const;

    // ---- marking (emulatormarking.cpp)
    // Under FFD 1.2 a marked good's position takes its checked code from the table (`*accepted`
    // its place there); under FFD 1.05 the position sells by tag 1162 alone.
    int markedPosition(EmulatedPosition &position, qsizetype *accepted);
    // The parameters of a marking code's check.
    int readCheckedCode(QString *code, int *status);
    // The quantity, unit and part of a package of a marking code's check or position.
    int readMarkedQuantity(int status, std::optional<int> *unit, std::optional<QString> *fraction);
    // The marking parameters of a position at FFD 1.2 and the check it must match.
    int readMarkedPosition(EmulatedPosition &p);

    EmulatorFolder m_folder;
    const Clock &m_clock;
    bool m_connected = false;
    bool m_freed = false;
    int m_calls = 0;         // driver calls of this object, for "no-link-after"
    bool m_linkLost = false; // "no-link-…": every command answers "Нет связи"
    EmulatorFaults m_faults;
    QString m_faultsError;
    EmulatorState m_state;
    QString m_loadNote;
    EmulatorAnswer m_answer;
    EmulatorParams m_params{m_answer};
    std::map<int, ParamValue> m_pendingSettings;
    std::map<int, ParamValue> m_settings;
};

} // namespace zarvel::fiscal
