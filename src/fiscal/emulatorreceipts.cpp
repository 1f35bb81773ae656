// The register emulator's receipts: a receipt opened (with the shift, at the first receipt of
// one), its positions, total, taxes and payments, and its closing or cancelling.

#include "fiscal/registeremulator.h"

#include "core/clock.h"
#include "fiscal/papertape.h"

#include <QCryptographicHash>

namespace zarvel::fiscal {

namespace {

constexpr int kMaxPositions = 1000;
constexpr int kMaxPayments = 100;
constexpr qsizetype kMaxTextBytes = 128;
constexpr qsizetype kMaxTag1162Bytes = 32;

} // namespace

int RegisterEmulator::openReceipt()
{
    Command command(*this, "openReceipt");
    if (int r = needConnection())
        return r;
    if (int r = needNoDocument())
        return r;
    if (int r = needPrinter())
        return r;
    std::optional<Libfptr> type, taxSystem;
    std::optional<QString> email;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL,
                                  Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION, true, &type))
        return r;
    std::optional<EmulatedCorrection> correction;
    if (isCorrectionReceipt(*type)) {
        if (int r = readCorrection(&correction))
            return r;
    }
    if (int r =
            m_params.constant(1055, Libfptr::LIBFPTR_TT_OSN, Libfptr::LIBFPTR_TT_PATENT, false, &taxSystem))
        return r;
    if (int r = m_params.text(1008, false, &email))
        return r;
    if (email && email->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Слишком длинное значение тега 1008"));
    bool electronically = false;
    if (int r = m_params.flag(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, &electronically))
        return r;
    if (shiftExpired())
        return refuseExpired();

    EmulatorState next = m_state;
    QString tapeBlock;
    int openingSequence = 0;
    QList<EmulatedDocument> made;
    const QDateTime now = m_clock.now();
    if (!next.shiftOpen)
        openShiftIn(next, now, made, &tapeBlock, &openingSequence);
    EmulatedDocument doc;
    doc.kind = DocumentKind::Receipt;
    doc.receiptType = *type;
    doc.time = now;
    doc.shift = next.shiftNumber;
    doc.tag1055 = taxSystem;
    doc.tag1008 = email;
    doc.electronically = electronically;
    doc.correction = correction;
    next.openDocument = doc;
    return commit(std::move(next), std::move(made), tapeBlock, openingSequence);
}

void RegisterEmulator::openShiftIn(EmulatorState &next, const QDateTime &now, QList<EmulatedDocument> &made,
                                 QString *tapeBlock, int *sequence) const
{
    // The register opens the shift by itself at the first receipt: the shift opening report is a
    // fiscal document of its own.
    next.shiftOpen = true;
    next.shiftNumber += 1;
    next.shiftOpened = now;
    EmulatedDocument opening;
    opening.kind = DocumentKind::ShiftOpening;
    opening.closed = true;
    opening.time = now;
    opening.shift = next.shiftNumber;
    opening.sequence = ++next.lastSequence;
    signFiscal(next, opening);
    *sequence = opening.sequence;
    *tapeBlock = tape::shiftOpening(next, opening);
    made.append(opening);
}

int RegisterEmulator::registration()
{
    Command command(*this, "registration");
    if (int r = needReceiptInShift())
        return r;
    EmulatedPosition p;
    if (int r = readPosition(&p))
        return r;
    qsizetype accepted = -1;
    if (int r = markedPosition(p, &accepted))
        return r;
    // The position's sum as given, else the register's own: quantity × price rounded to kopecks.
    std::optional<Amount> sum;
    if (int r = readPositionSum(&sum))
        return r;
    if (!sum)
        sum = Amount::positionSum(p.quantity, p.price);
    if (!sum || sum->units() > EmulatorParams::kMaxAmountUnits)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_PRICE,
                                    QStringLiteral("сумма позиции слишком велика"));
    if (m_state.openDocument->positions.size() >= kMaxPositions)
        return refuse(TooLong, QStringLiteral("Слишком много позиций в чеке"));

    EmulatorState next = m_state;
    EmulatedDocument &doc = *next.openDocument;
    p.sum = *sum;
    doc.positions.append(p);
    Amount total;
    for (const EmulatedPosition &q : doc.positions)
        total += q.sum;
    doc.total = total;
    if (accepted >= 0)
        next.marking.sold(accepted); // a checked code sells once
    return commit(std::move(next));
}

