/*
 * Turns the body of a Web Requests call into a WebRequest whose tasks the program can run, and
 * refuses what it cannot read or do by throwing a TaskError. parseWebRequest checks the JSON and
 * the envelope (uuid, request, callbacks), and readTask sends each task by its type either to
 * receiptTask (receipts and corrections) or to otherTask (reports and cash movements). receiptTask
 * passes the positions through positionItem, which shares one Shared record across the receipt and
 * adds each position's kopecks to a running sum that the total must match. It then rebuilds the
 * receipt as the local API's JSON body. The name tables map the protocol's words to the program's
 * numbers, and the first refusal ends the whole parse, so no part of a request is returned.
 */
#include "webrequests/webrequest.h"

#include "api/jsonduplicates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>

namespace zarvel::webrequests {

using receipt::Money;

namespace {

// Bounds of one request: up to 64 tasks, and up to 1000 entries in a receipt's items (text lines
// count too).
constexpr qsizetype kMaxTasks = 64;
constexpr qsizetype kMaxItems = 1000;
// Largest price, cash sum and total of each payment kind is 999,999,999 roubles. An item's amount
// and the receipt's total may be 100 times this. These bounds with kMaxQuantityRaw keep
// positionKopecks inside qint64: price raw below 10^13 times a whole quantity below 10^5 stays
// near 10^18, under the type's limit of about 9.2 × 10^18.
constexpr qint64 kMaxPriceRaw = 999'999'999LL * 10'000; // roubles, in ten-thousandths
// Largest quantity is 99,999 units, kept in the same ten-thousandths as Money.
constexpr qint64 kMaxQuantityRaw = 99'999LL * 10'000;

// Marked noreturn, so a function such as otherTask may end with a call to it and return no value.
// The field is the dotted path built by the callers, empty for faults of the whole body.
[[noreturn]] void refuse(const QString &field, const QString &description)
{
    throw TaskError(field, description);
}

// One protocol word and the number it maps to. The tables below are searched in order by numberOf
// and listed in order by namesOf.
struct Names {
    const char *name;
    int number;
};

// The protocol's names and the program's list numbers (the vendor's constants).
const Names kReceiptTypes[] = {{"sell", 1}, {"sellReturn", 2}, {"buy", 4}, {"buyReturn", 5}};
// Matched in readTask after kReceiptTypes. These types go through receiptTask with its correction
// switch on, which also allows kCorrectionFields.
const Names kCorrectionTypes[] = {
    {"sellCorrection", 7}, {"sellReturnCorrection", 8}, {"buyCorrection", 9}, {"buyReturnCorrection", 10}};
const Names kTaxationTypes[] = {{"osn", 1}, {"usnIncome", 2}, {"usnIncomeOutcome", 4}, {"envd", 8}, {"esn", 16}, {"patent", 32}};
// VAT rates: the number of the program's list is the vendor's tax type.
const Names kTaxTypes[] = {{"vat10", 2}, {"vat110", 4}, {"vat0", 5},  {"none", 6},   {"vat20", 7},  {"vat120", 8},
                           {"vat5", 9},  {"vat7", 10},  {"vat105", 11}, {"vat107", 12}, {"vat22", 13}, {"vat122", 14}};
const Names kPaymentMethods[] = {{"fullPrepayment", 1}, {"prepayment", 2},     {"advance", 3},      {"fullPayment", 4},
                                 {"partialPayment", 5}, {"credit", 6},         {"creditPayment", 7}};
const Names kPaymentObjects[] = {{"commodity", 1},       {"excise", 2},          {"job", 3},
                                 {"service", 4},         {"gamblingBet", 5},     {"gamblingPrize", 6},
                                 {"lottery", 7},         {"lotteryPrize", 8},    {"intellectualActivity", 9},
                                 {"payment", 10},        {"agentCommission", 11}, {"pay", 12},
                                 {"another", 13},        {"proprietaryLaw", 14}, {"nonOperatingIncome", 15},
                                 {"otherContributions", 16}, {"merchantFee", 17}, {"resortFee", 18},
                                 {"deposit", 19},        {"consumption", 20},    {"soleProprietorCPIContributions", 21},
                                 {"cpiContributions", 22}, {"soleProprietorCMIContributions", 23},
                                 {"cmiContributions", 24}, {"csiContributions", 25}, {"casinoPayment", 26}};
// Payments: what the receipt has a field for (cash, card, advance).
const Names kPaymentTypes[] = {{"cash", 0}, {"electronically", 1}, {"prepaid", 2}};

// Linear, case-sensitive exact match of the text against each name. Returns nullopt when nothing
// matches, and the caller decides whether that is a refusal.
template <std::size_t N>
std::optional<int> numberOf(const Names (&names)[N], const QString &text)
{
    for (const Names &n : names) {
        if (text == QLatin1String(n.name))
            return n.number;
    }
    return std::nullopt;
}

// Builds the comma-separated list of the table's names, in table order, for the refusal message of
// namedAt.
template <std::size_t N>
QString namesOf(const Names (&names)[N])
{
    QStringList list;
    for (const Names &n : names)
        list.append(QString::fromLatin1(n.name));
    return list.join(QStringLiteral(", "));
}

// Refuses at the first key not in `known`. `at` is the parent's path ending in a dot (or empty at
// the top), so the field reads like "request[0].items[2].colour".
void refuseUnknown(const QJsonObject &o, const QStringList &known, const QString &at)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            refuse(at + it.key(), QStringLiteral("поле не поддерживается"));
    }
}

