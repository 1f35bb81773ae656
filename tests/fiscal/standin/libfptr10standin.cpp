// A stand-in for the register vendor's C library: it exports the library's C functions and runs
// them on the project's register emulator, with the library's conventions (wchar_t strings, the
// buffer-size protocol of the getters, the library's numbers for every constant, amounts as double,
// dates as six numbers, a non-zero result with an error code and description for a refused
// command, settings staged until applied and checked then, errors of the setters shown at the next
// command). The emulator's refusal codes are the library's own numbers and pass unchanged.
//
// Every call on a driver object reaches the emulator as one call of its own, so its link faults
// ("no-link-after N") count the same calls on both backends; only the version, which the library
// answers without a driver object, is not counted here, and a text longer than the backend's first
// buffer is read (and counted) twice.
//
// The emulator's folder is set with zarvel_standin_configure (tests), else the environment variable
// ZARVEL_STANDIN_REGISTER, else the folder "register" in the current folder. The version it reports
// is ZARVEL_STANDIN_VERSION, else "10.10.8.0", the newest numbering of the VAT rates (the build of an
// older driver: "10.4.3.0").
#include "core/clock.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/registeremulator.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cmath>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define STANDIN_EXPORT extern "C" __declspec(dllexport)
#else
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace zarvel;
using namespace zarvel::fiscal;
namespace lf = zarvel::fiscal::libfptr;

namespace {

QString g_dir;
const Clock *g_clock = nullptr;

struct Standin {
    std::unique_ptr<RegisterEmulator> reg;
    QMap<QString, QString> staged;
    QMap<QString, QString> applied;
    int errorCode = 0;
    QString errorText = QStringLiteral("Ошибок нет");
    // An error of a setter, reported by the next command.
    int heldCode = 0;
    QString heldText;
};

Standin *of(void *handle)
{
    return static_cast<Standin *>(handle);
}

#ifdef ZARVEL_STANDIN_OLD_DRIVER
const char *const kDefaultVersion = "10.4.3.0";
#else
const char *const kDefaultVersion = "10.10.8.0";
#endif

QString version()
{
    const QString v = qEnvironmentVariable("ZARVEL_STANDIN_VERSION");
    return v.isEmpty() ? QString::fromLatin1(kDefaultVersion) : v;
}

QString registerDir()
{
    if (!g_dir.isEmpty())
        return g_dir;
    const QString env = qEnvironmentVariable("ZARVEL_STANDIN_REGISTER");
    return env.isEmpty() ? QDir::current().filePath(QStringLiteral("register")) : env;
}

void fail(Standin *s, int code, const QString &text)
{
    s->errorCode = code;
    s->errorText = text;
}

// The library checks the values of the settings it knows when they are applied: the text of a
// rejected one, empty when the value is good.
QString settingFault(const QString &key, const QString &value)
{
    bool ok = false;
    const qint64 n = value.trimmed().toLongLong(&ok);
    bool good = true;
    if (key == lf::kModel)
        good = ok && n >= 0 && n <= 1000;
    else if (key == lf::kPort)
        good = ok && n >= 0 && n <= 3;
    else if (key == lf::kBaudRate)
        good = ok && QList<qint64>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600}
                         .contains(n);
    else if (key == lf::kIpPort)
        good = ok && n >= 1 && n <= 65535;
    else if (key == lf::kAccessPassword || key == lf::kUserPassword)
        good = value.isEmpty() || (ok && n >= 0 && n <= 999999999);
    if (good)
        return {};
    return QStringLiteral("Неверное значение настройки ") + key + QStringLiteral(": «") + value.left(60) +
           QStringLiteral("»");
}

// A command: the held error of a setter first, then the emulator's answer in the library's form.
int command(void *handle, int (FiscalDriver::*operation)())
{
    Standin *s = of(handle);
    if (s->heldCode != 0) {
        fail(s, s->heldCode, s->heldText);
        s->heldCode = 0;
        s->heldText.clear();
        return -1;
    }
    try {
        const int r = ((*s->reg).*operation)();
        // The library keeps the answer's text until the next command, whatever is set in between.
        fail(s, r < 0 ? -r : r, s->reg->lastError());
        if (r == 0)
            return 0;
    } catch (const DriverError &e) {
        fail(s, lf::ERROR_INTERNAL, e.message());
    }
    return -1;
}

