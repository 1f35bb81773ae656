#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QLibrary;

namespace zarvel::fiscal {

// The register vendor's C library ("libfptr10.so" on Linux, "fptr10.dll" on Windows), loaded at run
// time, with every function the program uses resolved. Strings cross as wchar_t (2 bytes on
// Windows, 4 elsewhere); every function uses the C calling convention.
class LibfptrLibrary {
public:
    using Handle = void *;
    using uint = unsigned int;
    using uchar = unsigned char;

    struct Functions {
        int (*create)(Handle *);
        void (*destroy)(Handle *);
        const char *(*get_version_string)();
        void (*set_single_setting)(Handle, const wchar_t *, const wchar_t *);
        int (*apply_single_settings)(Handle);
        int (*get_settings)(Handle, wchar_t *, int);
        int (*open)(Handle);
        int (*close)(Handle);
        int (*is_opened)(Handle);
        int (*error_code)(Handle);
        int (*error_description)(Handle, wchar_t *, int);
        void (*set_param_bool)(Handle, int, int);
        void (*set_param_int)(Handle, int, uint);
        void (*set_param_double)(Handle, int, double);
        void (*set_param_str)(Handle, int, const wchar_t *);
        void (*set_param_bytearray)(Handle, int, const uchar *, int);
        void (*set_param_datetime)(Handle, int, int, int, int, int, int, int);
        int (*get_param_bool)(Handle, int);
        uint (*get_param_int)(Handle, int);
        double (*get_param_double)(Handle, int);
        void (*get_param_datetime)(Handle, int, int *, int *, int *, int *, int *, int *);
        int (*get_param_str)(Handle, int, wchar_t *, int);
        int (*get_param_bytearray)(Handle, int, uchar *, int);
        int (*query_data)(Handle);
        int (*fn_query_data)(Handle);
        int (*operator_login)(Handle);
        int (*open_receipt)(Handle);
        int (*registration)(Handle);
        int (*receipt_total)(Handle);
        int (*receipt_tax)(Handle);
        int (*payment)(Handle);
        int (*close_receipt)(Handle);
        int (*cancel_receipt)(Handle);
        int (*check_document_closed)(Handle);
        int (*continue_print)(Handle);
        int (*report)(Handle);
        int (*open_shift)(Handle);
        int (*print_text)(Handle);
        int (*begin_nonfiscal_document)(Handle);
        int (*end_nonfiscal_document)(Handle);
        int (*cash_income)(Handle);
        int (*cash_outcome)(Handle);
        // The basis of a correction receipt (tag 1174): a parameter kept without being printed,
        // and the tool that builds a compound tag. Null in a library without them; only
        // correction receipts need them.
        void (*set_non_printable_param_bytearray)(Handle, int, const uchar *, int);
        int (*util_form_tlv)(Handle);
        // Absent from drivers older than 10.5 (null then): only the conversion of marking codes
        // needs it, so such a library still loads.
        int (*parse_marking_code)(Handle);
        // The check of marking codes under FFD 1.2: absent from drivers older than 10.9 (null
        // then); only marked goods at an FFD 1.2 register need them.
        int (*begin_marking_code_validation)(Handle);
        int (*get_marking_code_validation_status)(Handle);
        int (*accept_marking_code)(Handle);
        int (*decline_marking_code)(Handle);
        int (*cancel_marking_code_validation)(Handle);
        int (*check_marking_code_validations_ready)(Handle);
        int (*clear_marking_code_validation_result)(Handle);
    };
    // Whether the library has every function of the marking check under FFD 1.2.
    bool hasMarkingValidation() const;

    // Loads the library: from `location` (a file, or a folder holding the library) when it is not
    // empty, else from the usual places (see searchLocations). Throws DriverError naming what is
    // missing (the library, or each function it lacks but parse_marking_code, the marking
    // check's and the correction's) and where it was
    // looked for.
    explicit LibfptrLibrary(const QString &location);
    ~LibfptrLibrary();
    LibfptrLibrary(const LibfptrLibrary &) = delete;
    LibfptrLibrary &operator=(const LibfptrLibrary &) = delete;

    const Functions &fn() const { return m_fn; }
    // The file that was loaded.
    QString fileName() const;
    // The library's own version text ("10.10.7.0").
    QString version() const;

    // Where the library is looked for when no location is set: beside the program, on Windows the
    // folder named by the vendor's registry key, then the system's library search path (a bare
    // file name).
    static QStringList searchLocations();

private:
    // Loads the library from `location` or the usual places; throws naming every place tried.
    void load(const QString &location);
    // Resolves the library's functions; throws naming every required one it lacks.
    void resolveFunctions();

    std::unique_ptr<QLibrary> m_lib;
    Functions m_fn{};
};

// Strings between QString and the library's wchar_t strings.
std::wstring toWide(const QString &text);
QString fromWide(const wchar_t *text, qsizetype maxLength);

} // namespace zarvel::fiscal
