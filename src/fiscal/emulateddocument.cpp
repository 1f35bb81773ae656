#include "fiscal/emulateddocument.h"

#include "fiscal/jsonfieldreader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvel::fiscal {

namespace {

QString kindName(DocumentKind kind)
{
    switch (kind) {
    case DocumentKind::Receipt:
        return QStringLiteral("receipt");
    case DocumentKind::Report:
        return QStringLiteral("report");
    case DocumentKind::Nonfiscal:
        return QStringLiteral("nonfiscal");
    case DocumentKind::ShiftOpening:
        return QStringLiteral("shift_opening");
    case DocumentKind::CashIncome:
        return QStringLiteral("cash_income");
    case DocumentKind::CashOutcome:
        return QStringLiteral("cash_outcome");
    }
    return {};
}

QJsonObject taxToJson(const EmulatedTax &t)
{
    return QJsonObject{{QStringLiteral("type"), constantName(t.type)}, {QStringLiteral("sum"), t.sum.toString()}};
}

QJsonValue optionalText(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalInt(const std::optional<int> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalConstant(const std::optional<Libfptr> &v)
{
    return v ? QJsonValue(constantName(*v)) : QJsonValue(QJsonValue::Null);
}

QJsonObject positionToJson(const EmulatedPosition &p)
{
    QJsonObject po;
    po.insert(QStringLiteral("name"), p.name);
    po.insert(QStringLiteral("quantity"), p.quantity.toString());
    po.insert(QStringLiteral("price"), p.price.toString());
    po.insert(QStringLiteral("sum"), p.sum.toString());
    po.insert(QStringLiteral("tax_type"), optionalConstant(p.taxType));
    po.insert(QStringLiteral("payment_object"), optionalInt(p.paymentObject));
    po.insert(QStringLiteral("payment_method"), optionalInt(p.paymentMethod));
    po.insert(QStringLiteral("department"), optionalInt(p.department));
    po.insert(QStringLiteral("tag1162"),
              p.tag1162 ? QJsonValue(QString::fromLatin1(p.tag1162->toHex())) : QJsonValue(QJsonValue::Null));
    // Only positions of marked goods under FFD 1.2 carry these.
    if (p.markingCode) {
        po.insert(QStringLiteral("marking_code"), *p.markingCode);
        po.insert(QStringLiteral("marking_status"), optionalInt(p.markingStatus));
        po.insert(QStringLiteral("marking_result"), optionalInt(p.markingResult));
        po.insert(QStringLiteral("measurement_unit"), optionalInt(p.measurementUnit));
        if (p.markingFraction)
            po.insert(QStringLiteral("marking_fraction"), *p.markingFraction);
    }
    return po;
}

void insertReceipt(QJsonObject &o, const EmulatedDocument &d)
{
    o.insert(QStringLiteral("receipt_type"), constantName(d.receiptType));
    QJsonArray positions;
    for (const EmulatedPosition &p : d.positions)
        positions.append(positionToJson(p));
    o.insert(QStringLiteral("positions"), positions);
    o.insert(QStringLiteral("total"), d.total.toString());
    QJsonArray payments;
    for (const EmulatedPayment &p : d.payments)
        payments.append(QJsonObject{{QStringLiteral("type"), constantName(p.type)},
                                    {QStringLiteral("sum"), p.sum.toString()}});
    o.insert(QStringLiteral("payments"), payments);
    o.insert(QStringLiteral("change"), d.change.toString());
    o.insert(QStringLiteral("receipt_tax"),
             d.receiptTax ? QJsonValue(taxToJson(*d.receiptTax)) : QJsonValue(QJsonValue::Null));
    QJsonArray taxes;
    for (const EmulatedTax &t : d.receiptTaxes)
        taxes.append(taxToJson(t));
    o.insert(QStringLiteral("receipt_taxes"), taxes);
    if (d.correction)
        o.insert(QStringLiteral("correction"),
                 QJsonObject{{QStringLiteral("type"), d.correction->type},
                             {QStringLiteral("date"), d.correction->date.toString(Qt::ISODate)},
                             {QStringLiteral("order_number"), d.correction->orderNumber}});
    o.insert(QStringLiteral("tag1008"), optionalText(d.tag1008));
    o.insert(QStringLiteral("tag1055"), optionalConstant(d.tag1055));
    o.insert(QStringLiteral("electronically"), d.electronically);
    o.insert(QStringLiteral("cancelled"), d.cancelled);
}

bool readPosition(JsonFieldReader &r, const QJsonValue &v, EmulatedPosition *p)
{
    QJsonObject o;
    if (!r.object(v, QStringLiteral("positions"), &o))
        return false;
    std::optional<QString> tag;
    if (!r.text(o, QStringLiteral("name"), &p->name) ||
        !r.amount(o, QStringLiteral("quantity"), &p->quantity) ||
        !r.amount(o, QStringLiteral("price"), &p->price) || !r.amount(o, QStringLiteral("sum"), &p->sum) ||
        !r.optionalConstant(o, QStringLiteral("tax_type"), kFirstTaxType, kLastTaxType, &p->taxType) ||
        !r.optionalInteger(o, QStringLiteral("payment_object"), 0, 999, &p->paymentObject) ||
        !r.optionalInteger(o, QStringLiteral("payment_method"), 0, 999, &p->paymentMethod) ||
        !r.optionalInteger(o, QStringLiteral("department"), 0, 999999, &p->department) ||
        !r.optionalText(o, QStringLiteral("tag1162"), &tag) ||
        !r.optionalText(o, QStringLiteral("marking_code"), &p->markingCode) ||
        !r.optionalInteger(o, QStringLiteral("marking_status"), 0, 255, &p->markingStatus) ||
        !r.optionalInteger(o, QStringLiteral("marking_result"), 0, 255, &p->markingResult) ||
        !r.optionalInteger(o, QStringLiteral("measurement_unit"), 0, 255, &p->measurementUnit) ||
        !r.optionalText(o, QStringLiteral("marking_fraction"), &p->markingFraction))
        return false;
    if (tag) {
        const QByteArray bytes = QByteArray::fromHex(tag->toLatin1());
        if (bytes.toHex() != tag->toLatin1().toLower() || bytes.size() > 32)
            return r.fail(QStringLiteral("tag1162"), QStringLiteral("неверное значение"));
        p->tag1162 = bytes;
    }
    return true;
}

bool readPayments(JsonFieldReader &r, const QJsonArray &payments, EmulatedDocument *d)
{
    for (const QJsonValue &pv : payments) {
        QJsonObject po;
        EmulatedPayment p;
        if (!r.object(pv, QStringLiteral("payments"), &po) ||
            !r.constant(po, QStringLiteral("type"), Libfptr::LIBFPTR_PT_CASH, Libfptr::LIBFPTR_PT_10,
                        &p.type) ||
            !r.amount(po, QStringLiteral("sum"), &p.sum))
            return false;
        d->payments.append(p);
    }
    return true;
}

bool readTax(JsonFieldReader &r, const QJsonValue &v, const QString &key, EmulatedTax *t)
{
    QJsonObject to;
    return r.object(v, key, &to) && r.constant(to, QStringLiteral("type"), kFirstTaxType, kLastTaxType, &t->type) &&
           r.amount(to, QStringLiteral("sum"), &t->sum);
}

// The receipt VAT: the first one given, and (written since a receipt may have one per rate) all.
bool readTaxes(JsonFieldReader &r, const QJsonObject &o, EmulatedDocument *d)
{
    const QJsonValue tax = o.value(QStringLiteral("receipt_tax"));
    if (!tax.isNull() && !tax.isUndefined()) {
        EmulatedTax t;
        if (!readTax(r, tax, QStringLiteral("receipt_tax"), &t))
            return false;
        d->receiptTax = t;
    }
    if (!o.contains(QStringLiteral("receipt_taxes"))) {
        if (d->receiptTax)
            d->receiptTaxes.append(*d->receiptTax);
        return true;
    }
    QJsonArray taxes;
    if (!r.array(o, QStringLiteral("receipt_taxes"), &taxes))
        return false;
    for (const QJsonValue &v : taxes) {
        EmulatedTax t;
        if (!readTax(r, v, QStringLiteral("receipt_taxes"), &t))
            return false;
        d->receiptTaxes.append(t);
    }
    return true;
}

bool readCorrection(JsonFieldReader &r, const QJsonObject &o, EmulatedDocument *d)
{
    const QJsonValue v = o.value(QStringLiteral("correction"));
    if (v.isUndefined() || v.isNull())
        return true;
    QJsonObject co;
    EmulatedCorrection c;
    QString date;
    if (!r.object(v, QStringLiteral("correction"), &co) || !r.integer(co, QStringLiteral("type"), 0, 1, &c.type) ||
        !r.text(co, QStringLiteral("date"), &date) || !r.text(co, QStringLiteral("order_number"), &c.orderNumber))
        return false;
    c.date = QDate::fromString(date, Qt::ISODate);
    if (!c.date.isValid())
        return r.fail(QStringLiteral("correction"), QStringLiteral("неверная дата"));
    d->correction = c;
    return true;
}

bool readReceipt(JsonFieldReader &r, const QJsonObject &o, EmulatedDocument *d)
{
    d->kind = DocumentKind::Receipt;
    QJsonArray positions, payments;
    if (!r.constant(o, QStringLiteral("receipt_type"), Libfptr::LIBFPTR_RT_SELL,
                    Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION, &d->receiptType) ||
        !r.array(o, QStringLiteral("positions"), &positions) ||
        !r.amount(o, QStringLiteral("total"), &d->total) ||
        !r.array(o, QStringLiteral("payments"), &payments) ||
        !r.amount(o, QStringLiteral("change"), &d->change) ||
        !r.optionalText(o, QStringLiteral("tag1008"), &d->tag1008) ||
        !r.optionalConstant(o, QStringLiteral("tag1055"), Libfptr::LIBFPTR_TT_OSN, Libfptr::LIBFPTR_TT_PATENT,
                            &d->tag1055) ||
        !r.boolean(o, QStringLiteral("electronically"), &d->electronically) ||
        !r.boolean(o, QStringLiteral("cancelled"), &d->cancelled))
        return false;
    for (const QJsonValue &pv : positions) {
        EmulatedPosition p;
        if (!readPosition(r, pv, &p))
            return false;
        d->positions.append(p);
    }
    if (!readPayments(r, payments, d))
        return false;
    return readTaxes(r, o, d) && readCorrection(r, o, d);
}

bool readNonfiscal(JsonFieldReader &r, const QJsonObject &o, EmulatedDocument *d)
{
    d->kind = DocumentKind::Nonfiscal;
    QJsonArray lines;
    if (!r.array(o, QStringLiteral("lines"), &lines))
        return false;
    for (const QJsonValue &l : lines) {
        if (!l.isString())
            return r.fail(QStringLiteral("lines"), QStringLiteral("ожидалась строка"));
        d->lines.append(l.toString());
    }
    // Written since non-fiscal documents can be cancelled; older journals have none.
    return !o.contains(QStringLiteral("cancelled")) ||
           r.boolean(o, QStringLiteral("cancelled"), &d->cancelled);
}

// The fields every document has; the kind's own fields are read by the caller.
bool readCommon(JsonFieldReader &r, const QJsonObject &o, EmulatedDocument *d)
{
    std::optional<QString> sign;
    std::optional<int> number, sequence;
    if (!r.optionalInteger(o, QStringLiteral("number"), 1, 1000000000, &number) ||
        !r.optionalInteger(o, QStringLiteral("sequence"), 1, 1000000000, &sequence))
        return false;
    QString kind;
    if (!r.text(o, QStringLiteral("type"), &kind) || !r.boolean(o, QStringLiteral("closed"), &d->closed) ||
        !r.boolean(o, QStringLiteral("printed"), &d->printed) ||
        !r.optionalText(o, QStringLiteral("fiscal_sign"), &sign) ||
        !r.time(o, QStringLiteral("time"), &d->time, true) ||
        !r.integer(o, QStringLiteral("shift"), 0, 1000000000, &d->shift))
        return false;
    d->fiscalSign = sign.value_or(QString());
    d->number = number.value_or(0);
    d->sequence = sequence.value_or(0);
    if (!sequence && number) {
        // A state file of the first version numbered every document in one row.
        d->sequence = d->number;
        if (d->fiscalSign.isEmpty())
            d->number = 0;
    }
    return true;
}

} // namespace

Amount EmulatedDocument::paid() const
{
    Amount sum;
    for (const EmulatedPayment &p : payments)
        sum += p.sum;
    return sum;
}

bool isCorrectionReceipt(Libfptr receiptType)
{
    return int(receiptType) >= int(Libfptr::LIBFPTR_RT_SELL_CORRECTION) &&
           int(receiptType) <= int(Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION);
}

QJsonObject documentToJson(const EmulatedDocument &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("number"), d.number > 0 ? QJsonValue(d.number) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("sequence"),
             d.sequence > 0 ? QJsonValue(d.sequence) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("type"), kindName(d.kind));
    o.insert(QStringLiteral("closed"), d.closed);
    o.insert(QStringLiteral("printed"), d.printed);
    o.insert(QStringLiteral("fiscal_sign"),
             d.fiscalSign.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(d.fiscalSign));
    o.insert(QStringLiteral("time"), d.time.isValid() ? d.time.toString(Qt::ISODateWithMs) : QString());
    o.insert(QStringLiteral("shift"), d.shift);
    switch (d.kind) {
    case DocumentKind::Receipt:
        insertReceipt(o, d);
        break;
    case DocumentKind::Report:
        o.insert(QStringLiteral("report_type"), constantName(d.reportType));
        break;
    case DocumentKind::Nonfiscal:
        o.insert(QStringLiteral("lines"), QJsonArray::fromStringList(d.lines));
        o.insert(QStringLiteral("cancelled"), d.cancelled);
        break;
    case DocumentKind::ShiftOpening:
        break;
    case DocumentKind::CashIncome:
    case DocumentKind::CashOutcome:
        o.insert(QStringLiteral("sum"), d.total.toString());
        break;
    }
    return o;
}

bool readDocument(JsonFieldReader &r, const QJsonValue &v, EmulatedDocument *d)
{
    QJsonObject o;
    if (!r.object(v, QStringLiteral("journal"), &o) || !readCommon(r, o, d))
        return false;
    const QString kind = o.value(QStringLiteral("type")).toString();
    if (kind == QLatin1String("receipt"))
        return readReceipt(r, o, d);
    if (kind == QLatin1String("report")) {
        d->kind = DocumentKind::Report;
        return r.constant(o, QStringLiteral("report_type"), Libfptr::LIBFPTR_RT_X,
                          Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS, &d->reportType);
    }
    if (kind == QLatin1String("shift_opening")) {
        d->kind = DocumentKind::ShiftOpening;
        return true;
    }
    if (kind == QLatin1String("nonfiscal"))
        return readNonfiscal(r, o, d);
    if (kind == QLatin1String("cash_income") || kind == QLatin1String("cash_outcome")) {
        d->kind = kind == QLatin1String("cash_income") ? DocumentKind::CashIncome : DocumentKind::CashOutcome;
        return r.amount(o, QStringLiteral("sum"), &d->total);
    }
    return r.fail(QStringLiteral("type"),
                  QStringLiteral("неизвестный вид документа «") + kind.left(40) + QStringLiteral("»"));
}

QByteArray documentToJournalLine(const EmulatedDocument &doc)
{
    return QJsonDocument(documentToJson(doc)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<EmulatedDocument> documentFromJournalLine(const QByteArray &line, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("не JSON (") + parseError.errorString() + QLatin1Char(')');
        return std::nullopt;
    }
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("ожидался объект JSON");
        return std::nullopt;
    }
    JsonFieldReader r;
    EmulatedDocument d;
    if (!readDocument(r, QJsonValue(doc.object()), &d)) {
        if (error)
            *error = r.error;
        return std::nullopt;
    }
    if (d.sequence == 0) {
        if (error)
            *error = QStringLiteral("sequence: нет номера документа");
        return std::nullopt;
    }
    return d;
}

} // namespace zarvel::fiscal