void hold(Standin *s, int code, const QString &text)
{
    if (s->heldCode == 0) {
        s->heldCode = code;
        s->heldText = text;
    }
}

void setParam(void *handle, int id, const ParamValue &value, bool printable = true)
{
    Standin *s = of(handle);
    const std::optional<ParamId> param = lf::paramOf(id);
    if (!param) {
        hold(s, lf::ERROR_INVALID_PARAM, QStringLiteral("Неизвестный параметр ") + QString::number(id));
        return;
    }
    try {
        const int r = printable ? s->reg->setParam(*param, value) : s->reg->setNonPrintableParam(*param, value);
        if (r != 0)
            hold(s, r < 0 ? -r : r, s->reg->lastError());
    } catch (const DriverError &e) {
        hold(s, lf::ERROR_INTERNAL, e.message());
    }
}

// The buffer-size protocol: copies what fits (with a terminator) and returns the length needed,
// terminator included.
int putText(const QString &text, wchar_t *buffer, int size)
{
    const std::wstring w = text.toStdWString();
    const int needed = int(w.size()) + 1;
    if (buffer && size > 0) {
        const int n = qMin(int(w.size()), size - 1);
        std::memcpy(buffer, w.data(), size_t(n) * sizeof(wchar_t));
        buffer[n] = L'\0';
    }
    return needed;
}

template <typename T, typename Get> T get(void *handle, int id, T fallback, Get getter)
{
    Standin *s = of(handle);
    const std::optional<ParamId> param = lf::paramOf(id);
    if (!param)
        return fallback;
    try {
        return getter(*s->reg, *param);
    } catch (const DriverError &e) {
        fail(s, lf::ERROR_INTERNAL, e.message());
        return fallback;
    }
}

QString fromWide(const wchar_t *text)
{
    return text ? QString::fromWCharArray(text, qsizetype(std::wcslen(text))) : QString();
}

} // namespace

// For tests: the emulator's folder and the clock of the following libfptr_create calls (null: the
// defaults).
STANDIN_EXPORT void zarvel_standin_configure(const wchar_t *dir, const zarvel::Clock *clock)
{
    g_dir = fromWide(dir);
    g_clock = clock;
}

STANDIN_EXPORT const char *libfptr_get_version_string()
{
    static std::string text;
    text = version().toStdString();
    return text.c_str();
}

STANDIN_EXPORT int libfptr_create(void **handle)
{
    if (!handle)
        return -1;
    try {
        auto s = std::make_unique<Standin>();
        s->reg =
            std::make_unique<RegisterEmulator>(registerDir(), g_clock ? *g_clock : SystemClock::instance());
        *handle = s.release();
        return 0;
    } catch (const DriverError &) {
        *handle = nullptr;
        return -1;
    }
}

STANDIN_EXPORT void libfptr_destroy(void **handle)
{
    if (handle && *handle) {
        delete of(*handle);
        *handle = nullptr;
    }
}

STANDIN_EXPORT void libfptr_set_single_setting(void *handle, const wchar_t *key, const wchar_t *value)
{
    of(handle)->staged.insert(fromWide(key), fromWide(value));
}

STANDIN_EXPORT int libfptr_apply_single_settings(void *handle)
{
    Standin *s = of(handle);
    // A rejected value applies nothing: every staged setting waits for the next apply.
    for (auto it = s->staged.cbegin(); it != s->staged.cend(); ++it) {
        const QString fault = settingFault(it.key(), it.value());
        if (!fault.isEmpty()) {
            fail(s, lf::ERROR_INVALID_SETTINGS, fault);
            return -1;
        }
    }
    for (auto it = s->staged.cbegin(); it != s->staged.cend(); ++it) {
        s->applied.insert(it.key(), it.value());
        const Libfptr setting = it.key() == lf::kAccessPassword ? Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD
                                                                : Libfptr::LIBFPTR_SETTING_USER_PASSWORD;
        if ((it.key() != lf::kAccessPassword && it.key() != lf::kUserPassword) || it.value().isEmpty())
            continue;
        try {
            s->reg->setSingleSetting(setting, ParamValue(it.value().trimmed().toLongLong()));
        } catch (const DriverError &e) {
            fail(s, lf::ERROR_INTERNAL, e.message());
            return -1;
        }
    }
    s->staged.clear();
    try {
        s->reg->applySingleSettings();
    } catch (const DriverError &e) {
        fail(s, lf::ERROR_INTERNAL, e.message());
        return -1;
    }
    fail(s, lf::OK, QStringLiteral("Ошибок нет"));
    return 0;
}

