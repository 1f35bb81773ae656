/*
 * Finds and loads the register vendor's C library and fills a table of its function pointers,
 * failing with DriverError when either step cannot complete. The constructor runs load() and then
 * resolveFunctions(), which reads the QLibrary that load() left in m_lib. load() tries each
 * candidate place in turn through tryLoad(), which records why each one failed so the final
 * message can list them all. Required functions that are absent are collected and reported
 * together, while optional ones stay null for callers to check. The last two functions convert
 * text between QString and the library's wchar_t strings.
 */
#include "fiscal/libfptrlibrary.h"

#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace zarvel::fiscal {

namespace {

// One place tried: a path with a folder must exist as a file; a bare name goes to the system.
struct Attempt {
    // The place as it is shown in the error message.
    QString place;
    QString failure;
};

// Returns the loaded library, or null after appending one Attempt that explains the failure.
std::unique_ptr<QLibrary> tryLoad(const QString &place, QList<Attempt> *attempts)
{
    // "fptr10.dll" counts as bare, while "C:/x/fptr10.dll" or "./libfptr10.so" does not.
    const bool bare = !place.contains(QLatin1Char('/')) && !place.contains(QLatin1Char('\\'));
    // A path with a folder that does not exist is reported as a missing file, without asking
    // QLibrary.
    if (!bare && !QFileInfo(place).isFile()) {
        attempts->append({QDir::toNativeSeparators(place), QStringLiteral("нет такого файла")});
        return nullptr;
    }
    auto lib = std::make_unique<QLibrary>(place);
    if (lib->load())
        return lib;
#if defined(Q_OS_WIN)
    // The library needs the C++ runtime the vendor ships beside it when the system has none.
    if (!bare) {
        // The runtime is looked for in the same folder as the library, and the library's load is
        // retried only after the runtime itself has loaded.
        QLibrary runtime(QFileInfo(place).dir().filePath(QStringLiteral("msvcp140.dll")));
        if (runtime.load() && lib->load())
            return lib;
    }
#endif
    // A bare name is labelled as a search of the system path, and the reason comes from QLibrary's
    // last failed load.
    attempts->append({bare ? place + QStringLiteral(" (системный путь поиска библиотек)")
                           : QDir::toNativeSeparators(place),
                      lib->errorString()});
    return nullptr;
}

} // namespace

// The order matters because resolveFunctions() reads m_lib, which only load() sets.
LibfptrLibrary::LibfptrLibrary(const QString &location)
{
    load(location);
    resolveFunctions();
}

void LibfptrLibrary::load(const QString &location)
{
    QStringList places;
    // A trimmed folder gets the platform's library file name appended, and a file is used as it
    // is. An empty or blank location falls back to searchLocations().
    if (!location.trimmed().isEmpty()) {
        const QString l = location.trimmed();
        places << (QFileInfo(l).isDir() ? QDir(l).filePath(libfptr::libraryFileName()) : l);
    } else {
        places = searchLocations();
    }

    QList<Attempt> attempts;
    for (const QString &place : places) {
        // m_lib is overwritten on each try, so it stays null unless some place loads.
        m_lib = tryLoad(place, &attempts);
        if (m_lib)
            break;
    }
    // The message lists every attempt in the order tried, one per line, then says where to set the
    // library.
    if (!m_lib) {
        QString text = QStringLiteral("Библиотека драйвера ККМ ") + libfptr::libraryFileName() +
                       QStringLiteral(" не загружена. Искали:");
        for (const Attempt &a : attempts)
            text += QStringLiteral("\n  ") + a.place + QStringLiteral(" — ") + a.failure;
        text += QStringLiteral("\nУкажите файл или папку библиотеки в настройках: [driver] library=");
        throw DriverError(text);
    }
}

