#include "fiscal/emulatorstate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace zarvel::fiscal {

namespace {

const QString kFormat = QStringLiteral("zarvel-register-state");
// Version 2 numbers fiscal documents apart from the others; version 3 keeps the journal in a file
// of its own. Versions 1 and 2 (the journal inside) are still read.
constexpr int kVersion = 3;
constexpr int kVersionWithJournal = 2;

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
    }
    return {};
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

// Reading: every field is checked; the first fault stops the reading with its path.
class Reader {
public:
    QString error;

    bool fail(const QString &where, const QString &what)
    {
        if (error.isEmpty())
            error = where + QStringLiteral(": ") + what;
        return false;
    }

    bool object(const QJsonValue &v, const QString &where, QJsonObject *out)
    {
        if (!v.isObject())
            return fail(where, QStringLiteral("ожидался объект"));
        *out = v.toObject();
        return true;
    }

    bool array(const QJsonObject &o, const QString &key, QJsonArray *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isArray())
            return fail(key, QStringLiteral("ожидался массив"));
        *out = v.toArray();
        return true;
    }

    bool boolean(const QJsonObject &o, const QString &key, bool *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isBool())
            return fail(key, QStringLiteral("ожидалось true или false"));
        *out = v.toBool();
        return true;
    }

    bool integer(const QJsonValue &v, const QString &key, int min, int max, int *out)
    {
        if (!v.isDouble())
            return fail(key, QStringLiteral("ожидалось целое число"));
        const double d = v.toDouble();
        if (!(d >= min && d <= max) || d != std::floor(d))
            return fail(key, QStringLiteral("число вне допустимых пределов"));
        *out = int(d);
        return true;
    }

    bool integer(const QJsonObject &o, const QString &key, int min, int max, int *out)
    {
        return integer(o.value(key), key, min, max, out);
    }

    bool optionalInteger(const QJsonObject &o, const QString &key, int min, int max, std::optional<int> *out)
    {
        const QJsonValue v = o.value(key);
        if (v.isNull() || v.isUndefined()) {
            out->reset();
            return true;
        }
        int i = 0;
        if (!integer(v, key, min, max, &i))
            return false;
        *out = i;
        return true;
    }

    bool text(const QJsonObject &o, const QString &key, QString *out)
    {
        const QJsonValue v = o.value(key);
        if (!v.isString())
            return fail(key, QStringLiteral("ожидалась строка"));
        *out = v.toString();
        return true;
    }

    bool optionalText(const QJsonObject &o, const QString &key, std::optional<QString> *out)
    {
        const QJsonValue v = o.value(key);
        if (v.isNull() || v.isUndefined()) {
            out->reset();
            return true;
        }
        QString s;
        if (!text(o, key, &s))
            return false;
        *out = s;
        return true;
    }

    bool amount(const QJsonObject &o, const QString &key, Amount *out)
    {
        QString s;
        if (!text(o, key, &s))
            return false;
        const std::optional<Amount> a = Amount::fromString(s);
        if (!a)
            return fail(key, QStringLiteral("неверная сумма «") + s.left(40) + QStringLiteral("»"));
        *out = *a;
        return true;
    }

    bool constant(const QJsonValue &v, const QString &key, Libfptr first, Libfptr last, Libfptr *out)
    {
        if (!v.isString())
            return fail(key, QStringLiteral("ожидалось имя константы"));
        const std::optional<Libfptr> c = constantFromName(v.toString());
        if (!c || int(*c) < int(first) || int(*c) > int(last))
            return fail(key, QStringLiteral("неизвестная константа «") + v.toString().left(60) +
                                 QStringLiteral("»"));
        *out = *c;
        return true;
    }

    bool constant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last, Libfptr *out)
    {
        return constant(o.value(key), key, first, last, out);
    }

    bool optionalConstant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last,
                          std::optional<Libfptr> *out)
    {
        const QJsonValue v = o.value(key);
        if (v.isNull() || v.isUndefined()) {
            out->reset();
            return true;
        }
        Libfptr c{};
        if (!constant(v, key, first, last, &c))
            return false;
        *out = c;
        return true;
    }

    bool time(const QJsonObject &o, const QString &key, QDateTime *out, bool allowEmpty = false)
    {
        QString s;
        if (!text(o, key, &s))
            return false;
        if (s.isEmpty() && allowEmpty) {
            *out = QDateTime();
            return true;
        }
        const QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            return fail(key, QStringLiteral("неверная дата «") + s.left(40) + QStringLiteral("»"));
        *out = t;
        return true;
    }

    bool password(const QJsonObject &o, const QString &key, PasswordHash *out)
    {
        QJsonObject p;
        if (!object(o.value(key), key, &p))
            return false;
        QString salt, hash;
        if (!text(p, QStringLiteral("salt"), &salt) || !text(p, QStringLiteral("sha256"), &hash))
            return fail(key, error);
        out->salt = QByteArray::fromHex(salt.toLatin1());
        out->hash = QByteArray::fromHex(hash.toLatin1());
        if (out->salt.size() != 16 || out->hash.size() != 32)
            return fail(key, QStringLiteral("неверная запись пароля"));
        return true;
    }

    bool position(const QJsonValue &v, EmulatedPosition *p)
    {
        QJsonObject o;
        if (!object(v, QStringLiteral("positions"), &o))
            return false;
        QString hex;
        std::optional<QString> tag;
        if (!text(o, QStringLiteral("name"), &p->name) ||
            !amount(o, QStringLiteral("quantity"), &p->quantity) ||
            !amount(o, QStringLiteral("price"), &p->price) || !amount(o, QStringLiteral("sum"), &p->sum) ||
            !optionalConstant(o, QStringLiteral("tax_type"), Libfptr::LIBFPTR_TAX_VAT10,
                              Libfptr::LIBFPTR_TAX_VAT18, &p->taxType) ||
            !optionalInteger(o, QStringLiteral("payment_object"), 0, 999, &p->paymentObject) ||
            !optionalInteger(o, QStringLiteral("payment_method"), 0, 999, &p->paymentMethod) ||
            !optionalInteger(o, QStringLiteral("department"), 0, 999999, &p->department) ||
            !optionalText(o, QStringLiteral("tag1162"), &tag) ||
            !optionalText(o, QStringLiteral("marking_code"), &p->markingCode) ||
            !optionalInteger(o, QStringLiteral("marking_status"), 0, 255, &p->markingStatus) ||
            !optionalInteger(o, QStringLiteral("marking_result"), 0, 255, &p->markingResult) ||
            !optionalInteger(o, QStringLiteral("measurement_unit"), 0, 255, &p->measurementUnit))
            return false;
        if (tag) {
            const QByteArray bytes = QByteArray::fromHex(tag->toLatin1());
            if (bytes.toHex() != tag->toLatin1().toLower() || bytes.size() > 32)
                return fail(QStringLiteral("tag1162"), QStringLiteral("неверное значение"));
            p->tag1162 = bytes;
        }
        return true;
    }

    bool document(const QJsonValue &v, EmulatedDocument *d)
    {
        QJsonObject o;
        if (!object(v, QStringLiteral("journal"), &o))
            return false;
        QString kind;
        std::optional<QString> sign;
        std::optional<int> number, sequence;
        if (!optionalInteger(o, QStringLiteral("number"), 1, 1000000000, &number) ||
            !optionalInteger(o, QStringLiteral("sequence"), 1, 1000000000, &sequence) ||
            !text(o, QStringLiteral("type"), &kind) || !boolean(o, QStringLiteral("closed"), &d->closed) ||
            !boolean(o, QStringLiteral("printed"), &d->printed) ||
            !optionalText(o, QStringLiteral("fiscal_sign"), &sign) ||
            !time(o, QStringLiteral("time"), &d->time, true) ||
            !integer(o, QStringLiteral("shift"), 0, 1000000000, &d->shift))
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
        if (kind == QLatin1String("receipt")) {
            d->kind = DocumentKind::Receipt;
            QJsonArray positions, payments;
            if (!constant(o, QStringLiteral("receipt_type"), Libfptr::LIBFPTR_RT_SELL,
                          Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION, &d->receiptType) ||
                !array(o, QStringLiteral("positions"), &positions) ||
                !amount(o, QStringLiteral("total"), &d->total) ||
                !array(o, QStringLiteral("payments"), &payments) ||
                !amount(o, QStringLiteral("change"), &d->change) ||
                !optionalText(o, QStringLiteral("tag1008"), &d->tag1008) ||
                !optionalConstant(o, QStringLiteral("tag1055"), Libfptr::LIBFPTR_TT_OSN,
                                  Libfptr::LIBFPTR_TT_PATENT, &d->tag1055) ||
                !boolean(o, QStringLiteral("electronically"), &d->electronically) ||
                !boolean(o, QStringLiteral("cancelled"), &d->cancelled))
                return false;
            for (const QJsonValue &pv : positions) {
                EmulatedPosition p;
                if (!position(pv, &p))
                    return false;
                d->positions.append(p);
            }
            for (const QJsonValue &pv : payments) {
                QJsonObject po;
                EmulatedPayment p;
                if (!object(pv, QStringLiteral("payments"), &po) ||
                    !constant(po, QStringLiteral("type"), Libfptr::LIBFPTR_PT_CASH, Libfptr::LIBFPTR_PT_10,
                              &p.type) ||
                    !amount(po, QStringLiteral("sum"), &p.sum))
                    return false;
                d->payments.append(p);
            }
            const QJsonValue tax = o.value(QStringLiteral("receipt_tax"));
            if (!tax.isNull() && !tax.isUndefined()) {
                QJsonObject to;
                EmulatedTax t;
                if (!object(tax, QStringLiteral("receipt_tax"), &to) ||
                    !constant(to, QStringLiteral("type"), Libfptr::LIBFPTR_TAX_VAT10,
                              Libfptr::LIBFPTR_TAX_VAT18, &t.type) ||
                    !amount(to, QStringLiteral("sum"), &t.sum))
                    return false;
                d->receiptTax = t;
            }
        } else if (kind == QLatin1String("report")) {
            d->kind = DocumentKind::Report;
            if (!constant(o, QStringLiteral("report_type"), Libfptr::LIBFPTR_RT_X,
                          Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS, &d->reportType))
                return false;
        } else if (kind == QLatin1String("shift_opening")) {
            d->kind = DocumentKind::ShiftOpening;
        } else if (kind == QLatin1String("nonfiscal")) {
            d->kind = DocumentKind::Nonfiscal;
            QJsonArray lines;
            if (!array(o, QStringLiteral("lines"), &lines))
                return false;
            for (const QJsonValue &l : lines) {
                if (!l.isString())
                    return fail(QStringLiteral("lines"), QStringLiteral("ожидалась строка"));
                d->lines.append(l.toString());
            }
            // Written since non-fiscal documents can be cancelled; older journals have none.
            if (o.contains(QStringLiteral("cancelled")) && !boolean(o, QStringLiteral("cancelled"), &d->cancelled))
                return false;
        } else {
            return fail(QStringLiteral("type"),
                        QStringLiteral("неизвестный вид документа «") + kind.left(40) + QStringLiteral("»"));
        }
        return true;
    }
};

} // namespace

