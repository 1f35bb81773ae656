#include "api/receiptrequest.h"

#include "api/jsonduplicates.h"

#include "receipt/codelists.h"
#include "receipt/correction.h"
#include "receipt/markmeasure.h"
#include "receipt/money.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace zarvel::api {

using receipt::ListId;
using receipt::Money;

namespace {

constexpr qsizetype kMaxItems = 1000;
constexpr qsizetype kMaxText = 256;

const QStringList kReceiptFields = {
    QStringLiteral("department"),     QStringLiteral("payment_type"), QStringLiteral("tax_system"),
    QStringLiteral("receipt_type"),   QStringLiteral("payment_method"), QStringLiteral("cash"),
    QStringLiteral("card"),           QStringLiteral("advance"),      QStringLiteral("email"),
    QStringLiteral("items")};
const QStringList kCorrectionFields = {QStringLiteral("type"), QStringLiteral("date"), QStringLiteral("order_number")};
const QStringList kItemFields = {QStringLiteral("name"),           QStringLiteral("quantity"),
                                 QStringLiteral("price"),          QStringLiteral("payment_object"),
                                 QStringLiteral("vat"),            QStringLiteral("marking"),
                                 QStringLiteral("marking_measure")};

[[noreturn]] void bad(const QString &field, const QString &detail)
{
    throw RequestError(QStringLiteral("bad_field"), field, detail);
}

void refuseUnknown(const QJsonObject &o, const QStringList &known, const QString &prefix)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (!known.contains(it.key()))
            throw RequestError(QStringLiteral("unknown_field"), prefix + it.key(), QStringLiteral("unknown field"));
    }
}

// A text that goes into one field of a line: no separator, no line break, no control character
// but the group separator of marking codes.
QString lineText(const QJsonValue &v, const QString &field, bool allowGs = false)
{
    if (!v.isString())
        bad(field, QStringLiteral("must be a string"));
    const QString text = v.toString();
    if (text.size() > kMaxText)
        bad(field, QStringLiteral("longer than %1 characters").arg(kMaxText));
    for (const QChar c : text) {
        if (c == QLatin1Char(';'))
            bad(field, QStringLiteral("must not contain \";\""));
        if ((c.unicode() < 0x20 && !(allowGs && c.unicode() == 0x1d)) || c.unicode() == 0x7f ||
            c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0xfeff))
            bad(field, QStringLiteral("must not contain control characters or line breaks"));
    }
    return text;
}

// A list value: the entry's text as given (an unknown text is refused by the load, naming it), or
// its number.
QString listValue(const QJsonObject &o, const QString &key, ListId list, const QString &field)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    QString number;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d != std::floor(d) || d < 0 || d > 1000)
            bad(field, QStringLiteral("no entry has the number %1").arg(d));
        number = QString::number(qint64(d));
    } else if (v.isString()) {
        const QString text = v.toString().trimmed();
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
        if (!digits.match(text).hasMatch())
            return lineText(v, field);
        number = QString::number(text.toInt());
    } else {
        bad(field, QStringLiteral("must be a list text or its number"));
    }
    for (const QString &entry : receipt::listEntries(list)) {
        if (entry.section(QLatin1Char(' '), 0, 0) == number && entry.contains(QStringLiteral(" - ")))
            return entry;
    }
    bad(field, QStringLiteral("no entry has the number %1").arg(number));
}

std::optional<Money> amountValue(const QJsonObject &o, const QString &key, const QString &field)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    Money m;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 1e12)
            bad(field, QStringLiteral("not a valid amount"));
        m = Money::fromDouble(d);
    } else if (v.isString()) {
        static const QRegularExpression number(QStringLiteral("^[0-9]{1,12}([.,][0-9]{1,4})?$"));
        const QString text = v.toString().trimmed();
        if (!number.match(text).hasMatch())
            bad(field, QStringLiteral("\"%1\" is not an amount (digits, \".\" or \",\", at most four decimals)").arg(text));
        QString dotted = text;
        dotted.replace(QLatin1Char(','), QLatin1Char('.'));
        const std::optional<Money> parsed = Money::tryParse(dotted, QLatin1Char('.'));
        if (!parsed)
            bad(field, QStringLiteral("\"%1\" is not an amount").arg(text));
        m = *parsed;
    } else {
        bad(field, QStringLiteral("must be a number or a string"));
    }
    if (m.raw() < 0)
        bad(field, QStringLiteral("must not be negative"));
    return m;
}

} // namespace

