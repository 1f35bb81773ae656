#include "fiscal/libfptrconstants.h"

#include <QHash>
#include <QVersionNumber>

namespace zarvel::fiscal::libfptr {

namespace {

using L = Libfptr;

struct Entry {
    Libfptr constant;
    Family family;
    int number;
};

// The library's numbers, as its C header defines them (stable in every release from 2018 on).
const Entry kTable[] = {
    // parameter ids
    {L::LIBFPTR_PARAM_TEXT, Family::Param, 65536},
    {L::LIBFPTR_PARAM_RECEIPT_TYPE, Family::Param, 65545},
    {L::LIBFPTR_PARAM_REPORT_TYPE, Family::Param, 65546},
    {L::LIBFPTR_PARAM_PAYMENT_TYPE, Family::Param, 65564},
    {L::LIBFPTR_PARAM_PAYMENT_SUM, Family::Param, 65565},
    {L::LIBFPTR_PARAM_DEPARTMENT, Family::Param, 65568},
    {L::LIBFPTR_PARAM_TAX_TYPE, Family::Param, 65569},
    {L::LIBFPTR_PARAM_TAX_SUM, Family::Param, 65570},
    {L::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, Family::Param, 65572},
    {L::LIBFPTR_PARAM_DATA_TYPE, Family::Param, 65587},
    {L::LIBFPTR_PARAM_DATE_TIME, Family::Param, 65590},
    {L::LIBFPTR_PARAM_SHIFT_STATE, Family::Param, 65592}, // values LIBFPTR_SS_*: the library's own
    {L::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT, Family::Param, 65594},
    {L::LIBFPTR_PARAM_COVER_OPENED, Family::Param, 65595},
    {L::LIBFPTR_PARAM_DOCUMENT_NUMBER, Family::Param, 65598},
    {L::LIBFPTR_PARAM_RECEIPT_SUM, Family::Param, 65600},
    {L::LIBFPTR_PARAM_SUM, Family::Param, 65613},
    {L::LIBFPTR_PARAM_FN_DATA_TYPE, Family::Param, 65622},
    {L::LIBFPTR_PARAM_DOCUMENTS_COUNT, Family::Param, 65625},
    {L::LIBFPTR_PARAM_FISCAL_SIGN, Family::Param, 65626},
    {L::LIBFPTR_PARAM_COMMODITY_NAME, Family::Param, 65631},
    {L::LIBFPTR_PARAM_PRICE, Family::Param, 65632},
    {L::LIBFPTR_PARAM_QUANTITY, Family::Param, 65633},
    {L::LIBFPTR_PARAM_POSITION_SUM, Family::Param, 65634},
    {L::LIBFPTR_PARAM_TAG_VALUE, Family::Param, 65624},
    {L::LIBFPTR_PARAM_DOCUMENT_CLOSED, Family::Param, 65644},
    {L::LIBFPTR_PARAM_FN_DOCUMENT_TYPE, Family::Param, 65697},
    {L::LIBFPTR_PARAM_DOCUMENT_PRINTED, Family::Param, 65709},
    {L::LIBFPTR_PARAM_MARKING_CODE, Family::Param, 65760},
    {L::LIBFPTR_PARAM_MARKING_CODE_TYPE, Family::Param, 65826},
    {L::LIBFPTR_PARAM_FFD_VERSION, Family::Param, 65629},
    {L::LIBFPTR_PARAM_SHIFT_NUMBER, Family::Param, 65599},
    {L::LIBFPTR_PARAM_SERIAL_NUMBER, Family::Param, 65559},
    {L::LIBFPTR_PARAM_MARKING_WAIT_FOR_VALIDATION_RESULT, Family::Param, 65845},
    {L::LIBFPTR_PARAM_MARKING_CODE_STATUS, Family::Param, 65846},
    {L::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_RESULT, Family::Param, 65847},
    {L::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR, Family::Param, 65848},
    {L::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR, Family::Param, 65849},
    {L::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY, Family::Param, 65850},
    {L::LIBFPTR_PARAM_MEASUREMENT_UNIT, Family::Param, 65851},
    {L::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, Family::Param, 65852},
    {L::LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY, Family::Param, 65853},
    {L::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, Family::Param, 65886},
    {L::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION, Family::Param, 65887},

    // queryData and fnQueryData
    {L::LIBFPTR_DT_STATUS, Family::DataType, 0},
    {L::LIBFPTR_DT_SERIAL_NUMBER, Family::DataType, 16},
    {L::LIBFPTR_FNDT_FN_INFO, Family::FnDataType, 2},
    {L::LIBFPTR_FNDT_OFD_EXCHANGE_STATUS, Family::FnDataType, 1},
    {L::LIBFPTR_FNDT_LAST_RECEIPT, Family::FnDataType, 4},
    {L::LIBFPTR_FNDT_LAST_DOCUMENT, Family::FnDataType, 5},
    {L::LIBFPTR_FNDT_FFD_VERSIONS, Family::FnDataType, 7},
    {L::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER, Family::FnDataType, 13},

    // reports
    {L::LIBFPTR_RT_CLOSE_SHIFT, Family::ReportType, 0},
    {L::LIBFPTR_RT_X, Family::ReportType, 1},
    {L::LIBFPTR_RT_LAST_DOCUMENT, Family::ReportType, 2},
    {L::LIBFPTR_RT_UNSENT_DOCUMENTS, Family::ReportType, 3}, // LIBFPTR_RT_OFD_EXCHANGE_STATUS
    {L::LIBFPTR_RT_DEPARTMENTS, Family::ReportType, 9},
    {L::LIBFPTR_RT_OPERATORS, Family::ReportType, 10},

    // receipt types (3 and 6 are unused); 0 is the status's answer when no receipt is open
    {L::LIBFPTR_RT_CLOSED, Family::ReceiptType, 0},
    {L::LIBFPTR_RT_SELL, Family::ReceiptType, 1},
    {L::LIBFPTR_RT_SELL_RETURN, Family::ReceiptType, 2},
    {L::LIBFPTR_RT_BUY, Family::ReceiptType, 4},
    {L::LIBFPTR_RT_BUY_RETURN, Family::ReceiptType, 5},
    {L::LIBFPTR_RT_SELL_CORRECTION, Family::ReceiptType, 7},
    {L::LIBFPTR_RT_SELL_RETURN_CORRECTION, Family::ReceiptType, 8},
    {L::LIBFPTR_RT_BUY_CORRECTION, Family::ReceiptType, 9},
    {L::LIBFPTR_RT_BUY_RETURN_CORRECTION, Family::ReceiptType, 10},

    // tax types 0 to 8
    {L::LIBFPTR_TAX_VAT18, Family::TaxType, 1},
    {L::LIBFPTR_TAX_VAT10, Family::TaxType, 2},
    {L::LIBFPTR_TAX_VAT0, Family::TaxType, 5},
    {L::LIBFPTR_TAX_NO, Family::TaxType, 6},

    // tax systems (the bits of tag 1055)
    {L::LIBFPTR_TT_OSN, Family::TaxSystem, 1},
    {L::LIBFPTR_TT_USN_INCOME, Family::TaxSystem, 2},
    {L::LIBFPTR_TT_USN_INCOME_OUTCOME, Family::TaxSystem, 4},
    {L::LIBFPTR_TT_ENVD, Family::TaxSystem, 8},
    {L::LIBFPTR_TT_ESN, Family::TaxSystem, 16},
    {L::LIBFPTR_TT_PATENT, Family::TaxSystem, 32},

    // payment types (LIBFPTR_PT_n = n - 1)
    {L::LIBFPTR_PT_CASH, Family::PaymentType, 0},
    {L::LIBFPTR_PT_ELECTRONICALLY, Family::PaymentType, 1},
    {L::LIBFPTR_PT_PREPAID, Family::PaymentType, 2},
    {L::LIBFPTR_PT_CREDIT, Family::PaymentType, 3},
    {L::LIBFPTR_PT_OTHER, Family::PaymentType, 4},
    {L::LIBFPTR_PT_6, Family::PaymentType, 5},
    {L::LIBFPTR_PT_7, Family::PaymentType, 6},
    {L::LIBFPTR_PT_8, Family::PaymentType, 7},
    {L::LIBFPTR_PT_9, Family::PaymentType, 8},
    {L::LIBFPTR_PT_10, Family::PaymentType, 9},

    // marking code types
    {L::LIBFPTR_MCT_OTHER, Family::MarkingCodeType, 0},
    {L::LIBFPTR_MCT12_AUTO, Family::MarkingCodeType, 256},

    // kinds of fiscal documents (the FN's document types)
    {L::LIBFPTR_FN_DOC_OPEN_SHIFT, Family::FnDocumentType, 2},
    {L::LIBFPTR_FN_DOC_RECEIPT, Family::FnDocumentType, 3},
    {L::LIBFPTR_FN_DOC_CLOSE_SHIFT, Family::FnDocumentType, 5},
    {L::LIBFPTR_FN_DOC_CORRECTION, Family::FnDocumentType, 31},
};

// Tax types above 8, by the library versions that number them so.
struct VersionedTax {
    Libfptr constant;
    int v10_10_6; // 10.10.6.x
    int v10_10_7; // 10.10.7.x
    int v10_10_8; // 10.10.8.x; 0 when that version has no such type
};

const VersionedTax kVersionedTaxes[] = {
    {L::LIBFPTR_TAX_VAT5, 10, 9, 9},   {L::LIBFPTR_TAX_VAT105, 11, 11, 11},
    {L::LIBFPTR_TAX_VAT7, 12, 10, 10}, {L::LIBFPTR_TAX_VAT107, 13, 12, 12},
    {L::LIBFPTR_TAX_VAT22, 0, 0, 13},  {L::LIBFPTR_TAX_VAT122, 0, 0, 14},
};

// Parameters that take constants of one family.
struct ParamFamily {
    ParamId param;
    Family family;
};

const ParamFamily kParamFamilies[] = {
    {L::LIBFPTR_PARAM_DATA_TYPE, Family::DataType},
    {L::LIBFPTR_PARAM_FN_DATA_TYPE, Family::FnDataType},
    {L::LIBFPTR_PARAM_REPORT_TYPE, Family::ReportType},
    {L::LIBFPTR_PARAM_RECEIPT_TYPE, Family::ReceiptType},
    {L::LIBFPTR_PARAM_TAX_TYPE, Family::TaxType},
    {L::LIBFPTR_PARAM_PAYMENT_TYPE, Family::PaymentType},
    {L::LIBFPTR_PARAM_MARKING_CODE_TYPE, Family::MarkingCodeType},
    {L::LIBFPTR_PARAM_FN_DOCUMENT_TYPE, Family::FnDocumentType},
    {1055, Family::TaxSystem},
};

const QHash<int, const Entry *> &byConstant()
{
    static const QHash<int, const Entry *> h = [] {
        QHash<int, const Entry *> m;
        for (const Entry &e : kTable)
            m.insert(int(e.constant), &e);
        return m;
    }();
    return h;
}

// 0 for an unknown version, else 106, 107 or 108.
int taxNumbering(const QString &libraryVersion)
{
    const QVersionNumber v = QVersionNumber::fromString(libraryVersion.trimmed());
    if (v.majorVersion() != 10 || v.minorVersion() != 10)
        return 0;
    switch (v.microVersion()) {
    case 6:
    case 7:
    case 8:
        return 100 + v.microVersion();
    default:
        return 0;
    }
}

const VersionedTax *versionedTax(Libfptr c)
{
    for (const VersionedTax &t : kVersionedTaxes)
        if (t.constant == c)
            return &t;
    return nullptr;
}

} // namespace

QString libraryFileName()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("fptr10.dll");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("libfptr10.dylib");
#else
    return QStringLiteral("libfptr10.so");
#endif
}