STANDIN_EXPORT int libfptr_get_settings(void *handle, wchar_t *value, int size)
{
    QJsonObject o;
    const Standin *s = of(handle);
    for (auto it = s->applied.cbegin(); it != s->applied.cend(); ++it)
        o.insert(it.key(), it.value());
    return putText(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)), value, size);
}

STANDIN_EXPORT int libfptr_is_opened(void *handle)
{
    return of(handle)->reg->isConnected() ? 1 : 0;
}

STANDIN_EXPORT int libfptr_error_code(void *handle)
{
    return of(handle)->errorCode;
}

STANDIN_EXPORT int libfptr_error_description(void *handle, wchar_t *value, int size)
{
    Standin *s = of(handle);
    // Asking for the description is a call on the driver object like any other: it counts for the
    // emulator's link faults. The text is the one kept since the last command.
    try {
        s->reg->errorDescription();
    } catch (const DriverError &) {
    }
    return putText(s->errorText, value, size);
}

STANDIN_EXPORT void libfptr_set_param_bool(void *handle, int id, int value)
{
    setParam(handle, id, value != 0);
}

STANDIN_EXPORT void libfptr_set_param_int(void *handle, int id, unsigned int value)
{
    const std::optional<ParamId> param = lf::paramOf(id);
    const lf::Family family = param ? lf::valueFamily(*param) : lf::Family::None;
    if (family == lf::Family::None) {
        setParam(handle, id, qint64(value));
        return;
    }
    if (const std::optional<Libfptr> c = lf::constantOf(family, int(value), version()))
        setParam(handle, id, *c);
    else if (family == lf::Family::TaxType)
        // A rate number the register does not know: it refuses the position as a register does.
        hold(of(handle), lf::ERROR_INVALID_TAX_TYPE,
             QStringLiteral("Неверная ставка НДС ") + QString::number(value));
    else
        hold(of(handle), lf::ERROR_INVALID_PARAM,
             QStringLiteral("Неверное значение ") + QString::number(value) + QStringLiteral(" параметра ") +
                 QString::number(id));
}

STANDIN_EXPORT void libfptr_set_param_double(void *handle, int id, double value)
{
    setParam(handle, id, Amount::fromUnits(std::llround(value * double(Amount::kScale))));
}

STANDIN_EXPORT void libfptr_set_param_str(void *handle, int id, const wchar_t *value)
{
    setParam(handle, id, fromWide(value));
}

STANDIN_EXPORT void libfptr_set_param_bytearray(void *handle, int id, const unsigned char *value, int size)
{
    setParam(handle, id, QByteArray(reinterpret_cast<const char *>(value), qMax(size, 0)));
}