Amount EmulatedDocument::paid() const
{
    Amount sum;
    for (const EmulatedPayment &p : payments)
        sum += p.sum;
    return sum;
}

PasswordHash PasswordHash::make(int password)
{
    PasswordHash p;
    p.salt.resize(16);
    for (char &c : p.salt)
        c = char(QRandomGenerator::system()->bounded(256));
    p.hash = QCryptographicHash::hash(QByteArray(p.salt + QByteArray::number(password)),
                                      QCryptographicHash::Sha256);
    return p;
}

bool PasswordHash::matches(int password) const
{
    return QCryptographicHash::hash(QByteArray(salt + QByteArray::number(password)),
                                    QCryptographicHash::Sha256) == hash;
}

EmulatorState EmulatorState::fresh(const QString &serial)
{
    EmulatorState s;
    s.serial = serial;
    // The register's factory passwords.
    s.accessPassword = PasswordHash::make(0);
    s.userPassword = PasswordHash::make(30);
    s.ffdVersion = LIBFPTR_FFD_1_2;
    return s;
}

const EmulatedDocument *EmulatorState::lastFiscalDocument() const
{
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        if (!it->fiscalSign.isEmpty())
            return &*it;
    }
    return nullptr;
}

const EmulatedDocument *EmulatorState::lastFiscalReceipt() const
{
    for (auto it = journal.crbegin(); it != journal.crend(); ++it) {
        if (it->kind == DocumentKind::Receipt && it->number > 0)
            return &*it;
    }
    return nullptr;
}