int RegisterEmulator::readPosition(EmulatedPosition *p)
{
    std::optional<QString> name;
    std::optional<Amount> quantity, price;
    if (int r = m_params.text(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, true, &name))
        return r;
    if (name->trimmed().isEmpty())
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME,
                                    QStringLiteral("пустое наименование"));
    if (name->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Наименование длиннее 128 байт"));
    if (int r = m_params.amount(Libfptr::LIBFPTR_PARAM_QUANTITY, true, &quantity))
        return r;
    if (quantity->units() <= 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_QUANTITY,
                                    QStringLiteral("количество должно быть больше нуля"));
    if (int r = m_params.amount(Libfptr::LIBFPTR_PARAM_PRICE, true, &price))
        return r;
    if (price->units() < 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_PRICE, QStringLiteral("отрицательная цена"));
    p->name = *name;
    p->quantity = *quantity;
    p->price = *price;
    if (int r = readTaxType(false, &p->taxType))
        return r;
    if (int r = m_params.integer(1212, 0, 999, &p->paymentObject))
        return r;
    if (int r = m_params.integer(1214, 0, 999, &p->paymentMethod))
        return r;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_DEPARTMENT, 0, 999999, &p->department))
        return r;
    if (int r = m_params.bytes(1162, &p->tag1162))
        return r;
    if (p->tag1162 && p->tag1162->size() > kMaxTag1162Bytes)
        return refuse(TooLong, QStringLiteral("Тег 1162 длиннее 32 байт"));
    return m_params.codeText(Libfptr::LIBFPTR_PARAM_MARKING_CODE, false, &p->markingCode);
}

int RegisterEmulator::readTaxType(bool required, std::optional<Libfptr> *type)
{
    type->reset();
    const ParamValue *v = m_params.input(Libfptr::LIBFPTR_PARAM_TAX_TYPE);
    if (!v)
        return required ? m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_TAX_TYPE) : 0;
    // A number that is no rate the register knows is refused as the register does.
    const Libfptr *c = v->get<Libfptr>();
    if (!c || int(*c) < int(kFirstTaxType) || int(*c) > int(kLastTaxType))
        return refuse(InvalidTaxType, QStringLiteral("Неверная ставка НДС"));
    *type = *c;
    return 0;
}

int RegisterEmulator::readPositionSum(std::optional<Amount> *sum)
{
    if (int r = m_params.amount(Libfptr::LIBFPTR_PARAM_POSITION_SUM, false, sum))
        return r;
    if (!*sum)
        return 0;
    if ((*sum)->units() < 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, QStringLiteral("отрицательная сумма"));
    if ((*sum)->units() % (Amount::kScale / 100) != 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, QStringLiteral("сумма точнее копейки"));
    return 0;
}

int RegisterEmulator::readSum(ParamId id, std::optional<Amount> *sum)
{
    if (int r = m_params.amount(id, true, sum))
        return r;
    if ((*sum)->units() < 0)
        return m_params.refuseParam(id, QStringLiteral("отрицательная сумма"));
    return 0;
}

int RegisterEmulator::receiptTotal()
{
    Command command(*this, "receiptTotal");
    if (int r = needReceipt())
        return r;
    std::optional<Amount> sum;
    if (int r = readSum(Libfptr::LIBFPTR_PARAM_SUM, &sum))
        return r;
    Amount positions;
    for (const EmulatedPosition &p : m_state.openDocument->positions)
        positions += p.sum;
    if (*sum > positions)
        return refuse(TotalTooHigh, QStringLiteral("Итог чека больше суммы позиций (") +
                                        positions.toMoneyString() + QLatin1Char(')'));
    // A lower total only rounds off the kopecks: by less than one rouble.
    if ((positions - *sum).units() >= Amount::kScale)
        return refuse(TotalTooLow, QStringLiteral("Итог чека меньше суммы позиций (") +
                                       positions.toMoneyString() + QStringLiteral(") на рубль и больше"));
    EmulatorState next = m_state;
    next.openDocument->total = *sum;
    return commit(std::move(next));
}

int RegisterEmulator::payment()
{
    Command command(*this, "payment");
    if (int r = needReceiptInShift())
        return r;
    std::optional<Libfptr> type;
    std::optional<Amount> sum;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, Libfptr::LIBFPTR_PT_CASH,
                                  Libfptr::LIBFPTR_PT_10, true, &type))
        return r;
    if (int r = readSum(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, &sum))
        return r;
    if (m_state.openDocument->payments.size() >= kMaxPayments)
        return refuse(TooLong, QStringLiteral("Слишком много оплат в чеке"));
    EmulatorState next = m_state;
    next.openDocument->payments.append({*type, *sum});
    return commit(std::move(next));
}