// Tells a missing value apart from one of the wrong type, so the client sees "not set" rather than
// "must be an object".
QJsonObject objectAt(const QJsonValue &v, const QString &field)
{
    if (!v.isObject())
        refuse(field, v.isUndefined() ? QStringLiteral("не задано") : QStringLiteral("должно быть объектом"));
    return v.toObject();
}

// Any non-string is refused, including a missing value. The text is returned untrimmed; callers
// trim where they need it.
QString textAt(const QJsonValue &v, const QString &field)
{
    if (!v.isString())
        refuse(field, QStringLiteral("должно быть строкой"));
    return v.toString();
}

// JSON null counts as absent, so optional fields sent as null are treated as if left out.
bool absent(const QJsonValue &v)
{
    return v.isUndefined() || v.isNull();
}

// An amount as a JSON number (or a text of digits with "."), not negative, at most four decimals.
Money amountAt(const QJsonValue &v, const QString &field, qint64 maxRaw = kMaxPriceRaw)
{
    // Numbers are taken only when finite and below 10^13 in size, before Money::fromDouble.
    // Strings are trimmed and parsed with '.' as the separator. Anything else leaves `m` empty.
    std::optional<Money> m;
    if (v.isDouble() && std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 1e13)
        m = Money::fromDouble(v.toDouble());
    else if (v.isString())
        m = Money::tryParse(v.toString().trimmed(), QLatin1Char('.'));
    if (!m)
        refuse(field, absent(v) ? QStringLiteral("не задано") : QStringLiteral("должно быть числом"));
    // Negative values and values above maxRaw are refused after parsing. The default bound is
    // kMaxPriceRaw; quantities, amounts and totals pass their own.
    if (m->raw() < 0 || m->raw() > maxRaw)
        refuse(field, QStringLiteral("вне допустимого диапазона"));
    return *m;
}

// An optional boolean: absent or null reads as false, and any other non-bool is refused. Some
// callers only validate it and drop the result.
bool flagAt(const QJsonObject &o, const QString &key, const QString &field)
{
    const QJsonValue v = o.value(key);
    if (absent(v))
        return false;
    if (!v.isBool())
        refuse(field, QStringLiteral("должно быть true или false"));
    return v.toBool();
}

template <std::size_t N>
int namedAt(const QJsonValue &v, const Names (&names)[N], const QString &field)
{
    // Non-string values skip the lookup, so both a wrong type and an unknown name get the same
    // refusal, which lists the accepted names.
    const std::optional<int> n = v.isString() ? numberOf(names, v.toString()) : std::nullopt;
    if (!n)
        refuse(field, QStringLiteral("ожидается одно из: ") + namesOf(names));
    return *n;
}