const EmulatedDocument *EmulatorState::fiscalDocument(int number) const
{
    if (number <= 0 || number > lastDocumentNumber)
        return nullptr;
    // The fiscal number in force at a place of the journal: the last one given at or before it.
    // It only grows along the journal, so the document is found by halving, whatever the
    // journal's length; only the documents without a number next to each place looked at are
    // passed over.
    const auto numberAt = [this](qsizetype i) {
        for (; i >= 0; --i) {
            if (journal.at(i).number > 0)
                return journal.at(i).number;
        }
        return 0;
    };
    qsizetype low = 0, high = journal.size();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (numberAt(middle) < number)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == journal.size() || journal.at(low).number != number)
        return nullptr;
    return &journal.at(low);
}

int EmulatorState::documentsInShift() const
{
    if (!shiftOpen)
        return 0;
    // The open shift's documents are the end of the journal (every document made while it is open
    // carries its number, none before it does): found by halving, whatever the journal's length.
    const auto first = std::partition_point(journal.cbegin(), journal.cend(),
                                            [this](const EmulatedDocument &d) { return d.shift != shiftNumber; });
    return int(journal.cend() - first);
}

QJsonObject documentToJson(const EmulatedDocument &d)
{
    QJsonObject o;
    o.insert(QStringLiteral("number"), d.number > 0 ? QJsonValue(d.number) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("sequence"), d.sequence > 0 ? QJsonValue(d.sequence) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("type"), kindName(d.kind));
    o.insert(QStringLiteral("closed"), d.closed);
    o.insert(QStringLiteral("printed"), d.printed);
    o.insert(QStringLiteral("fiscal_sign"),
             d.fiscalSign.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(d.fiscalSign));
    o.insert(QStringLiteral("time"), d.time.isValid() ? d.time.toString(Qt::ISODateWithMs) : QString());
    o.insert(QStringLiteral("shift"), d.shift);
    switch (d.kind) {
    case DocumentKind::Receipt: {
        o.insert(QStringLiteral("receipt_type"), constantName(d.receiptType));
        QJsonArray positions;
        for (const EmulatedPosition &p : d.positions) {
            QJsonObject po;
            po.insert(QStringLiteral("name"), p.name);
            po.insert(QStringLiteral("quantity"), p.quantity.toString());
            po.insert(QStringLiteral("price"), p.price.toString());
            po.insert(QStringLiteral("sum"), p.sum.toString());
            po.insert(QStringLiteral("tax_type"), optionalConstant(p.taxType));
            po.insert(QStringLiteral("payment_object"), optionalInt(p.paymentObject));
            po.insert(QStringLiteral("payment_method"), optionalInt(p.paymentMethod));
            po.insert(QStringLiteral("department"), optionalInt(p.department));
            po.insert(QStringLiteral("tag1162"), p.tag1162
                                                     ? QJsonValue(QString::fromLatin1(p.tag1162->toHex()))
                                                     : QJsonValue(QJsonValue::Null));
            // Only positions of marked goods under FFD 1.2 carry these.
            if (p.markingCode) {
                po.insert(QStringLiteral("marking_code"), *p.markingCode);
                po.insert(QStringLiteral("marking_status"), optionalInt(p.markingStatus));
                po.insert(QStringLiteral("marking_result"), optionalInt(p.markingResult));
                po.insert(QStringLiteral("measurement_unit"), optionalInt(p.measurementUnit));
            }
            positions.append(po);
        }
        o.insert(QStringLiteral("positions"), positions);
        o.insert(QStringLiteral("total"), d.total.toString());
        QJsonArray payments;
        for (const EmulatedPayment &p : d.payments)
            payments.append(QJsonObject{{QStringLiteral("type"), constantName(p.type)},
                                        {QStringLiteral("sum"), p.sum.toString()}});
        o.insert(QStringLiteral("payments"), payments);
        o.insert(QStringLiteral("change"), d.change.toString());
        o.insert(QStringLiteral("receipt_tax"),
                 d.receiptTax
                     ? QJsonValue(QJsonObject{{QStringLiteral("type"), constantName(d.receiptTax->type)},
                                              {QStringLiteral("sum"), d.receiptTax->sum.toString()}})
                     : QJsonValue(QJsonValue::Null));
        o.insert(QStringLiteral("tag1008"), optionalText(d.tag1008));
        o.insert(QStringLiteral("tag1055"), optionalConstant(d.tag1055));
        o.insert(QStringLiteral("electronically"), d.electronically);
        o.insert(QStringLiteral("cancelled"), d.cancelled);
        break;
    }
    case DocumentKind::Report:
        o.insert(QStringLiteral("report_type"), constantName(d.reportType));
        break;
    case DocumentKind::Nonfiscal:
        o.insert(QStringLiteral("lines"), QJsonArray::fromStringList(d.lines));
        o.insert(QStringLiteral("cancelled"), d.cancelled);
        break;
    case DocumentKind::ShiftOpening:
        break;
    }
    return o;
}

