// The register emulator's correction receipts: the basis of a correction (tag 1174) built from its
// tags by utilFormTlv, and read back when the correction receipt is opened.

#include "fiscal/registeremulator.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

namespace zarvel::fiscal {

namespace {

constexpr int kTagCorrectionType = 1173;
constexpr int kTagCorrectionBasis = 1174;
constexpr int kTagCorrectedDate = 1178;
constexpr int kTagOrderNumber = 1179;
constexpr qsizetype kMaxOrderNumber = 32;

// One TLV of the fiscal storage's form: the tag and the value's length, two bytes each, little end
// first, then the value.
QByteArray tlv(int tag, const QByteArray &value)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint16>(quint16(tag), out.data());
    qToLittleEndian<quint16>(quint16(value.size()), out.data() + 2);
    return out + value;
}

// Tag 1178 is a day as UnixTime (seconds, four bytes); tag 1179 text in code page 866 (in UTF-8
// where Qt has no table for it: the emulator reads back what it wrote).
QByteArray dayValue(const QDate &day)
{
    QByteArray out(4, '\0');
    qToLittleEndian<quint32>(quint32(day.startOfDay(Qt::UTC).toSecsSinceEpoch()), out.data());
    return out;
}

} // namespace

int RegisterEmulator::utilFormTlv()
{
    Command command(*this, "utilFormTlv");
    std::optional<QDateTime> day;
    std::optional<QString> order;
    if (int r = m_params.dateTime(kTagCorrectedDate, false, &day))
        return r;
    if (int r = m_params.text(kTagOrderNumber, false, &order))
        return r;
    if (!day && !order)
        return m_params.refuseMissing(kTagCorrectedDate);
    QByteArray value;
    if (day)
        value += tlv(kTagCorrectedDate, dayValue(day->date()));
    if (order) {
        if (order->size() > kMaxOrderNumber)
            return refuse(TooLong, QStringLiteral("Слишком длинное значение тега 1179"));
        QStringEncoder cp866("IBM866");
        value += tlv(kTagOrderNumber, cp866.isValid() ? QByteArray(cp866.encode(*order)) : order->toUtf8());
    }
    m_params.answer(Libfptr::LIBFPTR_PARAM_TAG_VALUE, value);
    return succeed();
}

int RegisterEmulator::readCorrection(std::optional<EmulatedCorrection> *correction)
{
    std::optional<int> type;
    std::optional<QByteArray> basis;
    if (int r = m_params.integer(kTagCorrectionType, 0, 1, &type))
        return r;
    if (int r = m_params.bytes(kTagCorrectionBasis, &basis))
        return r;
    // A correction receipt is opened only with its basis.
    if (!type || !basis)
        return refuse(CorrectionReceipt,
                      QStringLiteral("Чек коррекции без реквизитов коррекции (теги 1173 и 1174)"));
    EmulatedCorrection c;
    c.type = *type;
    for (qsizetype at = 0; at + 4 <= basis->size();) {
        const int tag = qFromLittleEndian<quint16>(basis->constData() + at);
        const int length = qFromLittleEndian<quint16>(basis->constData() + at + 2);
        const QByteArray value = basis->mid(at + 4, length);
        if (value.size() != length)
            break;
        if (tag == kTagCorrectedDate && length == 4)
            c.date = QDateTime::fromSecsSinceEpoch(qFromLittleEndian<quint32>(value.constData()), Qt::UTC)
                         .date();
        else if (tag == kTagOrderNumber) {
            QStringDecoder cp866("IBM866");
            c.orderNumber = cp866.isValid() ? QString(cp866.decode(value)) : QString::fromUtf8(value);
        }
        at += 4 + length;
    }
    if (!c.date.isValid())
        return m_params.refuseParam(kTagCorrectionBasis, QStringLiteral("нет даты исправляемого расчета (тег 1178)"));
    if (c.type == 1 && c.orderNumber.trimmed().isEmpty())
        return m_params.refuseParam(kTagCorrectionBasis, QStringLiteral("нет номера предписания (тег 1179)"));
    *correction = c;
    return 0;
}

} // namespace zarvel::fiscal