namespace {

QString departmentText(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("department"));
    if (v.isUndefined() || v.isNull())
        return QString();
    if (v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && v.toDouble() >= 0 && v.toDouble() <= 99)
        return QString::number(v.toInt());
    if (v.isString() && QRegularExpression(QStringLiteral("^[0-9]{1,2}$")).match(v.toString()).hasMatch())
        return QString::number(v.toString().toInt());
    bad(QStringLiteral("department"), QStringLiteral("must be a whole number from 0 to 99"));
}

QString emailText(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("email"));
    if (v.isUndefined() || v.isNull())
        return QString();
    const QString email = lineText(v, QStringLiteral("email")).trimmed();
    static const QRegularExpression address(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (!email.isEmpty() && (email.size() > 64 || !address.match(email).hasMatch()))
        bad(QStringLiteral("email"), QStringLiteral("not an e-mail address"));
    return email;
}

// One goods line of the exchange file from items[i].
QString goodsLine(const QJsonValue &value, qsizetype i, QChar separator)
{
    const QString at = QStringLiteral("items[%1].").arg(i);
    if (!value.isObject())
        bad(QStringLiteral("items[%1]").arg(i), QStringLiteral("must be an object"));
    const QJsonObject item = value.toObject();
    refuseUnknown(item, kItemFields, at);
    const QString name = lineText(item.value(QStringLiteral("name")), at + QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        bad(at + QStringLiteral("name"), QStringLiteral("must not be empty"));
    const std::optional<Money> quantity = amountValue(item, QStringLiteral("quantity"), at + QStringLiteral("quantity"));
    const std::optional<Money> price = amountValue(item, QStringLiteral("price"), at + QStringLiteral("price"));
    if (!quantity || quantity->raw() == 0)
        bad(at + QStringLiteral("quantity"), QStringLiteral("must be given and above 0"));
    if (!price)
        bad(at + QStringLiteral("price"), QStringLiteral("missing"));
    QString marking;
    if (const QJsonValue m = item.value(QStringLiteral("marking")); !m.isUndefined() && !m.isNull())
        marking = lineText(m, at + QStringLiteral("marking"), true);
    QString measure;
    if (const QJsonValue m = item.value(QStringLiteral("marking_measure")); !m.isUndefined() && !m.isNull()) {
        measure = lineText(m, at + QStringLiteral("marking_measure"));
        if (!receipt::parseMarkMeasure(measure))
            bad(at + QStringLiteral("marking_measure"), QStringLiteral("must be \"kg\" or a part of a package \"N/D\""));
        if (!measure.trimmed().isEmpty() && marking.trimmed().isEmpty())
            bad(at + QStringLiteral("marking_measure"), QStringLiteral("is for a marked good: give its marking too"));
    }
    // Both lists are named: an empty field of a goods line would take the rest of the line.
    for (const QString &key : {QStringLiteral("payment_object"), QStringLiteral("vat")}) {
        const QJsonValue v = item.value(key);
        if (v.isUndefined() || v.isNull() || (v.isString() && v.toString().trimmed().isEmpty()))
            bad(at + key, QStringLiteral("missing"));
    }
    const QStringList fields = {
        name,
        quantity->toString(separator),
        price->toString(separator),
        listValue(item, QStringLiteral("payment_object"), ListId::cb_predmet, at + QStringLiteral("payment_object")),
        listValue(item, QStringLiteral("vat"), ListId::cb_nds, at + QStringLiteral("vat")),
        marking,
        measure};
    return fields.join(QLatin1Char(';'));
}

// The basis of a correction receipt as lines 9 to 11 of its exchange file: how it was decided, the
// day of the corrected settlement, the order's number.
QStringList correctionLines(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("correction"));
    if (!v.isObject())
        bad(QStringLiteral("correction"), v.isUndefined() ? QStringLiteral("missing") : QStringLiteral("must be an object"));
    const QJsonObject c = v.toObject();
    refuseUnknown(c, kCorrectionFields, QStringLiteral("correction."));
    const QJsonValue type = c.value(QStringLiteral("type"));
    std::optional<int> decided;
    if (type.isDouble() && (type.toDouble() == 0 || type.toDouble() == 1))
        decided = type.toInt();
    else if (type.isString())
        decided = receipt::correctionTypeOf(type.toString());
    if (!decided)
        bad(QStringLiteral("correction.type"), QStringLiteral("0 (\"0 - Самостоятельно\") or 1 (\"1 - По предписанию\")"));
    const QJsonValue date = c.value(QStringLiteral("date"));
    const std::optional<QDate> day = date.isString() ? receipt::correctionDateOf(date.toString()) : std::nullopt;
    if (!day)
        bad(QStringLiteral("correction.date"), QStringLiteral("the day of the corrected settlement, YYYY-MM-DD"));
    QString order;
    if (const QJsonValue n = c.value(QStringLiteral("order_number")); !n.isUndefined() && !n.isNull())
        order = lineText(n, QStringLiteral("correction.order_number")).trimmed();
    receipt::Correction basis{*decided, *day, order};
    if (const QStringList problems = receipt::correctionProblems(basis); !problems.isEmpty())
        bad(QStringLiteral("correction"), problems.join(QStringLiteral("; ")));
    return {receipt::correctionTypeEntries().at(*decided), receipt::correctionDateText(*day), order};
}

} // namespace

