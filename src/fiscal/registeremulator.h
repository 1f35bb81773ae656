#pragma once

#include "fiscal/emulatorfaults.h"
#include "fiscal/emulatorstate.h"
#include "fiscal/fiscaldriver.h"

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
//   state.json     serial number, shift, counters, the journal of every document, an open receipt
//   tape.txt       the paper tape: everything the register printed, as a cashier would read it
//   faults.txt     faults on demand (see EmulatorFaults), re-read at every open(), and by the
//                  closing checks checkDocumentClosed() and continuePrint(), which fail with
//                  "Нет связи" while the register is switched off or its link is lost
//   register.lock  held while a program is connected: one connection at a time
//
// The state is written atomically after every command that changes it. A command the register
// refuses changes nothing.
class RegisterEmulator final : public FiscalDriver {
public:
    // Refused commands return one of these codes (negated); `errorDescription()` names the reason.
    enum Code {
        // the driver's own numbers for what a caller may look for
        NoConnection = 2,  // "Нет связи"
        NoPaper = 44,      // "Нет бумаги"
        ShiftExpired = 68, // "Смена превысила 24 часа"
        Busy = 100,
        NotConnected,
        WrongPassword,
        ReceiptOpen,
        ReceiptClosed,
        ShiftClosed,
        BadParameter,
        NotFullyPaid,
        TotalTooHigh,
        CloseFailed,
        StateCorrupt,
        StateWriteFailed,
        FaultsFileBroken,
        NoPositions,
        DocumentOpen,
        DocumentNotOpen,
        NonCashOverTotal,
        NoDocument,
        CorrectionReceipt,
        TooLong,
        BadMarkingCode,
        TotalTooLow,
    };

    static const QString kStateFile;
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
    // Sends the documents not yet sent to the fiscal data operator (the register does so by itself
    // when it closes the shift): the unsent count goes to 0. Needs a connection.
    int ofdSync();

    // Reading the folder without connecting (for the headless tool).
    static std::optional<EmulatorState> readState(const QString &dir, QString *error);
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

private:
    class Command;
    friend class Command;

    void enter(const char *operation);
    void startCommand(const char *operation);
    int succeed();
    int refuse(Code code, const QString &description);
    int refuseParam(ParamId id, const QString &why);
    int needConnection();
    // The shift is open for more than 24 hours: only the shift closing is accepted.
    bool shiftExpired() const;
    int refuseExpired();
    // No paper, or a document still waiting for it: no new document.
    int needPaper();
    bool reloadFaults(int *result);

    const ParamValue *input(ParamId id) const;
    int textParam(ParamId id, bool required, std::optional<QString> *out);
    int amountParam(ParamId id, bool required, std::optional<Amount> *out);
    int intParam(ParamId id, int min, int max, std::optional<int> *out);
    int constantParam(ParamId id, Libfptr first, Libfptr last, bool required, std::optional<Libfptr> *out);

    // Saves `next` as the new state and prints `tapeBlock` (for document `number`); the state stays
    // as it was when saving fails.
    int commit(EmulatorState next, const QString &tapeBlock = {}, int number = 0);
    bool save(const EmulatorState &state, QString *error) const;
    bool flushTape(EmulatorState &state);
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
    QString m_error;
    std::map<int, ParamValue> m_in;
    std::map<int, ParamValue> m_out;
    std::map<int, ParamValue> m_pendingSettings;
    std::map<int, ParamValue> m_settings;
};

} // namespace zarvel::fiscal