namespace {

QJsonObject stateObject(const EmulatorState &s, int version)
{
    auto password = [](const PasswordHash &p) {
        return QJsonObject{{QStringLiteral("salt"), QString::fromLatin1(p.salt.toHex())},
                           {QStringLiteral("sha256"), QString::fromLatin1(p.hash.toHex())}};
    };
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("serial"), s.serial);
    o.insert(QStringLiteral("ffd_version"), s.ffdVersion);
    o.insert(QStringLiteral("access_password"), password(s.accessPassword));
    o.insert(QStringLiteral("user_password"), password(s.userPassword));
    o.insert(QStringLiteral("shift_open"), s.shiftOpen);
    o.insert(QStringLiteral("shift_number"), s.shiftNumber);
    o.insert(QStringLiteral("shift_opened"),
             s.shiftOpened.isValid() ? s.shiftOpened.toString(Qt::ISODateWithMs) : QString());
    o.insert(QStringLiteral("last_document_number"), s.lastDocumentNumber);
    o.insert(QStringLiteral("last_sequence"), s.lastSequence);
    o.insert(QStringLiteral("unsent_count"), s.unsentCount);
    o.insert(QStringLiteral("first_unsent_number"), s.firstUnsentNumber);
    o.insert(QStringLiteral("open_document"),
             s.openDocument ? QJsonValue(documentToJson(*s.openDocument)) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("pending_tape"), QJsonArray::fromStringList(s.pendingTape));
    QJsonArray pending;
    for (int n : s.pendingNumbers)
        pending.append(n);
    o.insert(QStringLiteral("pending_numbers"), pending);
    return o;
}

} // namespace

