#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::receipt {

// The six code lists of the window. Each entry reads as a code number, " - " and a caption.
enum class ListId { cb_type_check, cb_type_raschet, cb_sposob, cb_nds, cb_predmet, cb_sno };
inline constexpr ListId kAllLists[] = {ListId::cb_type_check, ListId::cb_type_raschet, ListId::cb_sposob,
                                       ListId::cb_nds,        ListId::cb_predmet,      ListId::cb_sno};

// The control name ("cb_nds") of a list, and back (nothing for an unknown name).
QString listName(ListId id);
std::optional<ListId> listByName(const QString &name);

// The exact entry texts, entry 0 first.
const QStringList &listEntries(ListId id);

// Entry indexes named by the receipt rules.
namespace entry {
// cb_type_raschet
inline constexpr int RaschetFull = 4;          // "4 - Полный расчет"
inline constexpr int RaschetPartialCredit = 5; // "5 - Частичный расчет и кредит"
inline constexpr int RaschetCredit = 6;        // "6 - Передача в кредит"
inline constexpr int RaschetCreditPayment = 7; // "7 - Оплата кредита"
// cb_sposob
inline constexpr int SposobCash = 0;  // "0 - Наличными"
inline constexpr int SposobCard = 1;  // "1 - Безналичными"
inline constexpr int SposobLater = 3; // "3 - Последующая оплата (кредит)"
// cb_nds
inline constexpr int NdsByDepartment = 0; // "0 - По отделу"
inline constexpr int NdsNone = 4;         // "6 - Не облагается"
// cb_predmet
inline constexpr int PredmetNoType = 0;   // "0 - Без типа"
inline constexpr int PredmetGoods = 1;    // "1 - Товар"
inline constexpr int PredmetPayment = 10; // "10 - Платеж"
} // namespace entry

// One drop-down list: its entries, the selected entry and the current text. The text is the
// selected entry's text, or a text that matches no entry (cb_type_check starts as "1-Чек прихода",
// cb_sno as "0 - По умолчанию", both with no entry selected). Setting a value here never runs a
// change handler: that is the receipt model's business (see ReceiptForm).
class CodeList {
public:
    CodeList() = default;
    CodeList(QStringList entries, int itemIndex, QString text);
    // A list of the window in its design state (entries, selection and text).
    static CodeList initial(ListId id);

    const QStringList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    // The selected entry, -1 for none.
    int itemIndex() const { return m_itemIndex; }
    const QString &text() const { return m_text; }
    bool enabled() const { return m_enabled; }

    // Selects entry `index` and takes its text. -1 clears the selection and the text. Any other
    // index outside the list leaves everything unchanged and returns false.
    bool setItemIndex(int index);
    // Sets the text; the selection becomes the first entry equal to it, or -1.
    void setText(const QString &text);
    // Selects the first entry equal to `text`; with no such entry, the selection is cleared and the
    // text becomes `text` (how the loaders pick an entry by its text).
    void selectText(const QString &text) { setText(text); }
    void setEnabled(bool on) { m_enabled = on; }

    bool operator==(const CodeList &) const = default;

private:
    QStringList m_entries;
    int m_itemIndex = -1;
    QString m_text;
    bool m_enabled = true;
};

// The code of a payment-object cell as printing reads it: p := position of the
// first blank of the cell (counted from 1, 0 when none), code := the first p characters of the
// trimmed cell, trimmed, as a whole number. "10 - Платеж" gives 10; a cell without a blank or with
// a leading part that is not a whole number gives nothing (printing's conversion error).
std::optional<int> paymentObjectCode(const QString &cell);

// The code of the payment method for printing: the first character of the
// trimmed text as a digit, nothing when it is not a digit (the empty entry).
std::optional<int> paymentMethodCode(const QString &text);

} // namespace zarvel::receipt
