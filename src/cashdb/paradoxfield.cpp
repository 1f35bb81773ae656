#include "cashdb/paradoxfield.h"

#include "cashdb/paradoxblob.h"

#include <QLocale>

#include <cmath>
#include <cstring>

namespace zarvel::cashdb {

FieldKind fieldKind(quint8 type)
{
    switch (type) {
    case PxAlpha:
        return FieldKind::Text;
    case PxDate:
        return FieldKind::Date;
    case PxShort:
        return FieldKind::SmallInt;
    case PxLong:
        return FieldKind::Integer;
    case PxCurrency:
        return FieldKind::Currency;
    case PxNumber:
        return FieldKind::Number;
    case PxLogical:
        return FieldKind::Logical;
    case PxMemo:
    case PxFmtMemo:
        return FieldKind::Memo;
    case PxBlob:
    case PxOle:
        return FieldKind::Blob;
    case PxGraphic:
        return FieldKind::Graphic;
    case PxTime:
        return FieldKind::Time;
    case PxTimestamp:
        return FieldKind::DateTime;
    case PxAutoInc:
        return FieldKind::AutoInc;
    case PxBcd:
        return FieldKind::Bcd;
    default:
        return FieldKind::Bytes;
    }
}

double decodeNumber(const uchar *p)
{
    quint64 bits = readBigEndian64(p);
    if (bits == 0)
        return 0.0;
    if (bits & 0x8000000000000000ull)
        bits ^= 0x8000000000000000ull;
    else
        bits = ~bits;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QDate decodeDate(const uchar *p)
{
    const qint64 day = decodeJulianDay(p);
    return day != 0 ? QDate::fromJulianDay(day) : QDate();
}

QTime decodeTime(const uchar *p)
{
    const qint32 ms = decodeMsecsOfDay(p);
    return ms >= 0 ? QTime::fromMSecsSinceStartOfDay(ms) : QTime();
}

QDateTime decodeTimestamp(const uchar *p)
{
    const double ms = decodeNumber(p);
    if (!std::isfinite(ms) || ms < double(kMsecsPerDay) || ms >= double(kLastDayNumber + 1) * kMsecsPerDay)
        return QDateTime();
    const qint64 whole = qint64(std::llround(ms));
    const qint64 day = whole / kMsecsPerDay;
    if (day < 1 || day > kLastDayNumber)
        return QDateTime();
    return QDateTime(QDate::fromJulianDay(kJulianDayBeforeDayOne + day),
                     QTime::fromMSecsSinceStartOfDay(int(whole % kMsecsPerDay)), Qt::UTC);
}

// The first byte holds the sign (0x80 set for a positive value) and the number of decimals in its
// low six bits; 32 nibbles of digits follow, the last `decimals` of them after the point. A
// negative value is stored with every bit inverted.
QString decodeBcd(const uchar *p, int decimals)
{
    uchar bytes[kBcdSize];
    std::memcpy(bytes, p, kBcdSize);
    bool zero = true;
    for (uchar b : bytes)
        zero = zero && b == 0;
    if (zero)
        return QString();
    const bool negative = !(bytes[0] & 0x80);
    if (negative) {
        for (uchar &b : bytes)
            b = uchar(~b);
    }
    decimals = qBound(0, decimals, 32);
    QString digits;
    digits.reserve(34);
    for (int i = 0; i < 32; ++i) {
        const int nibble = (i % 2 == 0) ? (bytes[1 + i / 2] >> 4) : (bytes[1 + i / 2] & 0x0F);
        if (nibble > 9)
            return QString();
        digits += QLatin1Char(char('0' + nibble));
    }
    QString whole = digits.left(32 - decimals);
    QString fraction = digits.right(decimals);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString result = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    if (negative && result != QLatin1String("0"))
        result.prepend(QLatin1Char('-'));
    return result;
}

namespace {

QVariant nullIfEmpty(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QVariant nullIfInvalid(const auto &value)
{
    return value.isValid() ? QVariant(value) : QVariant();
}

QByteArray blobOf(const PxField &f, const uchar *record, const BlobFile *blobs)
{
    return readBlobValue(record + f.offset, f.size, f.kind == FieldKind::Graphic, blobs);
}

} // namespace

QVariant decodeField(const PxField &f, const uchar *record, const TableText &text, const BlobFile *blobs)
{
    const uchar *p = record + f.offset;
    switch (f.kind) {
    case FieldKind::Text: {
        const char *s = reinterpret_cast<const char *>(p);
        const void *zero = std::memchr(s, 0, size_t(f.size));
        const qsizetype length = zero ? static_cast<const char *>(zero) - s : f.size;
        return nullIfEmpty(text.decode(s, length));
    }
    case FieldKind::Date:
        return nullIfInvalid(decodeDate(p));
    case FieldKind::SmallInt:
        return int(decodeShort(p));
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return int(decodeLong(p));
    case FieldKind::Currency:
    case FieldKind::Number:
        return decodeNumber(p);
    case FieldKind::Logical:
        return !(p[0] == 0x00 || p[0] == 0x80);
    case FieldKind::Time:
        return nullIfInvalid(decodeTime(p));
    case FieldKind::DateTime:
        return nullIfInvalid(decodeTimestamp(p));
    case FieldKind::Bcd:
        return nullIfEmpty(decodeBcd(p, f.width));
    case FieldKind::Bytes:
        return QByteArray(reinterpret_cast<const char *>(p), f.size);
    case FieldKind::Memo:
        return nullIfEmpty(text.decode(blobOf(f, record, blobs)));
    case FieldKind::Blob: {
        const QByteArray data = blobOf(f, record, blobs);
        return data.isEmpty() ? QVariant() : QVariant(data);
    }
    case FieldKind::Graphic:
        return blobOf(f, record, blobs);
    }
    return QVariant();
}

QString fieldDisplayText(const QVariant &value, FieldKind kind)
{
    if (value.isNull())
        return QString();
    switch (kind) {
    case FieldKind::Currency:
    case FieldKind::Number:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldKind::Date:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case FieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case FieldKind::Logical:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldKind::Blob:
    case FieldKind::Graphic:
    case FieldKind::Bytes:
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        return value.toString();
    }
}

} // namespace zarvel::cashdb
