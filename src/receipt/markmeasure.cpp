#include "receipt/markmeasure.h"

#include <QStringList>

namespace zarvel::receipt {

namespace {

constexpr int kMaxDenominator = 65535; // tag 1294 takes at most this

} // namespace

QString MarkMeasure::text() const
{
    switch (kind) {
    case Piece:
        break;
    case Weighed:
        return QStringLiteral("kg");
    case Part:
        return QStringLiteral("%1/%2").arg(numerator).arg(denominator);
    }
    return QString();
}

Money MarkMeasure::partQuantity() const
{
    if (kind != Part || denominator <= 0)
        return Money();
    // Three decimals, rounded half up: 1/3 is 0,333, 2/3 is 0,667.
    const qint64 thousandths = (qint64(numerator) * 1000 * 2 + denominator) / (qint64(denominator) * 2);
    return Money::fromRaw(thousandths * (Money::Scale / 1000));
}

std::optional<MarkMeasure> parseMarkMeasure(const QString &text)
{
    const QString t = text.trimmed().toLower();
    MarkMeasure m;
    if (t.isEmpty())
        return m;
    if (t == QLatin1String("kg") || t == QStringLiteral("кг")) {
        m.kind = MarkMeasure::Weighed;
        return m;
    }
    const QStringList parts = t.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okN = false, okD = false;
    const int n = parts.at(0).trimmed().toInt(&okN, 10);
    const int d = parts.at(1).trimmed().toInt(&okD, 10);
    if (!okN || !okD || n <= 0 || n >= d || d > kMaxDenominator)
        return std::nullopt;
    m.kind = MarkMeasure::Part;
    m.numerator = n;
    m.denominator = d;
    return m;
}

} // namespace zarvel::receipt