std::optional<int> number(Libfptr constant)
{
    const Entry *e = byConstant().value(int(constant));
    if (!e)
        return std::nullopt;
    return e->number;
}

Family familyOf(Libfptr constant)
{
    if (const Entry *e = byConstant().value(int(constant)))
        return e->family;
    if (versionedTax(constant))
        return Family::TaxType;
    return Family::None;
}

std::optional<Libfptr> constantOf(Family family, int n, const QString &libraryVersion)
{
    for (const Entry &e : kTable)
        if (e.family == family && e.number == n)
            return e.constant;
    if (family == Family::TaxType) {
        for (const VersionedTax &t : kVersionedTaxes)
            if (taxTypeNumber(t.constant, libraryVersion) == n)
                return t.constant;
    }
    return std::nullopt;
}

Family valueFamily(ParamId id)
{
    for (const ParamFamily &p : kParamFamilies)
        if (p.param == id)
            return p.family;
    return Family::None;
}

std::optional<int> paramNumber(ParamId id)
{
    if (id.raw() > 0 && id.raw() < kParamFirst)
        return id.raw(); // a fiscal tag
    const Entry *e = byConstant().value(id.raw());
    if (!e || e->family != Family::Param)
        return std::nullopt;
    return e->number;
}

std::optional<ParamId> paramOf(int n)
{
    if (n > 0 && n < kParamFirst)
        return ParamId(n);
    if (std::optional<Libfptr> c = constantOf(Family::Param, n))
        return ParamId(*c);
    return std::nullopt;
}