void LibfptrLibrary::resolveFunctions()
{
    QStringList missing;
    // A missing name is recorded and its pointer is still assigned null, so every absent function
    // is collected before the single throw.
    const auto resolve = [&](auto &pointer, const char *name) {
        QFunctionPointer f = m_lib->resolve(name);
        if (!f)
            missing << QString::fromLatin1(name);
        pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(f);
    };
// For example, ZARVEL_RESOLVE(open) resolves "libfptr_open" into m_fn.open.
#define ZARVEL_RESOLVE(name) resolve(m_fn.name, "libfptr_" #name)
    ZARVEL_RESOLVE(create);
    ZARVEL_RESOLVE(destroy);
    ZARVEL_RESOLVE(get_version_string);
    ZARVEL_RESOLVE(set_single_setting);
    ZARVEL_RESOLVE(apply_single_settings);
    ZARVEL_RESOLVE(get_settings);
    ZARVEL_RESOLVE(open);
    ZARVEL_RESOLVE(close);
    ZARVEL_RESOLVE(is_opened);
    ZARVEL_RESOLVE(error_code);
    ZARVEL_RESOLVE(error_description);
    ZARVEL_RESOLVE(set_param_bool);
    ZARVEL_RESOLVE(set_param_int);
    ZARVEL_RESOLVE(set_param_double);
    ZARVEL_RESOLVE(set_param_str);
    ZARVEL_RESOLVE(set_param_bytearray);
    ZARVEL_RESOLVE(set_param_datetime);
    ZARVEL_RESOLVE(get_param_bool);
    ZARVEL_RESOLVE(get_param_int);
    ZARVEL_RESOLVE(get_param_double);
    ZARVEL_RESOLVE(get_param_datetime);
    ZARVEL_RESOLVE(get_param_str);
    ZARVEL_RESOLVE(get_param_bytearray);
    ZARVEL_RESOLVE(query_data);
    ZARVEL_RESOLVE(fn_query_data);
    ZARVEL_RESOLVE(operator_login);
    ZARVEL_RESOLVE(open_receipt);
    ZARVEL_RESOLVE(registration);
    ZARVEL_RESOLVE(receipt_total);
    ZARVEL_RESOLVE(receipt_tax);
    ZARVEL_RESOLVE(payment);
    ZARVEL_RESOLVE(close_receipt);
    ZARVEL_RESOLVE(cancel_receipt);
    ZARVEL_RESOLVE(check_document_closed);
    ZARVEL_RESOLVE(continue_print);
    ZARVEL_RESOLVE(report);
    ZARVEL_RESOLVE(open_shift);
    ZARVEL_RESOLVE(print_text);
    ZARVEL_RESOLVE(begin_nonfiscal_document);
    ZARVEL_RESOLVE(end_nonfiscal_document);
    ZARVEL_RESOLVE(cash_income);
    ZARVEL_RESOLVE(cash_outcome);
#undef ZARVEL_RESOLVE
    // Optional functions never enter `missing`: they are null when absent, and their callers must
    // check before use.
    const auto optional = [this](const char *name) {
        return reinterpret_cast<int (*)(Handle)>(m_lib->resolve(name));
    };
    m_fn.parse_marking_code = optional("libfptr_parse_marking_code");
    m_fn.begin_marking_code_validation = optional("libfptr_begin_marking_code_validation");
    m_fn.get_marking_code_validation_status = optional("libfptr_get_marking_code_validation_status");
    m_fn.accept_marking_code = optional("libfptr_accept_marking_code");
    m_fn.decline_marking_code = optional("libfptr_decline_marking_code");
    m_fn.cancel_marking_code_validation = optional("libfptr_cancel_marking_code_validation");
    m_fn.check_marking_code_validations_ready = optional("libfptr_check_marking_code_validations_ready");
    m_fn.clear_marking_code_validation_result = optional("libfptr_clear_marking_code_validation_result");
    m_fn.util_form_tlv = optional("libfptr_util_form_tlv");
    m_fn.set_non_printable_param_bytearray = reinterpret_cast<decltype(m_fn.set_non_printable_param_bytearray)>(
        m_lib->resolve("libfptr_set_non_printable_param_bytearray"));
    // The message picks the singular or plural noun from the count of missing functions.
    if (!missing.isEmpty())
        throw DriverError(QStringLiteral("В библиотеке драйвера ККМ ") +
                          QDir::toNativeSeparators(fileName()) + QStringLiteral(" нет ") +
                          (missing.size() == 1 ? QStringLiteral("функции ") : QStringLiteral("функций ")) +
                          missing.join(QStringLiteral(", ")) +
                          QStringLiteral(". Нужна библиотека драйвера ККМ версии 10 с этими функциями."));
}

// This is true only when all seven validation functions are present. parse_marking_code and
// util_form_tlv are not part of this check.
bool LibfptrLibrary::hasMarkingValidation() const
{
    return m_fn.begin_marking_code_validation && m_fn.get_marking_code_validation_status &&
           m_fn.accept_marking_code && m_fn.decline_marking_code && m_fn.cancel_marking_code_validation &&
           m_fn.check_marking_code_validations_ready && m_fn.clear_marking_code_validation_result;
}

LibfptrLibrary::~LibfptrLibrary() = default; // the library stays loaded for the next session

QString LibfptrLibrary::fileName() const
{
    return m_lib ? m_lib->fileName() : QString();
}

QString LibfptrLibrary::version() const
{
    // A null function pointer or a null result both give an empty string.
    const char *v = m_fn.get_version_string ? m_fn.get_version_string() : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

std::wstring toWide(const QString &text)
{
    return text.toStdWString();
}

// Counting stops at the first null character or at maxLength, so an unterminated buffer is still
// bounded. For example, "abc\0" with maxLength 5 gives 3 characters.
QString fromWide(const wchar_t *text, qsizetype maxLength)
{
    qsizetype n = 0;
    while (n < maxLength && text[n] != L'\0')
        ++n;
    return QString::fromWCharArray(text, n);
}

} // namespace zarvel::fiscal
