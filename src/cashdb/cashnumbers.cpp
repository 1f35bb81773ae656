#include "cashdb/cashnumbers.h"

#include "cashdb/rmkrecords.h"
#include "core/error.h"

#include <cmath>

namespace zarvel::cashdb {

namespace {

// The value as ten-thousandths when its 15-digit text is exactly that decimal.
bool exactTenThousandths(double value, qint64 *raw)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e11)
        return false;
    const double scaled = value * 10000.0;
    const qint64 n = std::llround(scaled);
    if (double(n) / 10000.0 != value)
        return false;
    *raw = n;
    return true;
}

} // namespace

Money readerNumberMoney(double value)
{
    qint64 raw = 0;
    if (exactTenThousandths(value, &raw))
        return Money::fromRaw(raw);
    return Money::parse(numberText(value, QLatin1Char('.')), QLatin1Char('.'));
}

Money amountInKopecks(Money price, Money quantity)
{
    // The product of two ten-thousandths counts is in units of 10^-8; a kopeck is 10^6 of them.
    qint64 product = 0;
    if (qMulOverflow(price.raw(), quantity.raw(), &product))
        throw ConvertError(QStringLiteral("Сумма %1 × %2 слишком велика")
                               .arg(price.toString(QLatin1Char(',')), quantity.toString(QLatin1Char(','))));
    constexpr qint64 kKopeck = 1000000;
    qint64 kopecks = product / kKopeck;
    const qint64 rest = product % kKopeck; // same sign as product
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > kKopeck || (twice == kKopeck && (kopecks % 2) != 0))
        kopecks += product < 0 ? -1 : 1;
    return Money::fromRaw(kopecks * 100);
}

QString CashNumber::text(QChar separator) const
{
    if (m_isFixed)
        return Money::fromRaw(m_fixed).toString(separator);
    // A value that is a decimal of at most four places has the same text as a Money; the general
    // 15-digit conversion is many times slower.
    qint64 raw = 0;
    if (exactTenThousandths(m_reader, &raw))
        return Money::fromRaw(raw).toString(separator);
    return numberText(m_reader, separator);
}

} // namespace zarvel::cashdb