// The position's sum the register makes of price × quantity, in kopecks (rounded half away from
// zero): exact for the ranges taken (price below 10^9, quantity below 10^5).
qint64 positionKopecks(Money price, Money quantity)
{
    // Splits the quantity into whole units and its fraction in ten-thousandths, so that no product
    // overflows and no precision is lost.
    const qint64 whole = quantity.raw() / 10'000;
    const qint64 fraction = quantity.raw() % 10'000;
    // Price 10.5 (raw 105000) × quantity 1.5 (whole 1, fraction 5000): a = 105000, b =
    // 525,000,000.
    const qint64 a = price.raw() * whole;        // ten-thousandths
    const qint64 b = price.raw() * fraction;     // hundred-millionths
    // The part of `a` below a kopeck (a % 100 ten-thousandths) is scaled to hundred-millionths and
    // joined to b. In the example, rest = 0 + 525,000,000.
    const qint64 rest = (a % 100) * 10'000 + b;  // below a kopeck's part, in hundred-millionths
    // A kopeck is 1,000,000 hundred-millionths. The example gives 1050 + 525 + 0 = 1575 kopecks
    // (15.75). Price 0.3350 × 1 gives 33 plus rest 500,000, which rounds up to 34.
    return a / 100 + rest / 1'000'000 + ((rest % 1'000'000) >= 500'000 ? 1 : 0);
}

// The receipt's settings that every position must share (the program's receipt has one of each).
struct Shared {
    // Empty until the first position sets it. Every later position must then match it, through
    // share.
    std::optional<int> paymentMethod;
    // Same rule for the department. A position without one counts as department 0.
    std::optional<int> department;
};

// Keeps the first value seen. A later different value refuses at that position's field. For
// example, a position without paymentMethod (taken as 1) next to one with "prepayment" (2) is
// refused.
void share(std::optional<int> &kept, int value, const QString &field, const QString &what)
{
    if (kept && *kept != value)
        refuse(field, QStringLiteral("все позиции чека должны иметь %1 одинаковым").arg(what));
    kept = value;
}

// The keys a position may carry. Some of them (piece, tax.sum, imcParams other than imc) are only
// checked and not passed on.
const QStringList kPositionFields = {
    QStringLiteral("type"),          QStringLiteral("name"),          QStringLiteral("price"),
    QStringLiteral("quantity"),      QStringLiteral("amount"),        QStringLiteral("tax"),
    QStringLiteral("paymentMethod"), QStringLiteral("paymentObject"), QStringLiteral("department"),
    QStringLiteral("measurementUnit"), QStringLiteral("piece"),       QStringLiteral("markingCode"),
    QStringLiteral("imcParams")};
// The keys a non-fiscal text line may carry. Their values are not checked, since such lines are
// not kept.
const QStringList kTextFields = {QStringLiteral("type"),        QStringLiteral("text"),      QStringLiteral("alignment"),
                                 QStringLiteral("wrap"),        QStringLiteral("font"),      QStringLiteral("doubleWidth"),
                                 QStringLiteral("doubleHeight")};

QString markingOf(const QJsonObject &item, const QString &at)
{
    // Stays empty when neither field is given. An empty result means "no marking" to positionItem.
    QString marking;
    if (const QJsonValue m = item.value(QStringLiteral("markingCode")); !absent(m)) {
        // FFD 1.05: the code as a text, or {type, mark} with the code in "mark".
        marking = m.isObject() ? textAt(m.toObject().value(QStringLiteral("mark")), at + QStringLiteral("markingCode.mark"))
                               : textAt(m, at + QStringLiteral("markingCode"));
    }
    if (const QJsonValue p = item.value(QStringLiteral("imcParams")); !absent(p)) {
        const QJsonObject imc = objectAt(p, at + QStringLiteral("imcParams"));
        // The code's status and its check are the program's own (the register checks it when it sells).
        refuseUnknown(imc, {QStringLiteral("imc"), QStringLiteral("imcType"), QStringLiteral("itemEstimatedStatus"),
                            QStringLiteral("imcModeProcessing"), QStringLiteral("itemInfoCheckResult")},
                      at + QStringLiteral("imcParams."));
        // markingCode and imcParams are two ways of giving the same code, so a position may carry
        // only one of them.
        if (!marking.isEmpty())
            refuse(at + QStringLiteral("imcParams"), QStringLiteral("задан вместе с markingCode"));
        // Only imc is taken from imcParams. The other known keys are accepted and dropped.
        marking = textAt(imc.value(QStringLiteral("imc")), at + QStringLiteral("imcParams.imc"));
    }
    if (marking.size() > 256)
        refuse(at + QStringLiteral("markingCode"), QStringLiteral("длиннее 256 знаков"));
    return marking;
}

// One position as an item of the local API's receipt; its sum in kopecks added to `sum`.
QJsonObject positionItem(const QJsonObject &item, const QString &at, Shared &shared, qint64 &sum)
{
    // Unknown keys are refused first, before any value is read, so the client learns of a misspelt
    // field even if other values are also wrong.
    refuseUnknown(item, kPositionFields, at);
    const QString name = textAt(item.value(QStringLiteral("name")), at + QStringLiteral("name")).trimmed();
    // The name is trimmed before the length check, so a name of spaces only is refused as empty.
    if (name.isEmpty() || name.size() > 128)
        refuse(at + QStringLiteral("name"), QStringLiteral("от 1 до 128 знаков"));
    const Money price = amountAt(item.value(QStringLiteral("price")), at + QStringLiteral("price"));
    const Money quantity = amountAt(item.value(QStringLiteral("quantity")), at + QStringLiteral("quantity"), kMaxQuantityRaw);
    // The bounds in amountAt allow zero, so a zero quantity is refused here.
    if (quantity.raw() == 0)
        refuse(at + QStringLiteral("quantity"), QStringLiteral("должно быть больше 0"));
    const qint64 kopecks = positionKopecks(price, quantity);
    // The amount must match the computed sum to the exact raw value. With price 10.5 and quantity
    // 1.5, amount 15.75 (raw 157500 = 1575 × 100) passes, while 15.7 is refused, and the message
    // names 15.75.
    const Money amount = amountAt(item.value(QStringLiteral("amount")), at + QStringLiteral("amount"), kMaxPriceRaw * 100);
    if (amount.raw() != kopecks * 100)
        refuse(at + QStringLiteral("amount"), QStringLiteral("не равна цене, умноженной на количество (%1): скидки на позицию "
                                                            "не поддерживаются")
                                                  .arg(Money::fromRaw(kopecks * 100).toString(QLatin1Char('.'))));
    // Added before the remaining checks. This is harmless, because any later refusal throws and
    // ends the whole parse.
    sum += kopecks;
    const QJsonObject tax = objectAt(item.value(QStringLiteral("tax")), at + QStringLiteral("tax"));
    refuseUnknown(tax, {QStringLiteral("type"), QStringLiteral("sum")}, at + QStringLiteral("tax."));
    // tax.type is required and becomes the register's VAT number from kTaxTypes.
    const int vat = namedAt(tax.value(QStringLiteral("type")), kTaxTypes, at + QStringLiteral("tax.type"));
    if (const QJsonValue s = tax.value(QStringLiteral("sum")); !absent(s))
        amountAt(s, at + QStringLiteral("tax.sum")); // the register computes the VAT; a given sum is read only

    const QJsonValue method = item.value(QStringLiteral("paymentMethod"));
    // An absent payment method counts as 1 ("fullPrepayment") and must still agree with the other
    // positions.
    share(shared.paymentMethod, absent(method) ? 1 : namedAt(method, kPaymentMethods, at + QStringLiteral("paymentMethod")),
          at + QStringLiteral("paymentMethod"), QStringLiteral("способ расчета"));
    // Without paymentObject the position is taken as object 1 ("commodity").
    int object = 1;
    // A number is accepted as given if it is a whole number from 1 to 26. A string goes through
    // kPaymentObjects, and anything else non-absent is refused by namedAt.
    if (const QJsonValue o = item.value(QStringLiteral("paymentObject")); o.isDouble()) {
        object = int(o.toDouble());
        if (o.toDouble() != object || object < 1 || object > 26)
            refuse(at + QStringLiteral("paymentObject"), QStringLiteral("номер от 1 до 26"));
    } else if (!absent(o)) {
        object = namedAt(o, kPaymentObjects, at + QStringLiteral("paymentObject"));
    }
    int department = 0;
    if (const QJsonValue d = item.value(QStringLiteral("department")); !absent(d)) {
        // A non-number reads as -1 here, but the isDouble test refuses it anyway. 3.5 fails the
        // equality test, and 100 fails the range.
        department = int(d.toDouble(-1));
        if (!d.isDouble() || d.toDouble() != department || department < 0 || department > 99)
            refuse(at + QStringLiteral("department"), QStringLiteral("целое число от 0 до 99"));
    }
    share(shared.department, department, at + QStringLiteral("department"), QStringLiteral("отдел"));
    // Validated as a boolean only. The item written out has no such field.
    flagAt(item, QStringLiteral("piece"), at + QStringLiteral("piece"));

    // Price and quantity go out as decimal text with '.', while the payment object and VAT go as
    // numbers.
    QJsonObject out{{QStringLiteral("name"), name},
                    {QStringLiteral("quantity"), quantity.toString(QLatin1Char('.'))},
                    {QStringLiteral("price"), price.toString(QLatin1Char('.'))},
                    {QStringLiteral("payment_object"), object},
                    {QStringLiteral("vat"), vat}};
    const QString marking = markingOf(item, at);
    if (!marking.isEmpty())
        out[QStringLiteral("marking")] = marking;
    const QJsonValue unit = item.value(QStringLiteral("measurementUnit"));
    // Pieces are the default: absent, 0 or "piece". JSON numbers compare by value, so 0.0 also
    // counts.
    const bool pieces = absent(unit) || unit == QJsonValue(0) || unit == QJsonValue(QStringLiteral("piece"));
    const bool kilograms = unit == QJsonValue(11) || unit == QJsonValue(QStringLiteral("kilogram"));
    // Kilograms (11 or "kilogram") pass only for marked goods, as marking_measure "kg". Kilograms
    // without a marking and any other unit fall to the refusal.
    if (kilograms && !marking.isEmpty())
        out[QStringLiteral("marking_measure")] = QStringLiteral("kg");
    else if (!pieces)
        refuse(at + QStringLiteral("measurementUnit"),
               QStringLiteral("поддерживаются штуки (piece) и, для маркированного товара, килограммы (kilogram)"));
    return out;
}

// Top-level keys of a receipt task, apart from the correction keys below. Several are only
// checked: operator, pre/post items and ignoreNonFiscalPrintErrors.
const QStringList kReceiptFields = {
    QStringLiteral("type"),     QStringLiteral("items"),       QStringLiteral("payments"),
    QStringLiteral("total"),    QStringLiteral("taxationType"), QStringLiteral("electronically"),
    QStringLiteral("operator"), QStringLiteral("clientInfo"),   QStringLiteral("ignoreNonFiscalPrintErrors"),
    QStringLiteral("preItems"), QStringLiteral("postItems")};
// Allowed only for the correction types (see receiptTask). A plain receipt carrying them is
// refused as having unknown fields.
const QStringList kCorrectionFields = {QStringLiteral("correctionType"), QStringLiteral("correctionBaseDate"),
                                       QStringLiteral("correctionBaseNumber")};

void readOperator(const QJsonObject &task, const QString &at)
{
    // The cashier printed on the document is the desk's own; the client's is read, not printed.
    if (const QJsonValue op = task.value(QStringLiteral("operator")); !absent(op)) {
        // Only the key names are checked: name and vatin may hold any values, and nothing here is
        // passed on.
        const QJsonObject o = objectAt(op, at + QStringLiteral("operator"));
        refuseUnknown(o, {QStringLiteral("name"), QStringLiteral("vatin")}, at + QStringLiteral("operator."));
    }
}

void readTextItems(const QJsonValue &v, const QString &field)
{
    // Optional: absent or null means no lines.
    if (absent(v))
        return;
    if (!v.isArray())
        refuse(field, QStringLiteral("должно быть массивом"));
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The path ends with a dot for its fields. chopped(1) drops it to name the element itself,
        // e.g. "request[0].preItems[2]".
        const QString at = QStringLiteral("%1[%2].").arg(field).arg(i);
        const QJsonObject item = objectAt(list.at(i), at.chopped(1));
        // Any type other than "text", including a missing one, is refused. This check runs before
        // the field check.
        if (item.value(QStringLiteral("type")) != QJsonValue(QStringLiteral("text")))
            refuse(at + QStringLiteral("type"), QStringLiteral("до и после чека поддерживаются только строки текста (text)"));
        refuseUnknown(item, kTextFields, at);
    }
}

