#include "fiscal/libfptrdriver.h"

#include "fiscal/libfptrconstants.h"
#include "fiscal/libfptrlibrary.h"

#include <cmath>
#include <limits>
#include <vector>

namespace zarvel::fiscal {

namespace {

// The first buffer of the string getters, in wchar_t; a longer value is read a second time.
constexpr int kFirstBuffer = 256;
constexpr int kFirstByteBuffer = 256;

std::optional<int> portNumber(const QString &port)
{
    const QString p = port.trimmed().toLower();
    if (p.isEmpty() || p == QLatin1String("usb"))
        return libfptr::kPortUsb;
    if (p == QLatin1String("com"))
        return libfptr::kPortCom;
    if (p == QLatin1String("tcpip") || p == QLatin1String("tcp/ip") || p == QLatin1String("tcp"))
        return libfptr::kPortTcpIp;
    return std::nullopt;
}

QString settingText(const ParamValue &value)
{
    if (const qint64 *i = value.get<qint64>())
        return QString::number(*i);
    if (const QString *s = value.get<QString>())
        return *s;
    if (const bool *b = value.get<bool>())
        return *b ? QStringLiteral("1") : QStringLiteral("0");
    if (const Amount *a = value.get<Amount>())
        return a->toString();
    if (const Libfptr *c = value.get<Libfptr>())
        return QString::number(libfptr::number(*c).value_or(0));
    return QString::fromLatin1(value.get<QByteArray>() ? *value.get<QByteArray>() : QByteArray());
}

} // namespace

LibfptrDriver::LibfptrDriver(const DriverSettings &settings)
    : m_lib(std::make_unique<LibfptrLibrary>(settings.library))
{
    m_version = m_lib->version();
    const std::optional<int> port = portNumber(settings.port);
    if (!port)
        throw DriverError(QStringLiteral("Неизвестный способ подключения ККМ [driver] port=") +
                          settings.port.left(40) + QStringLiteral(" (нужен usb, com или tcpip)"));
    const int created = m_lib->fn().create(&m_handle);
    if (created != 0 || !m_handle)
        throw DriverError(QStringLiteral("Библиотека драйвера ККМ ") + m_lib->fileName() +
                          QStringLiteral(" не создала объект драйвера (код ") + QString::number(created) +
                          QLatin1Char(')'));

    // The connection settings wait in the library until they are applied with the passwords.
    stage(libfptr::kModel, QString::number(settings.model));
    stage(libfptr::kPort, QString::number(*port));
    if (*port == libfptr::kPortCom) {
        stage(libfptr::kComFile, settings.comFile.trimmed());
        stage(libfptr::kBaudRate, QString::number(settings.baudRate));
    } else if (*port == libfptr::kPortTcpIp) {
        stage(libfptr::kIpAddress, settings.ipAddress.trimmed());
        stage(libfptr::kIpPort, QString::number(settings.ipPort));
    } else {
        stage(libfptr::kUsbDevicePath, QStringLiteral("auto"));
    }
}

LibfptrDriver::~LibfptrDriver()
{
    if (m_handle && !m_freed)
        m_lib->fn().destroy(&m_handle);
}

QString LibfptrDriver::libraryFile() const
{
    return m_lib->fileName();
}

QString LibfptrDriver::libraryVersion() const
{
    return m_version;
}

bool LibfptrDriver::isOpened() const
{
    return !m_freed && m_lib->fn().is_opened(m_handle) != 0;
}

void LibfptrDriver::alive(const char *operation) const
{
    if (m_freed)
        throw DriverError(QStringLiteral("Объект драйвера ККМ уже освобожден (вызов ") +
                          QLatin1String(operation) + QLatin1Char(')'));
}

void LibfptrDriver::stage(const QString &key, const QString &value)
{
    m_lib->fn().set_single_setting(m_handle, toWide(key).c_str(), toWide(value).c_str());
    m_staged = true;
}

template <typename Getter> QString LibfptrDriver::wideText(Getter getter)
{
    std::vector<wchar_t> buffer(kFirstBuffer, L'\0');
    int needed = getter(buffer.data(), int(buffer.size()));
    if (needed > int(buffer.size())) {
        // Room for the text and its terminator, whether the library counted it or not.
        buffer.assign(size_t(needed) + 1, L'\0');
        needed = getter(buffer.data(), int(buffer.size()));
    }
    if (needed <= 0)
        return {};
    buffer.back() = L'\0';
    return fromWide(buffer.data(), qsizetype(buffer.size()));
}

int LibfptrDriver::refuse(const QString &why)
{
    m_ownError = why;
    return kRefused;
}

int LibfptrDriver::action(int (*function)(void *), const char *operation)
{
    alive(operation);
    if (!m_pendingRefusal.isEmpty()) {
        const QString why = m_pendingRefusal;
        m_pendingRefusal.clear();
        return refuse(why);
    }
    m_ownError.clear();
    const int result = function(m_handle);
    if (result == 0)
        return 0;
    const int code = m_lib->fn().error_code(m_handle);
    if (code == libfptr::ERROR_INTERNAL || code == libfptr::ERROR_NOT_LOADED)
        throw DriverError(QStringLiteral("Сбой библиотеки драйвера ККМ при вызове ") +
                          QLatin1String(operation) + QStringLiteral(": ") + errorDescription());
    // The library's error code, negated, tells the callers what happened (no paper, no connection,
    // an expired shift) by the same numbers whatever the library's own result was.
    if (code > 0)
        return -code;
    return -libfptr::ERROR_UNKNOWN;
}

QString LibfptrDriver::version()
{
    alive("version");
    return m_version;
}

QString LibfptrDriver::errorDescription()
{
    alive("errorDescription");
    if (!m_ownError.isEmpty())
        return m_ownError;
    return wideText(
        [this](wchar_t *buffer, int size) { return m_lib->fn().error_description(m_handle, buffer, size); });
}

QString LibfptrDriver::settingsText()
{
    alive("getSettings");
    return wideText(
        [this](wchar_t *buffer, int size) { return m_lib->fn().get_settings(m_handle, buffer, size); });
}

void LibfptrDriver::setSingleSetting(Libfptr setting, const ParamValue &value)
{
    alive("setSingleSetting");
    const QString key = libfptr::settingKey(setting);
    if (key.isEmpty())
        throw DriverError(QStringLiteral("Библиотека драйвера ККМ не знает настройки ") +
                          constantName(setting));
    stage(key, settingText(value));
}

int LibfptrDriver::applyStaged()
{
    m_ownError.clear();
    if (m_lib->fn().apply_single_settings(m_handle) == 0) {
        m_staged = false;
        return 0;
    }
    // The settings stay staged: open() tries them again and refuses the same way.
    const int code = m_lib->fn().error_code(m_handle);
    m_ownError = QStringLiteral("Библиотека драйвера ККМ не приняла настройки: ") + errorDescription() +
                 QStringLiteral(" (код ") + QString::number(code) + QLatin1Char(')');
    return code > 0 ? -code : -libfptr::ERROR_INVALID_SETTINGS;
}

void LibfptrDriver::applySingleSettings()
{
    alive("applySingleSettings");
    if (applyStaged() != 0)
        throw DriverError(m_ownError);
}

int LibfptrDriver::open()
{
    alive("open");
    if (m_staged) {
        if (const int r = applyStaged())
            return r;
    }
    return action(m_lib->fn().open, "open");
}

void LibfptrDriver::free()
{
    if (m_freed)
        return;
    m_lib->fn().destroy(&m_handle);
    m_handle = nullptr;
    m_freed = true;
}

int LibfptrDriver::setParam(ParamId id, const ParamValue &value)
{
    alive("setParam");
    const auto &fn = m_lib->fn();
    const std::optional<int> param = libfptr::paramNumber(id);
    const auto hold = [this](const QString &why) {
        // Like the library, the refusal shows at the next command, which is then not sent.
        m_pendingRefusal = why;
        return refuse(why);
    };
    if (!param)
        return hold(QStringLiteral("Параметр ") + QString::number(id.raw()) +
                    QStringLiteral(" не передан: библиотека драйвера ККМ его не знает"));

    if (const Libfptr *c = value.get<Libfptr>()) {
        std::optional<int> n;
        if (libfptr::familyOf(*c) == libfptr::Family::TaxType) {
            n = libfptr::taxTypeNumber(*c, m_version);
            if (!n)
                return hold(QStringLiteral("Ставка НДС ") + constantName(*c) +
                            QStringLiteral(" не передана в ККМ: библиотека драйвера версии «") + m_version +
                            QStringLiteral("» может нумеровать ставки выше 8 иначе, чем программа "
                                           "(известны версии ") +
                            libfptr::knownTaxVersions() + QStringLiteral(")"));
        } else {
            n = libfptr::number(*c);
        }
        if (!n)
            return hold(QStringLiteral("Значение ") + constantName(*c) +
                        QStringLiteral(" не передано: библиотека драйвера ККМ его не знает"));
        fn.set_param_int(m_handle, *param, uint(*n));
    } else if (const QString *s = value.get<QString>()) {
        fn.set_param_str(m_handle, *param, toWide(*s).c_str());
    } else if (const Amount *a = value.get<Amount>()) {
        fn.set_param_double(m_handle, *param, double(a->units()) / double(Amount::kScale));
    } else if (const qint64 *i = value.get<qint64>()) {
        // The library's whole numbers are unsigned; others go as its double.
        if (*i >= 0 && *i <= qint64(std::numeric_limits<unsigned int>::max()))
            fn.set_param_int(m_handle, *param, uint(*i));
        else
            fn.set_param_double(m_handle, *param, double(*i));
    } else if (const bool *b = value.get<bool>()) {
        fn.set_param_bool(m_handle, *param, *b ? 1 : 0);
    } else if (const QByteArray *bytes = value.get<QByteArray>()) {
        fn.set_param_bytearray(m_handle, *param, reinterpret_cast<const unsigned char *>(bytes->constData()),
                               int(bytes->size()));
    } else if (const QDateTime *t = value.get<QDateTime>()) {
        const QDateTime local = t->toLocalTime();
        fn.set_param_datetime(m_handle, *param, local.date().year(), local.date().month(), local.date().day(),
                              local.time().hour(), local.time().minute(), local.time().second());
    }
    return 0;
}

int LibfptrDriver::setNonPrintableParam(ParamId id, const ParamValue &value)
{
    alive("setNonPrintableParam");
    const std::optional<int> param = libfptr::paramNumber(id);
    const QByteArray *bytes = value.get<QByteArray>();
    QString why;
    if (!param || !bytes)
        why = QStringLiteral("Непечатаемый параметр ") + QString::number(id.raw()) +
              QStringLiteral(" не передан: программа передает так только байты");
    else if (!m_lib->fn().set_non_printable_param_bytearray)
        why = QStringLiteral("Драйвер ККМ версии ") + m_version +
              QStringLiteral(" не передает непечатаемые реквизиты: в его библиотеке нет функции "
                             "libfptr_set_non_printable_param_bytearray");
    if (!why.isEmpty()) {
        // Like the library's setters, the refusal shows at the next command, which is not sent.
        m_pendingRefusal = why;
        return refuse(why);
    }
    m_lib->fn().set_non_printable_param_bytearray(
        m_handle, *param, reinterpret_cast<const unsigned char *>(bytes->constData()), int(bytes->size()));
    return 0;
}

QString LibfptrDriver::constantRefusal(Libfptr value)
{
    if (libfptr::familyOf(value) == libfptr::Family::TaxType)
        return libfptr::taxTypeRefusal(value, m_version);
    if (!libfptr::number(value))
        return QStringLiteral("значение ") + constantName(value) +
               QStringLiteral(" библиотеке драйвера ККМ не известно");
    return QString();
}

int LibfptrDriver::utilFormTlv()
{
    alive("utilFormTlv");
    if (!m_lib->fn().util_form_tlv)
        return refuse(QStringLiteral("Драйвер ККМ версии ") + m_version +
                      QStringLiteral(" не составляет реквизиты чека коррекции: в его библиотеке нет функции "
                                     "libfptr_util_form_tlv"));
    return action(m_lib->fn().util_form_tlv, "utilFormTlv");
}

int LibfptrDriver::getParamInt(ParamId id)
{
    alive("getParamInt");
    const std::optional<int> param = libfptr::paramNumber(id);
    if (!param)
        return 0;
    const int value = int(m_lib->fn().get_param_int(m_handle, *param));
    // A parameter whose values are constants answers with the program's constant.
    const libfptr::Family family = libfptr::valueFamily(id);
    if (family != libfptr::Family::None) {
        if (const std::optional<Libfptr> c = libfptr::constantOf(family, value, m_version))
            return int(*c);
    }
    return value;
}

bool LibfptrDriver::getParamBool(ParamId id)
{
    alive("getParamBool");
    const std::optional<int> param = libfptr::paramNumber(id);
    return param && m_lib->fn().get_param_bool(m_handle, *param) != 0;
}

QString LibfptrDriver::getParamString(ParamId id)
{
    alive("getParamString");
    const std::optional<int> param = libfptr::paramNumber(id);
    if (!param)
        return {};
    return wideText([this, p = *param](wchar_t *buffer, int size) {
        return m_lib->fn().get_param_str(m_handle, p, buffer, size);
    });
}

QByteArray LibfptrDriver::getParamByteArray(ParamId id)
{
    alive("getParamByteArray");
    const std::optional<int> param = libfptr::paramNumber(id);
    if (!param)
        return {};
    const auto get = m_lib->fn().get_param_bytearray;
    QByteArray buffer(kFirstByteBuffer, '\0');
    int length = get(m_handle, *param, reinterpret_cast<unsigned char *>(buffer.data()), int(buffer.size()));
    if (length > buffer.size()) {
        buffer.resize(length);
        length = get(m_handle, *param, reinterpret_cast<unsigned char *>(buffer.data()), int(buffer.size()));
    }
    if (length <= 0)
        return {};
    buffer.truncate(qMin<qsizetype>(length, buffer.size()));
    return buffer;
}

Amount LibfptrDriver::getParamAmount(ParamId id)
{
    alive("getParamAmount");
    const std::optional<int> param = libfptr::paramNumber(id);
    if (!param)
        return {};
    const double value = m_lib->fn().get_param_double(m_handle, *param);
    if (!std::isfinite(value) || std::fabs(value) > 1e12)
        return {};
    return Amount::fromUnits(std::llround(value * double(Amount::kScale)));
}

QDateTime LibfptrDriver::getParamDateTime(ParamId id)
{
    alive("getParamDateTime");
    const std::optional<int> param = libfptr::paramNumber(id);
    if (!param)
        return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    m_lib->fn().get_param_datetime(m_handle, *param, &year, &month, &day, &hour, &minute, &second);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

int LibfptrDriver::parseMarkingCode()
{
    alive("parseMarkingCode");
    if (!m_lib->fn().parse_marking_code)
        return refuse(QStringLiteral("Драйвер ККМ версии ") + m_version +
                      QStringLiteral(" слишком старый для преобразования кодов маркировки: в его библиотеке нет "
                                     "функции libfptr_parse_marking_code (нужен драйвер 10.5 или новее)"));
    return action(m_lib->fn().parse_marking_code, "parseMarkingCode");
}

int LibfptrDriver::markingAction(int (*function)(void *), const char *operation)
{
    alive(operation);
    if (!m_lib->hasMarkingValidation())
        return refuse(QStringLiteral("Драйвер ККМ версии ") + m_version +
                      QStringLiteral(" слишком старый для продажи маркированных товаров по ФФД 1.2: в его библиотеке "
                                     "нет проверки кодов маркировки (нужен драйвер 10.9 или новее)"));
    return action(function, operation);
}

// The commands that go to the library as they are, one line each: the method, the library's
// function, and how it is called (the marking check's commands are refused by a library too old to
// have them).
#define ZARVEL_COMMAND(method, function, call)                                                               \
    int LibfptrDriver::method()                                                                              \
    {                                                                                                        \
        return call(m_lib->fn().function, #method);                                                          \
    }
ZARVEL_COMMAND(close, close, action)
ZARVEL_COMMAND(queryData, query_data, action)
ZARVEL_COMMAND(operatorLogin, operator_login, action)
ZARVEL_COMMAND(openReceipt, open_receipt, action)
ZARVEL_COMMAND(registration, registration, action)
ZARVEL_COMMAND(receiptTotal, receipt_total, action)
ZARVEL_COMMAND(receiptTax, receipt_tax, action)
ZARVEL_COMMAND(payment, payment, action)
ZARVEL_COMMAND(closeReceipt, close_receipt, action)
ZARVEL_COMMAND(cancelReceipt, cancel_receipt, action)
ZARVEL_COMMAND(checkDocumentClosed, check_document_closed, action)
ZARVEL_COMMAND(continuePrint, continue_print, action)
ZARVEL_COMMAND(fnQueryData, fn_query_data, action)
ZARVEL_COMMAND(report, report, action)
ZARVEL_COMMAND(openShift, open_shift, action)
ZARVEL_COMMAND(beginNonfiscalDocument, begin_nonfiscal_document, action)
ZARVEL_COMMAND(printText, print_text, action)
ZARVEL_COMMAND(endNonfiscalDocument, end_nonfiscal_document, action)
ZARVEL_COMMAND(cashIncome, cash_income, action)
ZARVEL_COMMAND(cashOutcome, cash_outcome, action)
ZARVEL_COMMAND(beginMarkingCodeValidation, begin_marking_code_validation, markingAction)
ZARVEL_COMMAND(getMarkingCodeValidationStatus, get_marking_code_validation_status, markingAction)
ZARVEL_COMMAND(acceptMarkingCode, accept_marking_code, markingAction)
ZARVEL_COMMAND(declineMarkingCode, decline_marking_code, markingAction)
ZARVEL_COMMAND(cancelMarkingCodeValidation, cancel_marking_code_validation, markingAction)
ZARVEL_COMMAND(checkMarkingCodeValidationsReady, check_marking_code_validations_ready, markingAction)
ZARVEL_COMMAND(clearMarkingCodeValidationResult, clear_marking_code_validation_result, markingAction)
#undef ZARVEL_COMMAND

} // namespace zarvel::fiscal
