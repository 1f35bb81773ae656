#pragma once

#include "fiscal/driversettings.h"
#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"

#include <memory>

namespace zarvel::fiscal {

class LibfptrLibrary;

// A real register through the vendor's C library ("[driver] backend=atol"). The library is loaded
// and every function resolved when the object is created; the connection settings of "[driver]"
// (model, port, COM device and baud rate, IP address and port) are handed to the library then and
// applied with the passwords before open().
//
// The library's conventions meet the program's here: the program's constants become the library's
// numbers (libfptrconstants.h), amounts go as the library's double, fiscal tags as parameter ids,
// texts as wchar_t, and a command the register refuses returns non-zero: the library's error code
// negated (ERROR_UNKNOWN when it gives no code), with errorDescription() its text. A failure inside
// the library itself (its "internal error") is thrown as DriverError, like any failure of the
// component. Settings the library rejects are reported when they are applied: applySingleSettings()
// throws, open() refuses with the library's code, and the text names them.
class LibfptrDriver final : public FiscalDriver {
public:
    // The result of a command refused before it reached the library (a value or a function the
    // loaded library does not have): "not supported", a refusal of the content, never one of the
    // codes that mean the register cannot be reached.
    static constexpr int kRefused = -libfptr::ERROR_NOT_SUPPORTED;

    // Throws DriverError when the library cannot be loaded, lacks a function, cannot create its
    // object, or the settings name an unknown port kind.
    explicit LibfptrDriver(const DriverSettings &settings);
    ~LibfptrDriver() override;

    // The loaded library's file and version.
    QString libraryFile() const;
    QString libraryVersion() const;
    // Whether the library's connection to the register is open.
    bool isOpened() const;
    // The library's settings in force, as the JSON text it gives.
    QString settingsText();

    // FiscalDriver
    QString version() override;
    QString errorDescription() override;
    void setSingleSetting(Libfptr setting, const ParamValue &value) override;
    void applySingleSettings() override;
    int open() override;
    int close() override;
    void free() override;
    int setParam(ParamId id, const ParamValue &value) override;
    int setNonPrintableParam(ParamId id, const ParamValue &value) override;
    QString constantRefusal(Libfptr value) override;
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
    int openShift() override;
    int beginNonfiscalDocument() override;
    int printText() override;
    int endNonfiscalDocument() override;
    int utilFormTlv() override;
    int cashIncome() override;
    int cashOutcome() override;
    int beginMarkingCodeValidation() override;
    int getMarkingCodeValidationStatus() override;
    int acceptMarkingCode() override;
    int declineMarkingCode() override;
    int cancelMarkingCodeValidation() override;
    int checkMarkingCodeValidationsReady() override;
    int clearMarkingCodeValidationResult() override;

private:
    // A function of the marking check under FFD 1.2, refused (naming the driver's version) when
    // the library is older than 10.9.
    int markingAction(int (*function)(void *), const char *operation);
    void alive(const char *operation) const;
    void stage(const QString &key, const QString &value);
    // Applies the staged settings: 0, or the library's code negated with m_ownError saying which
    // settings it rejected.
    int applyStaged();
    // Runs an action of the library: 0 on success, its non-zero result (negative) otherwise.
    int action(int (*function)(void *), const char *operation);
    int refuse(const QString &why);
    // A getter of the buffer-size protocol: it returns the length it needs, and is called again
    // with a buffer that large when the first one was too small.
    template <typename Getter> QString wideText(Getter getter);

    std::unique_ptr<LibfptrLibrary> m_lib;
    void *m_handle = nullptr;
    QString m_version;
    bool m_freed = false;
    bool m_staged = false;    // settings handed over but not yet applied
    QString m_pendingRefusal; // a parameter value the library could not be given
    QString m_ownError;       // the description of a command refused here
};

} // namespace zarvel::fiscal
