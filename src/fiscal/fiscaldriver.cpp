#include "fiscal/fiscaldriver.h"

#include <QHash>

namespace zarvel::fiscal {

namespace {

#define ZARVEL_CONSTANT(name)                                                                                \
    {                                                                                                        \
        Libfptr::name, QStringLiteral(#name)                                                                 \
    }

struct Named {
    Libfptr value;
    QString name;
};

const QList<Named> &allConstants()
{
    static const QList<Named> list = {
        ZARVEL_CONSTANT(LIBFPTR_SETTING_ACCESS_PASSWORD),
        ZARVEL_CONSTANT(LIBFPTR_SETTING_USER_PASSWORD),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DATA_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_REPORT_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_RECEIPT_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_COMMODITY_NAME),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_QUANTITY),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_PRICE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_TAX_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_TAX_SUM),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DEPARTMENT),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_SUM),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_PAYMENT_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_PAYMENT_SUM),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_MARKING_CODE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_MARKING_CODE_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DOCUMENT_CLOSED),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DOCUMENT_PRINTED),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_FN_DATA_TYPE),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_FISCAL_SIGN),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DOCUMENT_NUMBER),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_DOCUMENTS_COUNT),
        ZARVEL_CONSTANT(LIBFPTR_PARAM_TEXT),
        ZARVEL_CONSTANT(LIBFPTR_DT_STATUS),
        ZARVEL_CONSTANT(LIBFPTR_FNDT_LAST_DOCUMENT),
        ZARVEL_CONSTANT(LIBFPTR_RT_X),
        ZARVEL_CONSTANT(LIBFPTR_RT_CLOSE_SHIFT),
        ZARVEL_CONSTANT(LIBFPTR_RT_LAST_DOCUMENT),
        ZARVEL_CONSTANT(LIBFPTR_RT_DEPARTMENTS),
        ZARVEL_CONSTANT(LIBFPTR_RT_OPERATORS),
        ZARVEL_CONSTANT(LIBFPTR_RT_UNSENT_DOCUMENTS),
        ZARVEL_CONSTANT(LIBFPTR_RT_SELL),
        ZARVEL_CONSTANT(LIBFPTR_RT_SELL_RETURN),
        ZARVEL_CONSTANT(LIBFPTR_RT_BUY),
        ZARVEL_CONSTANT(LIBFPTR_RT_BUY_RETURN),
        ZARVEL_CONSTANT(LIBFPTR_RT_SELL_CORRECTION),
        ZARVEL_CONSTANT(LIBFPTR_RT_SELL_RETURN_CORRECTION),
        ZARVEL_CONSTANT(LIBFPTR_RT_BUY_CORRECTION),
        ZARVEL_CONSTANT(LIBFPTR_RT_BUY_RETURN_CORRECTION),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT10),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT0),
        ZARVEL_CONSTANT(LIBFPTR_TAX_NO),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT18),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT5),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT7),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT105),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT107),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT22),
        ZARVEL_CONSTANT(LIBFPTR_TAX_VAT122),
        ZARVEL_CONSTANT(LIBFPTR_TT_OSN),
        ZARVEL_CONSTANT(LIBFPTR_TT_USN_INCOME),
        ZARVEL_CONSTANT(LIBFPTR_TT_USN_INCOME_OUTCOME),
        ZARVEL_CONSTANT(LIBFPTR_TT_ENVD),
        ZARVEL_CONSTANT(LIBFPTR_TT_ESN),
        ZARVEL_CONSTANT(LIBFPTR_TT_PATENT),
        ZARVEL_CONSTANT(LIBFPTR_PT_CASH),
        ZARVEL_CONSTANT(LIBFPTR_PT_ELECTRONICALLY),
        ZARVEL_CONSTANT(LIBFPTR_PT_PREPAID),
        ZARVEL_CONSTANT(LIBFPTR_PT_CREDIT),
        ZARVEL_CONSTANT(LIBFPTR_PT_OTHER),
        ZARVEL_CONSTANT(LIBFPTR_PT_6),
        ZARVEL_CONSTANT(LIBFPTR_PT_7),
        ZARVEL_CONSTANT(LIBFPTR_PT_8),
        ZARVEL_CONSTANT(LIBFPTR_PT_9),
        ZARVEL_CONSTANT(LIBFPTR_PT_10),
        ZARVEL_CONSTANT(LIBFPTR_MCT_OTHER),
    };
    return list;
}

#undef ZARVEL_CONSTANT

} // namespace

QString constantName(Libfptr c)
{
    static const QHash<int, QString> names = [] {
        QHash<int, QString> h;
        for (const Named &n : allConstants())
            h.insert(int(n.value), n.name);
        return h;
    }();
    return names.value(int(c));
}

std::optional<Libfptr> constantFromName(const QString &name)
{
    static const QHash<QString, Libfptr> values = [] {
        QHash<QString, Libfptr> h;
        for (const Named &n : allConstants())
            h.insert(n.name, n.value);
        return h;
    }();
    const auto it = values.constFind(name);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace zarvel::fiscal