// Payments as the receipt's cash, card or advance: the receipt is paid on the register by one
// payment of one kind (the sum of its fields), so payments of different kinds are refused rather
// than printed as one.
void readPayments(const QJsonObject &task, const QString &at, QJsonObject &out)
{
    const QJsonValue v = task.value(QStringLiteral("payments"));
    if (!v.isArray() || v.toArray().isEmpty())
        refuse(at + QStringLiteral("payments"), QStringLiteral("нужен массив хотя бы из одной оплаты"));
    // Running sum and index of the last payment, per kind 0 cash, 1 electronically, 2 prepaid,
    // used to name the offending payment in a refusal.
    qint64 sums[3] = {0, 0, 0};
    qsizetype lastOfKind[3] = {0, 0, 0};
    const QJsonArray list = v.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString p = QStringLiteral("%1payments[%2].").arg(at).arg(i);
        const QJsonObject payment = objectAt(list.at(i), p.chopped(1));
        refuseUnknown(payment, {QStringLiteral("type"), QStringLiteral("sum")}, p);
        const QJsonValue type = payment.value(QStringLiteral("type"));
        int kind = -1;
        // A numeric type must be a whole 0, 1 or 2. A string goes through kPaymentTypes, and
        // anything else leaves kind at -1 and is refused.
        if (type.isDouble() && type.toDouble() >= 0 && type.toDouble() <= 2 && type.toDouble() == std::floor(type.toDouble()))
            kind = type.toInt();
        else if (type.isString())
            kind = numberOf(kPaymentTypes, type.toString()).value_or(-1);
        if (kind < 0)
            refuse(p + QStringLiteral("type"), QStringLiteral("поддерживаются cash (0), electronically (1), prepaid (2)"));
        sums[kind] += amountAt(payment.value(QStringLiteral("sum")), p + QStringLiteral("sum")).raw();
        lastOfKind[kind] = i;
        // Checked after each addition. Each sum is at most kMaxPriceRaw before an addition of at
        // most kMaxPriceRaw, so it cannot overflow before the check.
        if (sums[kind] > kMaxPriceRaw)
            refuse(p + QStringLiteral("sum"), QStringLiteral("вне допустимого диапазона"));
    }
    // Receipt field per kind, in the same order as kPaymentTypes' numbers.
    const char *fields[] = {"cash", "card", "advance"};
    int kind = -1;
    for (int k = 0; k < 3; ++k) {
        // Kinds that sum to zero are skipped, so a zero payment of another kind does not conflict.
        if (sums[k] == 0)
            continue;
        // A second non-zero kind is refused at the last payment of that kind. For example, cash
        // 100 then electronically 50 is refused at payments[1].type.
        if (kind >= 0)
            refuse(at + QStringLiteral("payments[%1].type").arg(lastOfKind[k]),
                   QStringLiteral("касса получает одну оплату на чек: все оплаты чека должны быть одного вида"));
        kind = k;
        out[QLatin1String(fields[k])] = Money::fromRaw(sums[k]).toString(QLatin1Char('.'));
    }
    // When every sum is zero, kind stays -1, so payment_type is 0 and no cash/card/advance field
    // is written.
    out[QStringLiteral("payment_type")] = qMax(0, kind);
}

