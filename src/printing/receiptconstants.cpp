#include "printing/receiptconstants.h"

#include <iterator>

namespace zarvel::printing {

using fiscal::Libfptr;

namespace {

struct TextConstant {
    const char *text;
    Libfptr value;
};

// Tax system (tag 1055), from the text of cb_sno.
const TextConstant kTaxSystems[] = {
    {"1 - Общая", Libfptr::LIBFPTR_TT_OSN},
    {"2 - Упрощенная доход", Libfptr::LIBFPTR_TT_USN_INCOME},
    {"4 - Упрощенная доход минус расход", Libfptr::LIBFPTR_TT_USN_INCOME_OUTCOME},
    {"8 - Единый налог на вмененный доход", Libfptr::LIBFPTR_TT_ENVD},
    {"16 - Единый сельскохозяйственный налог", Libfptr::LIBFPTR_TT_ESN},
    {"32 - Патентная система налогообложения", Libfptr::LIBFPTR_TT_PATENT},
};

// Receipt type, from the text of cb_type_check. The first four are opened by this system; the
// correction receipts are printed through the driver's own test program.
const TextConstant kReceiptTypes[] = {
    {"1 - Чек прихода", Libfptr::LIBFPTR_RT_SELL},
    {"2 - Чек возврата прихода", Libfptr::LIBFPTR_RT_SELL_RETURN},
    {"4 - Чек расхода", Libfptr::LIBFPTR_RT_BUY},
    {"5 - Чек возврата расхода", Libfptr::LIBFPTR_RT_BUY_RETURN},
    {"7 - Чек коррекции прихода", Libfptr::LIBFPTR_RT_SELL_CORRECTION},
    {"8 - Чек коррекции возврата прихода", Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION},
    {"9 - Чек коррекции расхода", Libfptr::LIBFPTR_RT_BUY_CORRECTION},
    {"10 - Чек коррекции возврата расхода", Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION},
};
constexpr int kOrdinaryReceiptTypes = 4;

// VAT rate of a position and of the receipt, from a VAT cell.
const TextConstant kVatRates[] = {
    {"2 - 10%", Libfptr::LIBFPTR_TAX_VAT10},      {"4 - 10/110", Libfptr::LIBFPTR_TAX_VAT10},
    {"5 - 0%", Libfptr::LIBFPTR_TAX_VAT0},        {"6 - Не облагается", Libfptr::LIBFPTR_TAX_NO},
    {"7 - 20%(18%)", Libfptr::LIBFPTR_TAX_VAT18}, {"8 - 20/120(18/118)", Libfptr::LIBFPTR_TAX_VAT18},
    // The rates of 2025 and 2026: the vendor's library numbers them by its version (the driver
    // layer translates; a library that has no number for one refuses the receipt before it opens).
    {"9 - 5%", Libfptr::LIBFPTR_TAX_VAT5},        {"10 - 7%", Libfptr::LIBFPTR_TAX_VAT7},
    {"11 - 5/105", Libfptr::LIBFPTR_TAX_VAT105},  {"12 - 7/107", Libfptr::LIBFPTR_TAX_VAT107},
    {"13 - 22%", Libfptr::LIBFPTR_TAX_VAT22},     {"14 - 22/122", Libfptr::LIBFPTR_TAX_VAT122},
};

// Payment type by the entry number of cb_sposob, with its session protocol line. The first line
// begins with a Latin "C"; the lines of entries 5 to 9 end in two blanks.
const TextConstant kPaymentTypes[] = {
    {"Чек.Cпособ оплаты- наличными -FPTR.LIBFPTR_PT_CASH ", Libfptr::LIBFPTR_PT_CASH},
    {"Чек.Тип кассовой операции- безналично -FPTR.LIBFPTR_PT_ELECTRONICALLY ",
     Libfptr::LIBFPTR_PT_ELECTRONICALLY},
    {"Чек.Тип кассовой операции-аванс -LIBFPTR_PT_PREPAID ", Libfptr::LIBFPTR_PT_PREPAID},
    {"Чек.Тип кассовой операции-кредит -LIBFPTR_PT_CREDIT ", Libfptr::LIBFPTR_PT_CREDIT},
    {"Чек.Тип кассовой операции-иная форма оплаты -LIBFPTR_PT_OTHER ", Libfptr::LIBFPTR_PT_OTHER},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_6  ", Libfptr::LIBFPTR_PT_6},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_7  ", Libfptr::LIBFPTR_PT_7},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_8  ", Libfptr::LIBFPTR_PT_8},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_9  ", Libfptr::LIBFPTR_PT_9},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_10  ", Libfptr::LIBFPTR_PT_10},
};

// Payment objects (tag 1212) of marked goods under FFD 1.2.
constexpr int kExciseGoods = 2;
constexpr int kMarkedExciseGoods = 31;
constexpr int kMarkedGoods = 33;

template <size_t N> std::optional<Libfptr> find(const TextConstant (&table)[N], const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const TextConstant &e : table) {
        if (trimmed == QString::fromUtf8(e.text))
            return e.value;
    }
    return std::nullopt;
}

} // namespace

std::optional<Libfptr> receiptTypeConstant(const QString &text)
{
    return find(kReceiptTypes, text);
}

bool isCorrectionReceipt(Libfptr receiptType)
{
    for (int i = kOrdinaryReceiptTypes; i < int(std::size(kReceiptTypes)); ++i) {
        if (kReceiptTypes[i].value == receiptType)
            return true;
    }
    return false;
}

std::optional<Libfptr> taxSystemConstant(const QString &text)
{
    return find(kTaxSystems, text);
}

std::optional<Libfptr> vatRateConstant(const QString &text)
{
    return find(kVatRates, text);
}

QString vatRateEntry(Libfptr vat)
{
    for (const TextConstant &e : kVatRates) {
        if (e.value == vat)
            return QString::fromUtf8(e.text);
    }
    return fiscal::constantName(vat);
}

std::optional<PaymentType> paymentTypeOfEntry(int entry)
{
    if (entry < 0 || entry >= int(std::size(kPaymentTypes)))
        return std::nullopt;
    return PaymentType{kPaymentTypes[entry].value, QString::fromUtf8(kPaymentTypes[entry].text)};
}

int markedPaymentObject(int object)
{
    return object == kExciseGoods || object == kMarkedExciseGoods ? kMarkedExciseGoods : kMarkedGoods;
}

} // namespace zarvel::printing
