#include "fiscal/papertape.h"

#include <QMap>

namespace zarvel::fiscal::tape {

namespace {

constexpr int kWidth = 40;

// A text from outside (names, lines, the buyer's address) as the tape shows it: control
// characters escaped as \xNN, so a tab or line break in a name cannot fake a line of the tape.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x") + QString::number(int(u), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString line(QChar c = QLatin1Char('-'))
{
    return QString(kWidth, c) + QLatin1Char('\n');
}

QString centred(const QString &text)
{
    const int pad = qMax(0, int(kWidth - text.size()) / 2);
    return QString(pad, QLatin1Char(' ')) + text + QLatin1Char('\n');
}

// "ИТОГ" on the left, "=31.65" on the right.
QString pair(const QString &left, const QString &right)
{
    if (right.isEmpty())
        return left + QLatin1Char('\n');
    const int gap = qMax(1, int(kWidth - left.size() - right.size()));
    return left + QString(gap, QLatin1Char(' ')) + right + QLatin1Char('\n');
}

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("dd.MM.yy HH:mm"));
}

QString header(const EmulatorState &state, const QString &title)
{
    return line(QLatin1Char('=')) + centred(QStringLiteral("ЗАРВЕЛ: ЭМУЛЯТОР ККМ")) + centred(title) +
           pair(QStringLiteral("ЗН ККТ"), state.serial);
}

QString footer(const EmulatedDocument &doc)
{
    // Every document carries its place on the tape; fiscal documents their fiscal number and sign.
    QString text = pair(QStringLiteral("ДОК. №"), QString::number(doc.sequence));
    if (doc.number > 0)
        text += pair(QStringLiteral("ФД №"), QString::number(doc.number));
    if (!doc.fiscalSign.isEmpty())
        text += pair(QStringLiteral("ФП"), doc.fiscalSign);
    return text + QLatin1Char('\n');
}

// Sums of the receipts of one shift, for the X and Z reports.
struct ShiftTotals {
    QMap<int, int> countByType;     // receipt type → receipts
    QMap<int, Amount> sumByType;    // receipt type → total
    QMap<int, Amount> sumByPayment; // payment type → sum (less change)
    QMap<int, Amount> sumByDepartment;
    Amount cashIn;
    Amount cashOut;
    int documents = 0;
    int cancelled = 0;
};

ShiftTotals totals(const EmulatorState &state, int shift)
{
    ShiftTotals t;
    if (shift == 0)
        return t;
    // A shift's documents are the last ones of the journal (and reports outside a shift, shift
    // 0, between them): the walk stops at an earlier shift, so a report costs the same however
    // long the journal is.
    for (auto it = state.journal.crbegin(); it != state.journal.crend() && (it->shift == 0 || it->shift >= shift);
         ++it) {
        const EmulatedDocument &d = *it;
        if (d.shift != shift)
            continue;
        ++t.documents;
        if (d.kind == DocumentKind::CashIncome)
            t.cashIn += d.total;
        else if (d.kind == DocumentKind::CashOutcome)
            t.cashOut += d.total;
        if (d.kind != DocumentKind::Receipt)
            continue;
        if (d.cancelled) {
            ++t.cancelled;
            continue;
        }
        t.countByType[int(d.receiptType)] += 1;
        t.sumByType[int(d.receiptType)] += d.total;
        for (const EmulatedPayment &p : d.payments)
            t.sumByPayment[int(p.type)] += p.sum;
        if (d.change.units() != 0)
            t.sumByPayment[int(Libfptr::LIBFPTR_PT_CASH)] += Amount() - d.change;
        for (const EmulatedPosition &p : d.positions)
            t.sumByDepartment[p.department.value_or(1)] += p.sum;
    }
    return t;
}

QString shiftBody(const EmulatorState &state, int shift)
{
    const ShiftTotals t = totals(state, shift);
    QString text = pair(QStringLiteral("СМЕНА"), QString::number(shift));
    static const Libfptr types[] = {Libfptr::LIBFPTR_RT_SELL, Libfptr::LIBFPTR_RT_SELL_RETURN,
                                    Libfptr::LIBFPTR_RT_BUY, Libfptr::LIBFPTR_RT_BUY_RETURN};
    for (Libfptr type : types) {
        text += pair(receiptTypeCaption(type) + QStringLiteral(": ЧЕКОВ ") +
                         QString::number(t.countByType.value(int(type))),
                     QLatin1Char('=') + t.sumByType.value(int(type)).toMoneyString());
    }
    for (auto it = t.sumByPayment.cbegin(); it != t.sumByPayment.cend(); ++it)
        text += pair(paymentCaption(Libfptr(it.key())), QLatin1Char('=') + it.value().toMoneyString());
    text += pair(QStringLiteral("ВНЕСЕНО"), QLatin1Char('=') + t.cashIn.toMoneyString());
    text += pair(QStringLiteral("ВЫПЛАЧЕНО"), QLatin1Char('=') + t.cashOut.toMoneyString());
    text += pair(QStringLiteral("АННУЛИРОВАНО ЧЕКОВ"), QString::number(t.cancelled));
    text += pair(QStringLiteral("ДОКУМЕНТОВ ЗА СМЕНУ"), QString::number(t.documents));
    return text;
}

} // namespace