void readCorrection(const QJsonObject &task, const QString &at, QJsonObject &out)
{
    const QJsonValue type = task.value(QStringLiteral("correctionType"));
    int decided = 0;
    // Maps the two accepted words to basis types 0 and 1. Any other value, including a missing
    // one, is refused.
    if (type == QJsonValue(QStringLiteral("self")))
        decided = 0;
    else if (type == QJsonValue(QStringLiteral("instruction")))
        decided = 1;
    else
        refuse(at + QStringLiteral("correctionType"), QStringLiteral("self или instruction"));
    const QString date = textAt(task.value(QStringLiteral("correctionBaseDate")), at + QStringLiteral("correctionBaseDate"));
    // Only the shape is checked, four, two and two digits with dots or dashes, not whether the day
    // exists. Mixed separators fail both alternatives.
    static const QRegularExpression day(QStringLiteral("^[0-9]{4}\\.[0-9]{2}\\.[0-9]{2}$|^[0-9]{4}-[0-9]{2}-[0-9]{2}$"));
    if (!day.match(date).hasMatch())
        refuse(at + QStringLiteral("correctionBaseDate"), QStringLiteral("дата ГГГГ.ММ.ДД"));
    // Dots become dashes, so both accepted forms reach the body as YYYY-MM-DD.
    QJsonObject basis{{QStringLiteral("type"), decided}, {QStringLiteral("date"), QString(date).replace(QLatin1Char('.'), QLatin1Char('-'))}};
    if (const QJsonValue n = task.value(QStringLiteral("correctionBaseNumber")); !absent(n))
        basis[QStringLiteral("order_number")] = textAt(n, at + QStringLiteral("correctionBaseNumber"));
    out[QStringLiteral("correction")] = basis;
}