QJsonObject jsonBodyObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw RequestError(QStringLiteral("bad_json"), QString(),
                           QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        throw RequestError(QStringLiteral("bad_json"), QString(), QStringLiteral("the body must be a JSON object"));
    if (const std::optional<QString> twice = firstDuplicateKey(body))
        throw RequestError(QStringLiteral("duplicate_key"), *twice, QStringLiteral("given more than once"));
    const QJsonObject o = doc.object();
    return o;
}

ReceiptRequest parseReceiptRequest(const QByteArray &body, QChar separator, RequestKind kind)
{
    const QJsonObject o = jsonBodyObject(body);
    const bool correction = kind == RequestKind::Correction;
    refuseUnknown(o, correction ? kReceiptFields + QStringList{QStringLiteral("correction")} : kReceiptFields,
                  QString());

    const auto amountText = [&](const QString &key) {
        const std::optional<Money> m = amountValue(o, key, key);
        return m ? m->toString(separator) : QString();
    };
    ReceiptRequest r;
    r.lines << departmentText(o)
            << listValue(o, QStringLiteral("payment_type"), ListId::cb_sposob, QStringLiteral("payment_type"))
            << listValue(o, QStringLiteral("tax_system"), ListId::cb_sno, QStringLiteral("tax_system"))
            << listValue(o, QStringLiteral("receipt_type"), ListId::cb_type_check, QStringLiteral("receipt_type"))
            << listValue(o, QStringLiteral("payment_method"), ListId::cb_type_raschet, QStringLiteral("payment_method"))
            << amountText(QStringLiteral("cash")) << amountText(QStringLiteral("card"))
            << amountText(QStringLiteral("advance"));
    r.email = emailText(o);
    r.cash = amountValue(o, QStringLiteral("cash"), QStringLiteral("cash"));
    r.card = amountValue(o, QStringLiteral("card"), QStringLiteral("card"));
    r.advance = amountValue(o, QStringLiteral("advance"), QStringLiteral("advance"));
    // A correction type is what makes the lines after the header its basis: it is sent as such only.
    if (correction != receipt::isCorrectionTypeText(r.lines.at(3)))
        bad(QStringLiteral("receipt_type"), correction ? QStringLiteral("a correction type (\"7 - Чек коррекции прихода\" to \"10 - Чек коррекции возврата расхода\")")
                                                       : QStringLiteral("a correction receipt is sent to /v1/corrections"));
    if (correction)
        r.lines << correctionLines(o);

    const QJsonValue items = o.value(QStringLiteral("items"));
    if (!items.isArray())
        bad(QStringLiteral("items"), items.isUndefined() ? QStringLiteral("missing") : QStringLiteral("must be an array"));
    const QJsonArray list = items.toArray();
    if (list.isEmpty())
        bad(QStringLiteral("items"), QStringLiteral("must name at least one item"));
    if (list.size() > kMaxItems)
        bad(QStringLiteral("items"), QStringLiteral("more than %1 items").arg(kMaxItems));
    for (qsizetype i = 0; i < list.size(); ++i)
        r.lines << goodsLine(list.at(i), i, separator);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(r.lines.join(QLatin1Char('\n')).toUtf8());
    h.addData(QByteArrayView("\n\x01"));
    h.addData(r.email.toUtf8());
    r.hash = QString::fromLatin1(h.result().toHex());
    return r;
}

} // namespace zarvel::api