QString receiptTypeCaption(Libfptr type)
{
    switch (type) {
    case Libfptr::LIBFPTR_RT_SELL:
        return QStringLiteral("ПРИХОД");
    case Libfptr::LIBFPTR_RT_SELL_RETURN:
        return QStringLiteral("ВОЗВРАТ ПРИХОДА");
    case Libfptr::LIBFPTR_RT_BUY:
        return QStringLiteral("РАСХОД");
    case Libfptr::LIBFPTR_RT_BUY_RETURN:
        return QStringLiteral("ВОЗВРАТ РАСХОДА");
    case Libfptr::LIBFPTR_RT_SELL_CORRECTION:
        return QStringLiteral("КОРРЕКЦИЯ ПРИХОДА");
    case Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION:
        return QStringLiteral("КОРРЕКЦИЯ ВОЗВРАТА ПРИХОДА");
    case Libfptr::LIBFPTR_RT_BUY_CORRECTION:
        return QStringLiteral("КОРРЕКЦИЯ РАСХОДА");
    case Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION:
        return QStringLiteral("КОРРЕКЦИЯ ВОЗВРАТА РАСХОДА");
    default:
        return constantName(type);
    }
}

QString taxCaption(Libfptr tax)
{
    switch (tax) {
    case Libfptr::LIBFPTR_TAX_VAT10:
        return QStringLiteral("НДС 10%");
    case Libfptr::LIBFPTR_TAX_VAT0:
        return QStringLiteral("НДС 0%");
    case Libfptr::LIBFPTR_TAX_NO:
        return QStringLiteral("БЕЗ НДС");
    case Libfptr::LIBFPTR_TAX_VAT18:
        return QStringLiteral("НДС 20%");
    case Libfptr::LIBFPTR_TAX_VAT5:
        return QStringLiteral("НДС 5%");
    case Libfptr::LIBFPTR_TAX_VAT7:
        return QStringLiteral("НДС 7%");
    case Libfptr::LIBFPTR_TAX_VAT105:
        return QStringLiteral("НДС 5/105");
    case Libfptr::LIBFPTR_TAX_VAT107:
        return QStringLiteral("НДС 7/107");
    case Libfptr::LIBFPTR_TAX_VAT22:
        return QStringLiteral("НДС 22%");
    case Libfptr::LIBFPTR_TAX_VAT122:
        return QStringLiteral("НДС 22/122");
    default:
        return constantName(tax);
    }
}

QString paymentCaption(Libfptr type)
{
    switch (type) {
    case Libfptr::LIBFPTR_PT_CASH:
        return QStringLiteral("НАЛИЧНЫМИ");
    case Libfptr::LIBFPTR_PT_ELECTRONICALLY:
        return QStringLiteral("БЕЗНАЛИЧНЫМИ");
    case Libfptr::LIBFPTR_PT_PREPAID:
        return QStringLiteral("АВАНС");
    case Libfptr::LIBFPTR_PT_CREDIT:
        return QStringLiteral("КРЕДИТ");
    case Libfptr::LIBFPTR_PT_OTHER:
        return QStringLiteral("ИНАЯ ФОРМА ОПЛАТЫ");
    default:
        return QStringLiteral("ТИП ОПЛАТЫ ") + QString::number(int(type) - int(Libfptr::LIBFPTR_PT_6) + 6);
    }
}

QString taxSystemCaption(Libfptr tt)
{
    switch (tt) {
    case Libfptr::LIBFPTR_TT_OSN:
        return QStringLiteral("ОСН");
    case Libfptr::LIBFPTR_TT_USN_INCOME:
        return QStringLiteral("УСН ДОХОД");
    case Libfptr::LIBFPTR_TT_USN_INCOME_OUTCOME:
        return QStringLiteral("УСН ДОХОД-РАСХОД");
    case Libfptr::LIBFPTR_TT_ENVD:
        return QStringLiteral("ЕНВД");
    case Libfptr::LIBFPTR_TT_ESN:
        return QStringLiteral("ЕСХН");
    case Libfptr::LIBFPTR_TT_PATENT:
        return QStringLiteral("ПСН");
    default:
        return constantName(tt);
    }
}