Task receiptTask(const QJsonObject &task, const QString &at, const QString &type, int receiptType, bool correction)
{
    // The correction keys are accepted only when the task's type is a correction type.
    refuseUnknown(task, correction ? kReceiptFields + kCorrectionFields : kReceiptFields, at);
    // A receipt sent only electronically (electronically: true) is refused, since only printed
    // receipts are made.
    if (flagAt(task, QStringLiteral("electronically"), at + QStringLiteral("electronically")))
        refuse(at + QStringLiteral("electronically"), QStringLiteral("чек без печати не поддерживается"));
    flagAt(task, QStringLiteral("ignoreNonFiscalPrintErrors"), at + QStringLiteral("ignoreNonFiscalPrintErrors"));
    readOperator(task, at);
    readTextItems(task.value(QStringLiteral("preItems")), at + QStringLiteral("preItems"));
    readTextItems(task.value(QStringLiteral("postItems")), at + QStringLiteral("postItems"));
    QJsonObject out{{QStringLiteral("receipt_type"), receiptType}};
    // Optional. When absent, tax_system is not written at all.
    if (const QJsonValue t = task.value(QStringLiteral("taxationType")); !absent(t))
        out[QStringLiteral("tax_system")] = namedAt(t, kTaxationTypes, at + QStringLiteral("taxationType"));
    if (const QJsonValue c = task.value(QStringLiteral("clientInfo")); !absent(c)) {
        const QJsonObject client = objectAt(c, at + QStringLiteral("clientInfo"));
        refuseUnknown(client, {QStringLiteral("emailOrPhone")}, at + QStringLiteral("clientInfo."));
        const QString address = textAt(client.value(QStringLiteral("emailOrPhone")), at + QStringLiteral("clientInfo.emailOrPhone")).trimmed();
        // Only an e-mail address is taken. The sole test is that the trimmed text contains '@', so
        // phone numbers are refused.
        if (!address.contains(QLatin1Char('@')))
            refuse(at + QStringLiteral("clientInfo.emailOrPhone"), QStringLiteral("поддерживается адрес электронной почты"));
        out[QStringLiteral("email")] = address;
    }
    const QJsonValue items = task.value(QStringLiteral("items"));
    if (!items.isArray())
        refuse(at + QStringLiteral("items"), QStringLiteral("нужен массив позиций"));
    const QJsonArray list = items.toArray();
    // The bound counts text lines as well as positions.
    if (list.size() > kMaxItems)
        refuse(at + QStringLiteral("items"), QStringLiteral("больше %1 позиций").arg(kMaxItems));
    QJsonArray positions;
    Shared shared;
    qint64 kopecks = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString itemAt = QStringLiteral("%1items[%2].").arg(at).arg(i);
        const QJsonObject item = objectAt(list.at(i), itemAt.chopped(1));
        const QJsonValue kind = item.value(QStringLiteral("type"));
        // Text lines are only checked for known keys and are skipped, so they never reach the
        // body.
        if (kind == QJsonValue(QStringLiteral("text"))) {
            refuseUnknown(item, kTextFields, itemAt); // a non-fiscal line: not part of the receipt kept
            continue;
        }
        if (kind != QJsonValue(QStringLiteral("position")))
            refuse(itemAt + QStringLiteral("type"), QStringLiteral("поддерживаются позиции (position) и строки текста (text)"));
        positions.append(positionItem(item, itemAt, shared, kopecks));
    }
    // A receipt of text lines only, or with an empty items array, is refused here.
    if (positions.isEmpty())
        refuse(at + QStringLiteral("items"), QStringLiteral("в чеке нет ни одной позиции"));
    // The total must equal the kopeck sum of the positions exactly (raw = kopecks × 100), so a
    // discount on the receipt shows up as a mismatch.
    const Money total = amountAt(task.value(QStringLiteral("total")), at + QStringLiteral("total"), kMaxPriceRaw * 100);
    if (total.raw() != kopecks * 100)
        refuse(at + QStringLiteral("total"), QStringLiteral("не равна сумме позиций (%1): скидка на чек не поддерживается")
                                                 .arg(Money::fromRaw(kopecks * 100).toString(QLatin1Char('.'))));
    readPayments(task, at, out);
    // Taken from Shared after the loop. The defaults apply only when no position set them, which
    // the earlier refusal rules out here.
    out[QStringLiteral("payment_method")] = shared.paymentMethod.value_or(1);
    out[QStringLiteral("department")] = shared.department.value_or(0);
    if (correction)
        readCorrection(task, at, out);
    out[QStringLiteral("items")] = positions;
    Task t;
    t.type = type;
    t.does = correction ? Task::Does::Correction : Task::Does::Receipt;
    // The body is the compact JSON text that receipt-making code will read later. The task keeps
    // the client's own type word.
    t.receiptBody = QJsonDocument(out).toJson(QJsonDocument::Compact);
    return t;
}

