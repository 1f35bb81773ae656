#include "fiscal/jsonfieldreader.h"

#include <cmath>

namespace zarvel::fiscal {

bool JsonFieldReader::fail(const QString &where, const QString &what)
{
    if (error.isEmpty())
        error = where + QStringLiteral(": ") + what;
    return false;
}

bool JsonFieldReader::object(const QJsonValue &v, const QString &where, QJsonObject *out)
{
    if (!v.isObject())
        return fail(where, QStringLiteral("ожидался объект"));
    *out = v.toObject();
    return true;
}

bool JsonFieldReader::array(const QJsonObject &o, const QString &key, QJsonArray *out)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return fail(key, QStringLiteral("ожидался массив"));
    *out = v.toArray();
    return true;
}

bool JsonFieldReader::boolean(const QJsonObject &o, const QString &key, bool *out)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return fail(key, QStringLiteral("ожидалось true или false"));
    *out = v.toBool();
    return true;
}

bool JsonFieldReader::integer(const QJsonValue &v, const QString &key, int min, int max, int *out)
{
    if (!v.isDouble())
        return fail(key, QStringLiteral("ожидалось целое число"));
    const double d = v.toDouble();
    if (!(d >= min && d <= max) || d != std::floor(d))
        return fail(key, QStringLiteral("число вне допустимых пределов"));
    *out = int(d);
    return true;
}

bool JsonFieldReader::integer(const QJsonObject &o, const QString &key, int min, int max, int *out)
{
    return integer(o.value(key), key, min, max, out);
}

bool JsonFieldReader::optionalInteger(const QJsonObject &o, const QString &key, int min, int max,
                                      std::optional<int> *out)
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

bool JsonFieldReader::text(const QJsonObject &o, const QString &key, QString *out)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return fail(key, QStringLiteral("ожидалась строка"));
    *out = v.toString();
    return true;
}

bool JsonFieldReader::optionalText(const QJsonObject &o, const QString &key, std::optional<QString> *out)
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

bool JsonFieldReader::amount(const QJsonObject &o, const QString &key, Amount *out)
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

bool JsonFieldReader::constant(const QJsonValue &v, const QString &key, Libfptr first, Libfptr last,
                               Libfptr *out)
{
    if (!v.isString())
        return fail(key, QStringLiteral("ожидалось имя константы"));
    const std::optional<Libfptr> c = constantFromName(v.toString());
    if (!c || int(*c) < int(first) || int(*c) > int(last))
        return fail(key,
                    QStringLiteral("неизвестная константа «") + v.toString().left(60) + QStringLiteral("»"));
    *out = *c;
    return true;
}

bool JsonFieldReader::constant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last,
                               Libfptr *out)
{
    return constant(o.value(key), key, first, last, out);
}

bool JsonFieldReader::optionalConstant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last,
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

bool JsonFieldReader::time(const QJsonObject &o, const QString &key, QDateTime *out, bool allowEmpty)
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

} // namespace zarvel::fiscal