QString shiftOpening(const EmulatorState &state, const EmulatedDocument &doc)
{
    return header(state, QStringLiteral("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ")) +
           pair(QStringLiteral("СМЕНА"), QString::number(doc.shift)) + pair(stamp(doc.time), QString()) +
           footer(doc);
}

namespace {

// A correction's basis: of its own accord or by order, the day it corrects, the order's number.
QString correctionLines(const EmulatedCorrection &c)
{
    QString text = pair(QStringLiteral("КОРРЕКЦИЯ"), c.type == 1 ? QStringLiteral("ПО ПРЕДПИСАНИЮ")
                                                                  : QStringLiteral("САМОСТОЯТЕЛЬНО"));
    text += pair(QStringLiteral("ДАТА РАСЧЕТА"), c.date.toString(QStringLiteral("dd.MM.yy")));
    if (!c.orderNumber.isEmpty())
        text += pair(QStringLiteral("ПРЕДПИСАНИЕ №"), printable(c.orderNumber));
    return text;
}

} // namespace

QString receipt(const EmulatorState &state, const EmulatedDocument &doc)
{
    QString text = header(state, doc.correction ? QStringLiteral("КАССОВЫЙ ЧЕК КОРРЕКЦИИ")
                                                : QStringLiteral("КАССОВЫЙ ЧЕК")) +
                   centred(receiptTypeCaption(doc.receiptType)) +
                   pair(QStringLiteral("СМЕНА ") + QString::number(doc.shift), stamp(doc.time));
    if (doc.correction)
        text += correctionLines(*doc.correction);
    text += line();
    for (const EmulatedPosition &p : doc.positions) {
        text += printable(p.name) + QLatin1Char('\n');
        text += pair(QStringLiteral("  ") + p.quantity.toString() + QStringLiteral(" × ") +
                         p.price.toMoneyString(),
                     QLatin1Char('=') + p.sum.toMoneyString());
        if (p.taxType)
            text += QStringLiteral("  ") + taxCaption(*p.taxType) + QLatin1Char('\n');
        if (p.tag1162)
            text += QStringLiteral("  [М] ") + QString::fromLatin1(p.tag1162->toHex(' ')) + QLatin1Char('\n');
        if (p.markingCode) {
            // FFD 1.2: the code as scanned, its planned status and the check's result (tag 2106).
            text += QStringLiteral("  [М+] ") + printable(*p.markingCode) + QLatin1Char('\n');
            text += QStringLiteral("  КМ: статус ") + QString::number(p.markingStatus.value_or(0)) +
                    QStringLiteral(", проверка ") + QString::number(p.markingResult.value_or(0)) +
                    QStringLiteral(", ед. ") + QString::number(p.measurementUnit.value_or(0)) + QLatin1Char('\n');
        }
    }
    text += line();
    text += pair(QStringLiteral("ИТОГ"), QLatin1Char('=') + doc.total.toMoneyString());
    for (const EmulatedPayment &p : doc.payments)
        text += pair(paymentCaption(p.type), QLatin1Char('=') + p.sum.toMoneyString());
    if (doc.change.units() != 0)
        text += pair(QStringLiteral("СДАЧА"), QLatin1Char('=') + doc.change.toMoneyString());
    for (const EmulatedTax &t : doc.receiptTaxes)
        text += pair(taxCaption(t.type), QLatin1Char('=') + t.sum.toMoneyString());
    if (doc.tag1055)
        text += pair(QStringLiteral("СНО"), taxSystemCaption(*doc.tag1055));
    if (doc.electronically || doc.tag1008)
        text += pair(QStringLiteral("ЭЛ. АДР. ПОКУПАТЕЛЯ"), printable(doc.tag1008.value_or(QString())));
    return text + footer(doc);
}

QString cancelledReceipt(const EmulatorState &state, const EmulatedDocument &doc)
{
    return header(state, QStringLiteral("ЧЕК АННУЛИРОВАН")) + centred(receiptTypeCaption(doc.receiptType)) +
           pair(QStringLiteral("СМЕНА ") + QString::number(doc.shift), stamp(doc.time)) + footer(doc);
}

QString nonfiscal(const EmulatorState &state, const EmulatedDocument &doc)
{
    QString text = header(state, QStringLiteral("НЕФИСКАЛЬНЫЙ ДОКУМЕНТ")) + line();
    for (const QString &l : doc.lines)
        text += printable(l) + QLatin1Char('\n');
    if (doc.cancelled)
        text += line() + centred(QStringLiteral("ДОКУМЕНТ АННУЛИРОВАН"));
    return text + line() + pair(stamp(doc.time), QString()) + footer(doc);
}