Task otherTask(const QJsonObject &task, const QString &at, const QString &type)
{
    Task t;
    t.type = type;
    // Task types that make a report, each mapped to its ReportKind. A type not listed here falls
    // through to the cash check.
    static const std::pair<const char *, sales::ReportKind> kReports[] = {
        {"reportX", sales::ReportKind::X},
        {"closeShift", sales::ReportKind::Z},
        {"openShift", sales::ReportKind::OpenShift},
        {"continuePrint", sales::ReportKind::ContinuePrint},
        {"printLastReceiptCopy", sales::ReportKind::LastDocumentCopy},
        {"reportOfdExchangeStatus", sales::ReportKind::OfdExchangeStatus}};
    for (const auto &[name, kind] : kReports) {
        if (type != QLatin1String(name))
            continue;
        // Reports accept only type and operator. Any other key, such as cashSum, is refused.
        refuseUnknown(task, {QStringLiteral("type"), QStringLiteral("operator")}, at);
        readOperator(task, at);
        t.does = Task::Does::Report;
        t.report = kind;
        return t;
    }
    if (type == QLatin1String("cashIn") || type == QLatin1String("cashOut")) {
        refuseUnknown(task, {QStringLiteral("type"), QStringLiteral("operator"), QStringLiteral("cashSum")}, at);
        readOperator(task, at);
        t.does = Task::Does::Cash;
        t.movement = type == QLatin1String("cashIn") ? printing::CashMovement::In : printing::CashMovement::Out;
        // The cash sum is required, non-negative and at most kMaxPriceRaw. Zero is refused just
        // below.
        t.cashSum = amountAt(task.value(QStringLiteral("cashSum")), at + QStringLiteral("cashSum"));
        if (t.cashSum.raw() == 0)
            refuse(at + QStringLiteral("cashSum"), QStringLiteral("должно быть больше 0"));
        return t;
    }
    // Any other type is refused at request[i].type. refuse does not return, so the function needs
    // no return here.
    refuse(at + QStringLiteral("type"), QStringLiteral("задача \"%1\" этой программой не выполняется").arg(type));
}