STANDIN_EXPORT void libfptr_set_param_datetime(void *handle, int id, int year, int month, int day, int hour,
                                               int minute, int second)
{
    setParam(handle, id, QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

STANDIN_EXPORT void libfptr_set_non_printable_param_bytearray(void *handle, int id, const unsigned char *value,
                                                              int size)
{
    setParam(handle, id, QByteArray(reinterpret_cast<const char *>(value), qMax(size, 0)), false);
}

STANDIN_EXPORT int libfptr_get_param_bool(void *handle, int id)
{
    return get(handle, id, 0, [](FiscalDriver &d, ParamId p) { return d.getParamBool(p) ? 1 : 0; });
}

STANDIN_EXPORT unsigned int libfptr_get_param_int(void *handle, int id)
{
    return get(handle, id, 0u, [](FiscalDriver &d, ParamId p) {
        const int value = d.getParamInt(p);
        // A constant goes out as the library's number.
        if (lf::valueFamily(p) != lf::Family::None) {
            const Libfptr c = Libfptr(value);
            const std::optional<int> n =
                lf::familyOf(c) == lf::Family::TaxType ? lf::taxTypeNumber(c, version()) : lf::number(c);
            if (n)
                return unsigned(*n);
        }
        return unsigned(value);
    });
}

STANDIN_EXPORT double libfptr_get_param_double(void *handle, int id)
{
    const Amount a = get(handle, id, Amount(), [](FiscalDriver &d, ParamId p) { return d.getParamAmount(p); });
    return double(a.units()) / double(Amount::kScale);
}

STANDIN_EXPORT void libfptr_get_param_datetime(void *handle, int id, int *year, int *month, int *day, int *hour,
                                               int *minute, int *second)
{
    const QDateTime t =
        get(handle, id, QDateTime(), [](FiscalDriver &d, ParamId p) { return d.getParamDateTime(p); }).toLocalTime();
    const bool valid = t.isValid();
    const int values[] = {valid ? t.date().year() : 0,    valid ? t.date().month() : 0,
                          valid ? t.date().day() : 0,     valid ? t.time().hour() : 0,
                          valid ? t.time().minute() : 0, valid ? t.time().second() : 0};
    int *const out[] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i) {
        if (out[i])
            *out[i] = values[i];
    }
}

STANDIN_EXPORT int libfptr_get_param_str(void *handle, int id, wchar_t *value, int size)
{
    const QString text =
        get(handle, id, QString(), [](FiscalDriver &d, ParamId p) { return d.getParamString(p); });
    return putText(text, value, size);
}

STANDIN_EXPORT int libfptr_get_param_bytearray(void *handle, int id, unsigned char *value, int size)
{
    const QByteArray bytes =
        get(handle, id, QByteArray(), [](FiscalDriver &d, ParamId p) { return d.getParamByteArray(p); });
    if (value && size > 0)
        std::memcpy(value, bytes.constData(), size_t(qMin(int(bytes.size()), size)));
    return int(bytes.size());
}

#define STANDIN_COMMAND(name, method)                                                                        \
    STANDIN_EXPORT int libfptr_##name(void *handle)                                                          \
    {                                                                                                        \
        return command(handle, &FiscalDriver::method);                                                       \
    }

STANDIN_COMMAND(open, open)
STANDIN_COMMAND(close, close)
STANDIN_COMMAND(query_data, queryData)
STANDIN_COMMAND(fn_query_data, fnQueryData)
STANDIN_COMMAND(operator_login, operatorLogin)
STANDIN_COMMAND(open_receipt, openReceipt)
STANDIN_COMMAND(registration, registration)
STANDIN_COMMAND(receipt_total, receiptTotal)
STANDIN_COMMAND(receipt_tax, receiptTax)
STANDIN_COMMAND(payment, payment)
STANDIN_COMMAND(close_receipt, closeReceipt)
STANDIN_COMMAND(cancel_receipt, cancelReceipt)
STANDIN_COMMAND(check_document_closed, checkDocumentClosed)
#ifndef ZARVEL_STANDIN_INCOMPLETE
// The incomplete build lacks this one, as an old or damaged library would.
STANDIN_COMMAND(continue_print, continuePrint)
#endif
STANDIN_COMMAND(report, report)
STANDIN_COMMAND(open_shift, openShift)
STANDIN_COMMAND(print_text, printText)
STANDIN_COMMAND(begin_nonfiscal_document, beginNonfiscalDocument)
STANDIN_COMMAND(end_nonfiscal_document, endNonfiscalDocument)
STANDIN_COMMAND(cash_income, cashIncome)
STANDIN_COMMAND(cash_outcome, cashOutcome)
STANDIN_COMMAND(util_form_tlv, utilFormTlv)
#ifndef ZARVEL_STANDIN_OLD_DRIVER
// The build of an older driver (before 10.5) has no conversion of marking codes, nor the check of
// marking codes under FFD 1.2 (10.9 on).
STANDIN_COMMAND(parse_marking_code, parseMarkingCode)
STANDIN_COMMAND(begin_marking_code_validation, beginMarkingCodeValidation)
STANDIN_COMMAND(get_marking_code_validation_status, getMarkingCodeValidationStatus)
STANDIN_COMMAND(accept_marking_code, acceptMarkingCode)
STANDIN_COMMAND(decline_marking_code, declineMarkingCode)
STANDIN_COMMAND(cancel_marking_code_validation, cancelMarkingCodeValidation)
STANDIN_COMMAND(check_marking_code_validations_ready, checkMarkingCodeValidationsReady)
STANDIN_COMMAND(clear_marking_code_validation_result, clearMarkingCodeValidationResult)
#endif
