#include "api/cashrequest.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

namespace zarvel::api {

namespace {

[[noreturn]] void bad(const QString &field, const QString &detail)
{
    throw RequestError(QStringLiteral("bad_field"), field, detail);
}

receipt::Money sumOf(const QJsonValue &v)
{
    const QString field = QStringLiteral("sum");
    if (v.isUndefined() || v.isNull())
        bad(field, QStringLiteral("missing"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 1e12)
            bad(field, QStringLiteral("not a valid amount"));
        if (d < 0)
            bad(field, QStringLiteral("must not be negative"));
        return receipt::Money::fromDouble(d);
    }
    if (!v.isString())
        bad(field, QStringLiteral("must be a number or a string"));
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,12}([.,][0-9]{1,4})?$"));
    const QString text = v.toString().trimmed();
    if (!number.match(text).hasMatch())
        bad(field, QStringLiteral("\"%1\" is not an amount (digits, \".\" or \",\", at most four decimals)").arg(text.left(40)));
    return receipt::Money::parse(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), QLatin1Char('.'));
}

} // namespace

CashRequest parseCashRequest(const QByteArray &body)
{
    const QJsonObject o = jsonBodyObject(body);
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() != QLatin1String("type") && it.key() != QLatin1String("sum"))
            throw RequestError(QStringLiteral("unknown_field"), it.key(), QStringLiteral("unknown field"));
    }
    CashRequest r;
    const QJsonValue type = o.value(QStringLiteral("type"));
    if (type == QJsonValue(QStringLiteral("in")))
        r.movement = printing::CashMovement::In;
    else if (type == QJsonValue(QStringLiteral("out")))
        r.movement = printing::CashMovement::Out;
    else
        bad(QStringLiteral("type"), QStringLiteral("\"in\" (cash put into the drawer) or \"out\" (taken out)"));
    r.sum = sumOf(o.value(QStringLiteral("sum")));
    const QByteArray canonical = (r.movement == printing::CashMovement::In ? QByteArray("in ") : QByteArray("out ")) +
                                 r.sum.toString(QLatin1Char('.')).toUtf8();
    r.hash = QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex());
    return r;
}

} // namespace zarvel::api