int RegisterEmulator::receiptTax()
{
    Command command(*this, "receiptTax");
    if (int r = needReceipt())
        return r;
    std::optional<Libfptr> type;
    std::optional<Amount> sum;
    if (int r = readTaxType(true, &type))
        return r;
    if (int r = readSum(Libfptr::LIBFPTR_PARAM_TAX_SUM, &sum))
        return r;
    if (sum->units() % (Amount::kScale / 100) != 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, QStringLiteral("сумма точнее копейки"));
    if (*type == Libfptr::LIBFPTR_TAX_NO && sum->units() != 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_TAX_SUM,
                                    QStringLiteral("сумма НДС при ставке «без НДС»"));
    EmulatorState next = m_state;
    EmulatedDocument &doc = *next.openDocument;
    // One VAT per rate: a rate given again takes the new sum.
    auto same = std::find_if(doc.receiptTaxes.begin(), doc.receiptTaxes.end(),
                             [&](const EmulatedTax &t) { return t.type == *type; });
    if (same != doc.receiptTaxes.end())
        same->sum = *sum;
    else
        doc.receiptTaxes.append(EmulatedTax{*type, *sum});
    doc.receiptTax = doc.receiptTaxes.first();
    return commit(std::move(next));
}

int RegisterEmulator::closeReceipt()
{
    Command command(*this, "closeReceipt");
    // The paper may have run out while the receipt was composed.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needReceiptInShift())
        return r;
    const EmulatedDocument &open = *m_state.openDocument;
    if (open.positions.isEmpty())
        return refuse(NoPositions, QStringLiteral("В чеке нет позиций"));
    if (m_faults.failClose)
        return refuse(CloseFailed, QStringLiteral("Ошибка закрытия чека: фискальный накопитель не ответил"));
    const Amount paid = open.paid();
    if (paid < open.total || m_faults.refuseClose)
        return refuse(NotFullyPaid, QStringLiteral("Чек оплачен не полностью"));
    Amount nonCash;
    for (const EmulatedPayment &p : open.payments) {
        if (p.type != Libfptr::LIBFPTR_PT_CASH)
            nonCash += p.sum;
    }
    if (nonCash > open.total)
        return refuse(NonCashOverTotal, QStringLiteral("Сумма безналичных оплат превышает итог чека"));

    m_clock.hold(m_faults.printDelayMs); // the register prints (print-delay)
    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.change = paid - doc.total;
    doc.closed = true;
    signFiscal(next, doc);
    next.marking.clear();
    const QString printed = tape::receipt(next, doc);
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

int RegisterEmulator::cancelReceipt()
{
    Command command(*this, "cancelReceipt");
    if (int r = needConnection())
        return r;
    // An open non-fiscal document is cancelled the same way: whatever is open stops being in the way.
    if (!m_state.openDocument)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.cancelled = true;
    doc.closed = false;
    const QString printed =
        doc.kind == DocumentKind::Receipt ? tape::cancelledReceipt(next, doc) : tape::nonfiscal(next, doc);
    next.marking.clear();
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

// ---- the register's documents ------------------------------------------------------------------

EmulatedDocument RegisterEmulator::takeOpenDocument(EmulatorState &next) const
{
    EmulatedDocument doc = *next.openDocument;
    next.openDocument.reset();
    doc.time = m_clock.now();
    doc.sequence = ++next.lastSequence;
    return doc;
}

void RegisterEmulator::signFiscal(EmulatorState &next, EmulatedDocument &doc) const
{
    doc.number = ++next.lastDocumentNumber;
    doc.fiscalSign = fiscalSign(doc);
    if (next.unsentCount++ == 0)
        next.firstUnsentNumber = doc.number;
}

QString RegisterEmulator::fiscalSign(const EmulatedDocument &doc) const
{
    const QByteArray seed = m_state.serial.toUtf8() + '|' + QByteArray::number(doc.number) + '|' +
                            doc.time.toString(Qt::ISODateWithMs).toUtf8() + '|' +
                            QByteArray::number(doc.total.units());
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(hash.at(i));
    return QString::number(value % Q_UINT64_C(10000000000)).rightJustified(10, QLatin1Char('0'));
}

} // namespace zarvel::fiscal