QByteArray EmulatorState::toStateJson(qsizetype journalDocuments) const
{
    QJsonObject o = stateObject(*this, kVersion);
    o.insert(QStringLiteral("journal_documents"), qint64(journalDocuments));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QByteArray EmulatorState::toJson() const
{
    QJsonObject o = stateObject(*this, kVersionWithJournal);
    QJsonArray docs;
    for (const EmulatedDocument &d : journal)
        docs.append(documentToJson(d));
    o.insert(QStringLiteral("journal"), docs);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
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
    Reader r;
    EmulatedDocument d;
    if (!r.document(QJsonValue(doc.object()), &d)) {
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

bool EmulatorState::appendChecked(const EmulatedDocument &d, QString *error)
{
    int previousSequence = 0, previousNumber = 0;
    if (!journal.isEmpty()) {
        previousSequence = journal.constLast().sequence;
        if (const EmulatedDocument *f = lastFiscalDocument())
            previousNumber = f->number;
    }
    if (d.sequence <= previousSequence || (d.number != 0 && d.number <= previousNumber) ||
        d.number > lastDocumentNumber) {
        if (error)
            *error = QStringLiteral("нарушен порядок номеров документов");
        return false;
    }
    journal.append(d);
    return true;
}

std::optional<EmulatorState> EmulatorState::fromJson(const QByteArray &bytes, QString *error,
                                                     qsizetype *journalDocuments)
{
    auto failed = [error](const QString &why) -> std::optional<EmulatorState> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("не JSON (") + parseError.errorString() + QStringLiteral(", позиция ") +
                      QString::number(parseError.offset) + QLatin1Char(')'));
    if (!doc.isObject())
        return failed(QStringLiteral("ожидался объект JSON"));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != kFormat)
        return failed(QStringLiteral("это не файл состояния ККМ"));
    const int version = o.value(QStringLiteral("version")).toInt(-1);
    if (version < 1 || version > kVersion)
        return failed(QStringLiteral("неизвестная версия файла состояния"));

    Reader r;
    EmulatorState s;
    QJsonArray journal, pendingTape, pendingNumbers;
    int documentsInFile = -1;
    if (version > kVersionWithJournal) {
        if (!r.integer(o, QStringLiteral("journal_documents"), 0, 1000000000, &documentsInFile))
            return failed(r.error);
        if (o.contains(QStringLiteral("journal")))
            return failed(QStringLiteral("journal: журнал этой версии хранится в отдельном файле"));
    } else if (!r.array(o, QStringLiteral("journal"), &journal)) {
        return failed(r.error);
    }
    if (journalDocuments)
        *journalDocuments = documentsInFile;
    const bool ok =
        r.text(o, QStringLiteral("serial"), &s.serial) &&
        r.password(o, QStringLiteral("access_password"), &s.accessPassword) &&
        r.password(o, QStringLiteral("user_password"), &s.userPassword) &&
        r.boolean(o, QStringLiteral("shift_open"), &s.shiftOpen) &&
        r.integer(o, QStringLiteral("shift_number"), 0, 1000000000, &s.shiftNumber) &&
        r.time(o, QStringLiteral("shift_opened"), &s.shiftOpened, true) &&
        r.integer(o, QStringLiteral("last_document_number"), 0, 1000000000, &s.lastDocumentNumber) &&
        r.integer(o, QStringLiteral("unsent_count"), 0, 1000000000, &s.unsentCount) &&
        r.integer(o, QStringLiteral("first_unsent_number"), 0, 1000000000, &s.firstUnsentNumber) &&
        r.array(o, QStringLiteral("pending_tape"), &pendingTape) &&
        r.array(o, QStringLiteral("pending_numbers"), &pendingNumbers);
    if (!ok)
        return failed(r.error);
    std::optional<int> ffd;
    if (!r.optionalInteger(o, QStringLiteral("ffd_version"), 0, 1000, &ffd))
        return failed(r.error);
    if (ffd && *ffd != LIBFPTR_FFD_1_0_5 && *ffd != LIBFPTR_FFD_1_2)
        return failed(QStringLiteral("ffd_version: ККМ работает по ФФД 1.05 (105) или 1.2 (120)"));
    s.ffdVersion = ffd.value_or(LIBFPTR_FFD_1_0_5);
    if (s.shiftOpen && !s.shiftOpened.isValid())
        return failed(QStringLiteral("shift_opened: открытая смена без времени открытия"));
    std::optional<int> lastSequence;
    if (!r.optionalInteger(o, QStringLiteral("last_sequence"), 0, 1000000000, &lastSequence))
        return failed(r.error);
    for (const QJsonValue &v : journal) {
        EmulatedDocument d;
        const QString where = QStringLiteral("journal[") + QString::number(s.journal.size()) + QLatin1Char(']');
        QString why;
        if (!r.document(v, &d))
            return failed(where + QLatin1Char('.') + r.error);
        if (!s.appendChecked(d, &why))
            return failed(where + QStringLiteral(": ") + why);
    }
    const int previousSequence = s.journal.isEmpty() ? 0 : s.journal.constLast().sequence;
    if (version > kVersionWithJournal && !lastSequence)
        return failed(QStringLiteral("last_sequence: нет номера последнего документа"));
    s.lastSequence = lastSequence.value_or(previousSequence);
    if (s.lastSequence < previousSequence)
        return failed(QStringLiteral("last_sequence: меньше номера последнего документа"));
    const QJsonValue open = o.value(QStringLiteral("open_document"));
    if (!open.isNull()) {
        EmulatedDocument d;
        if (!r.document(open, &d))
            return failed(QStringLiteral("open_document.") + r.error);
        if (d.kind == DocumentKind::Report)
            return failed(QStringLiteral("open_document: отчет не может быть открытым документом"));
        s.openDocument = d;
    }
    for (const QJsonValue &v : pendingTape) {
        if (!v.isString())
            return failed(QStringLiteral("pending_tape: ожидалась строка"));
        s.pendingTape.append(v.toString());
    }
    for (const QJsonValue &v : pendingNumbers) {
        int n = 0;
        if (!r.integer(v, QStringLiteral("pending_numbers"), 1, 1000000000, &n))
            return failed(r.error);
        s.pendingNumbers.append(n);
    }
    return s;
}

} // namespace zarvel::fiscal