QString cashDocument(const EmulatorState &state, const EmulatedDocument &doc)
{
    const bool in = doc.kind == DocumentKind::CashIncome;
    return header(state, in ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА")) +
           pair(QStringLiteral("СМЕНА ") + QString::number(doc.shift), stamp(doc.time)) + line() +
           pair(QStringLiteral("СУММА"), QLatin1Char('=') + doc.total.toMoneyString()) + footer(doc);
}

QString report(const EmulatorState &state, const EmulatedDocument &doc)
{
    switch (doc.reportType) {
    case Libfptr::LIBFPTR_RT_X:
        return header(state, QStringLiteral("ОТЧЕТ БЕЗ ГАШЕНИЯ (X)")) +
               shiftBody(state, state.shiftOpen ? state.shiftNumber : 0) +
               pair(QStringLiteral("СМЕНА"),
                    state.shiftOpen ? QStringLiteral("ОТКРЫТА") : QStringLiteral("ЗАКРЫТА")) +
               pair(stamp(doc.time), QString()) + footer(doc);
    case Libfptr::LIBFPTR_RT_CLOSE_SHIFT:
        return header(state, QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")) + shiftBody(state, state.shiftNumber) +
               pair(QStringLiteral("НЕПЕРЕДАННЫХ ФД"), QString::number(state.unsentCount)) +
               pair(stamp(doc.time), QString()) + footer(doc);
    case Libfptr::LIBFPTR_RT_DEPARTMENTS: {
        QString text = header(state, QStringLiteral("ОТЧЕТ ПО СЕКЦИЯМ"));
        const ShiftTotals t = totals(state, state.shiftOpen ? state.shiftNumber : 0);
        for (auto it = t.sumByDepartment.cbegin(); it != t.sumByDepartment.cend(); ++it)
            text += pair(QStringLiteral("СЕКЦИЯ ") + QString::number(it.key()),
                         QLatin1Char('=') + it.value().toMoneyString());
        if (t.sumByDepartment.isEmpty())
            text += QStringLiteral("НЕТ ПРОДАЖ ЗА СМЕНУ\n");
        return text + pair(stamp(doc.time), QString()) + footer(doc);
    }
    case Libfptr::LIBFPTR_RT_OPERATORS: {
        const ShiftTotals t = totals(state, state.shiftOpen ? state.shiftNumber : 0);
        QString text =
            header(state, QStringLiteral("ОТЧЕТ ПО КАССИРАМ")) + QStringLiteral("КАССИР: АДМИНИСТРАТОР\n");
        for (auto it = t.sumByType.cbegin(); it != t.sumByType.cend(); ++it)
            text +=
                pair(receiptTypeCaption(Libfptr(it.key())), QLatin1Char('=') + it.value().toMoneyString());
        if (t.sumByType.isEmpty())
            text += QStringLiteral("НЕТ ПРОДАЖ ЗА СМЕНУ\n");
        return text + pair(stamp(doc.time), QString()) + footer(doc);
    }
    case Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS: {
        QString text = header(state, QStringLiteral("НЕОТПРАВЛЕННЫЕ ДОКУМЕНТЫ")) +
                       pair(QStringLiteral("НЕПЕРЕДАННЫХ ФД"), QString::number(state.unsentCount));
        if (state.unsentCount > 0) {
            text += pair(QStringLiteral("ПЕРВЫЙ НЕПЕРЕДАННЫЙ ФД"), QString::number(state.firstUnsentNumber));
            for (auto it = state.journal.crbegin(); it != state.journal.crend(); ++it) {
                if (it->number == state.firstUnsentNumber) {
                    text += pair(QStringLiteral("ОТ"), stamp(it->time));
                    break;
                }
            }
        }
        return text + pair(stamp(doc.time), QString()) + footer(doc);
    }
    case Libfptr::LIBFPTR_RT_LAST_DOCUMENT: {
        QString text = centred(QStringLiteral("*** КОПИЯ ***"));
        if (const EmulatedDocument *last = state.lastFiscalDocument()) {
            if (last->kind == DocumentKind::Receipt)
                text += receipt(state, *last);
            else if (last->kind == DocumentKind::ShiftOpening)
                text += shiftOpening(state, *last);
            else
                text += header(state, QStringLiteral("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ")) + footer(*last);
        }
        return text + centred(QStringLiteral("*** КОПИЯ ***")) + QLatin1Char('\n');
    }
    default:
        return header(state, constantName(doc.reportType)) + footer(doc);
    }
}

} // namespace zarvel::fiscal::tape
