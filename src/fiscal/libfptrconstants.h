#pragma once

#include "fiscal/fiscaldriver.h"

#include <QString>
#include <optional>

// The numbers and names of the register vendor's C library ("libfptr10.so" / "fptr10.dll"), in one
// place. The program's own constants (`Libfptr`) are translated here and nowhere else.
namespace zarvel::fiscal::libfptr {

// The library's file name on this system.
QString libraryFileName();

// The families of numbered constants. Each enumeration of the library starts again at 0, so a
// number only means something together with its family.
enum class Family {
    None,            // a parameter that takes a plain number, text, amount, yes/no or bytes
    Param,           // parameter ids (65536 and up; fiscal tags below that are passed unchanged)
    DataType,        // LIBFPTR_PARAM_DATA_TYPE (queryData)
    FnDataType,      // LIBFPTR_PARAM_FN_DATA_TYPE (fnQueryData)
    ReportType,      // LIBFPTR_PARAM_REPORT_TYPE
    ReceiptType,     // LIBFPTR_PARAM_RECEIPT_TYPE
    TaxType,         // LIBFPTR_PARAM_TAX_TYPE
    TaxSystem,       // fiscal tag 1055 (bit flags)
    PaymentType,     // LIBFPTR_PARAM_PAYMENT_TYPE
    MarkingCodeType, // LIBFPTR_PARAM_MARKING_CODE_TYPE
    FnDocumentType,  // LIBFPTR_PARAM_FN_DOCUMENT_TYPE (fnQueryData's answer)
};

// The first parameter id; smaller ids are fiscal tags.
constexpr int kParamFirst = 65536;

// The library's number for a constant, or nothing for a constant it has no fixed number for.
// Tax types above 8 depend on the library's version: see taxTypeNumber.
std::optional<int> number(Libfptr constant);
Family familyOf(Libfptr constant);
// The constant of a family with that number (the way back, for the stand-in library in tests).
std::optional<Libfptr> constantOf(Family family, int number, const QString &libraryVersion = {});

// The family of the values a parameter takes (Family::None for plain values).
Family valueFamily(ParamId id);
// The library's parameter id: a constant's number or a fiscal tag unchanged; nothing for a
// constant that is no parameter.
std::optional<int> paramNumber(ParamId id);
// The way back: the program's parameter for the library's id (a tag for ids below kParamFirst).
std::optional<ParamId> paramOf(int number);

// Tax types: 0 to 8 are numbered alike in every version of the library; the types above 8 were
// renumbered between versions 10.10.6 and 10.10.7, so they are only given for versions whose
// numbering is known. Nothing for an unknown version.
std::optional<int> taxTypeNumber(Libfptr taxType, const QString &libraryVersion);
// The versions whose numbering of the tax types above 8 is known, for messages.
QString knownTaxVersions();
// The first library version that has a tax type above 8 ("10.10.6" for 5 %, 7 % and their
// calculated forms, "10.10.8" for 22 % and 22/122); empty for the others.
QString firstVersionWith(Libfptr taxType);
// Why a library of `libraryVersion` cannot take `taxType` (empty when it can): an older version
// names the version needed; a newer one whose numbering the program does not know says so.
QString taxTypeRefusal(Libfptr taxType, const QString &libraryVersion);

// Setting keys (setSingleSetting).
QString settingKey(Libfptr setting);
inline const QString kModel = QStringLiteral("Model");
inline const QString kPort = QStringLiteral("Port");
inline const QString kComFile = QStringLiteral("ComFile");
inline const QString kBaudRate = QStringLiteral("BaudRate");
inline const QString kIpAddress = QStringLiteral("IPAddress");
inline const QString kIpPort = QStringLiteral("IPPort");
inline const QString kUsbDevicePath = QStringLiteral("UsbDevicePath");
inline const QString kAccessPassword = QStringLiteral("AccessPassword");
inline const QString kUserPassword = QStringLiteral("UserPassword");

// Values of the connection settings.
constexpr int kModelAuto = 500;
constexpr int kPortCom = 0;
constexpr int kPortUsb = 1;
constexpr int kPortTcpIp = 2;

// Error codes (libfptr_error_code). The register emulator refuses with the same numbers where the
// meaning is the same, so a caller tells the answers of both backends apart by this one table.
enum ErrorCode : int {
    OK = 0,
    // the register cannot be reached now
    ERROR_CONNECTION_DISABLED = 1, // the connection was not opened
    ERROR_NO_CONNECTION = 2,
    ERROR_PORT_BUSY = 3, // another program holds the register
    ERROR_PORT_NOT_AVAILABLE = 4,
    ERROR_INCORRECT_DATA = 5,
    ERROR_INTERNAL = 6,
    ERROR_NO_REQUIRED_PARAM = 8,
    ERROR_INVALID_SETTINGS = 9,
    ERROR_NOT_SUPPORTED = 11,
    ERROR_INVALID_PARAM = 13,
    ERROR_NOT_LOADED = 14,
    ERROR_UNKNOWN = 15,
    ERROR_INVALID_SUM = 16,
    ERROR_INVALID_QUANTITY = 17,
    // the register cannot print now
    ERROR_NO_PAPER = 44,
    ERROR_COVER_OPENED = 45,
    ERROR_PRINTER_FAULT = 46,
    ERROR_MECHANICAL_FAULT = 47,
    ERROR_INVALID_RECEIPT_TYPE = 48,
    ERROR_NOT_FULLY_PAID = 66,
    ERROR_SHIFT_EXPIRED = 68, // the shift is open for more than 24 hours
    ERROR_INVALID_PASSWORD = 71,
    ERROR_DENIED_IN_CLOSED_SHIFT = 73,
    ERROR_DENIED_IN_OPENED_SHIFT = 83,
    // the register's state is in the way: a receipt is closed, or one is open
    ERROR_DENIED_IN_CLOSED_RECEIPT = 81,
    ERROR_DENIED_IN_OPENED_RECEIPT = 82,
    ERROR_INVALID_TAX_TYPE = 144, // a tax type (VAT rate) number the register does not know
    ERROR_CLOSE_RECEIPT_INTERRUPTED = 177,
    ERROR_DENIED_IN_OPENED_DOC = 200,
    ERROR_DENIED_IN_CLOSED_DOC = 201,
    // marking codes under FFD 1.2
    ERROR_INVALID_FISCAL_PROPERTY = 148, // "Ошибка программирования реквизита" (tag 1162 at FFD 1.2)
    ERROR_MARKING_CODE_AND_1162 = 228,   // a marking code and tag 1162 in one position
    ERROR_MARKING_CHECK_RUNNING = 401,   // "Процедура проверки КМ уже запущена"
    ERROR_MARKING_SERVER_CONNECTION = 402, // "Ошибка соединения с сервером": the marking system unreachable
    ERROR_MARKING_CHECK_INTERRUPTED = 403,
    ERROR_INVALID_MARKING_STATUS = 404,
    ERROR_MARKING_BLOCKED = 407,         // work with marked goods blocked for a time
    ERROR_MARKING_TABLE_FULL = 408,
    ERROR_INVALID_MARKING_CODE = 409,
    ERROR_MARKING_INVALID_STATE = 410,
    ERROR_MARKING_EXCHANGE = 411,        // exchange with the fiscal data operator or the marking system failed
    ERROR_INVALID_MEASUREMENT_UNIT = 412,
    ERROR_FFD_VERSION = 413,             // "Операция не разрешена в данной версии ФФД"
    ERROR_MARKING_CHECK_TIMEOUT = 421,   // "Истёк таймаут проверки КМ"
    ERROR_MARKING_CODE_NOT_IN_TABLE = 422,
    ERROR_MARKING_CHECK_IN_PROGRESS = 423, // "Выполняется проверка КМ"
    ERROR_INTERRUPTED_BY_PREVIOUS_ERRORS = 502,
};

} // namespace zarvel::fiscal::libfptr