std::optional<int> taxTypeNumber(Libfptr taxType, const QString &libraryVersion)
{
    if (const Entry *e = byConstant().value(int(taxType)))
        return e->family == Family::TaxType ? std::optional<int>(e->number) : std::nullopt;
    const VersionedTax *t = versionedTax(taxType);
    if (!t)
        return std::nullopt;
    int n = 0;
    switch (taxNumbering(libraryVersion)) {
    case 106:
        n = t->v10_10_6;
        break;
    case 107:
        n = t->v10_10_7;
        break;
    case 108:
        n = t->v10_10_8;
        break;
    default:
        break;
    }
    return n > 0 ? std::optional<int>(n) : std::nullopt;
}

QString knownTaxVersions()
{
    return QStringLiteral("10.10.6, 10.10.7, 10.10.8");
}

QString firstVersionWith(Libfptr taxType)
{
    const VersionedTax *t = versionedTax(taxType);
    if (!t)
        return QString();
    return t->v10_10_6 > 0 ? QStringLiteral("10.10.6") : QStringLiteral("10.10.8");
}

QString taxTypeRefusal(Libfptr taxType, const QString &libraryVersion)
{
    if (taxTypeNumber(taxType, libraryVersion))
        return QString();
    const QString first = firstVersionWith(taxType);
    const QVersionNumber given = QVersionNumber::fromString(libraryVersion.trimmed());
    if (!first.isEmpty() && (given.isNull() || given < QVersionNumber::fromString(first)))
        return QStringLiteral("драйвер ККМ версии «%1» этой ставки не знает: нужна версия %2 или новее")
            .arg(libraryVersion, first);
    return QStringLiteral("нумерация ставок НДС в драйвере ККМ версии «%1» программе не известна (известны "
                          "версии %2)")
        .arg(libraryVersion, knownTaxVersions());
}

QString settingKey(Libfptr setting)
{
    switch (setting) {
    case L::LIBFPTR_SETTING_ACCESS_PASSWORD:
        return kAccessPassword;
    case L::LIBFPTR_SETTING_USER_PASSWORD:
        return kUserPassword;
    default:
        return {};
    }
}

} // namespace zarvel::fiscal::libfptr