Task readTask(const QJsonValue &value, qsizetype index)
{
    // The path of the task, such as "request[3]", is used as the prefix of every field named in
    // its refusals.
    const QString field = QStringLiteral("request[%1]").arg(index);
    const QJsonObject task = objectAt(value, field);
    const QString at = field + QLatin1Char('.');
    const QString type = textAt(task.value(QStringLiteral("type")), at + QStringLiteral("type"));
    // Receipt types are tried first, then correction types, then the report and cash types in
    // otherTask.
    if (const std::optional<int> n = numberOf(kReceiptTypes, type))
        return receiptTask(task, at, type, *n, false);
    if (const std::optional<int> n = numberOf(kCorrectionTypes, type))
        return receiptTask(task, at, type, *n, true);
    return otherTask(task, at, type);
}

} // namespace

bool validUuid(const QString &uuid)
{
    // Built once. It accepts digits a–f in either case and anchors both ends, so surrounding
    // spaces or braces fail.
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return form.match(uuid).hasMatch();
}

WebRequest parseWebRequest(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // A syntax error is refused with an empty field, and the message carries Qt's error text and
    // the byte offset.
    if (error.error != QJsonParseError::NoError)
        refuse(QString(), QStringLiteral("не JSON: %1 (смещение %2)").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        refuse(QString(), QStringLiteral("тело запроса должно быть объектом JSON"));
    // The parsed object keeps one value per key, so duplicates are looked for in the raw body. The
    // first duplicate's name is the refused field.
    if (const std::optional<QString> twice = api::firstDuplicateKey(body))
        refuse(*twice, QStringLiteral("поле задано дважды"));
    const QJsonObject o = doc.object();
    refuseUnknown(o, {QStringLiteral("uuid"), QStringLiteral("request"), QStringLiteral("callbacks")}, QString());
    WebRequest r;
    r.uuid = textAt(o.value(QStringLiteral("uuid")), QStringLiteral("uuid"));
    if (!validUuid(r.uuid))
        refuse(QStringLiteral("uuid"), QStringLiteral("не UUID"));
    // A single task may be sent as it is, without the array.
    const QJsonValue tasks = o.value(QStringLiteral("request"));
    // A single task object is wrapped into an array of one. A non-array gives an empty list from
    // toArray, which the next test refuses before use.
    const QJsonArray list = tasks.isObject() ? QJsonArray{tasks} : tasks.toArray();
    if (!tasks.isArray() && !tasks.isObject())
        refuse(QStringLiteral("request"), QStringLiteral("нужен массив задач"));
    // Between 1 and 64 tasks. An empty array is refused as well as an oversized one.
    if (list.isEmpty() || list.size() > kMaxTasks)
        refuse(QStringLiteral("request"), QStringLiteral("от 1 до %1 задач").arg(kMaxTasks));
    // Tasks are read in order, and the first refused one throws, so the refusal names the earliest
    // bad task.
    for (qsizetype i = 0; i < list.size(); ++i)
        r.tasks.append(readTask(list.at(i), i));
    if (const QJsonValue c = o.value(QStringLiteral("callbacks")); !absent(c)) {
        const QJsonObject callbacks = objectAt(c, QStringLiteral("callbacks"));
        refuseUnknown(callbacks, {QStringLiteral("resultUrl")}, QStringLiteral("callbacks."));
        r.resultUrl = textAt(callbacks.value(QStringLiteral("resultUrl")), QStringLiteral("callbacks.resultUrl"));
        // Strict parsing, then scheme http or https, a non-empty host, and at most 2048
        // characters. A relative address or one without a host is refused.
        const QUrl url(r.resultUrl, QUrl::StrictMode);
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
            url.host().isEmpty() || r.resultUrl.size() > 2048)
            refuse(QStringLiteral("callbacks.resultUrl"), QStringLiteral("нужен полный адрес http:// или https://"));
    }
    return r;
}

} // namespace zarvel::webrequests
