#include "fiscal/emulatorparams.h"

namespace zarvel::fiscal {

namespace {

bool isKnownParam(ParamId id)
{
    const int raw = id.raw();
    if (raw >= 1 && raw <= 9999)
        return true; // a fiscal tag
    return raw >= int(Libfptr::LIBFPTR_PARAM_DATA_TYPE) &&
           raw <= int(Libfptr::LIBFPTR_PARAM_TAG_VALUE); // the last parameter
}

bool inRange(Libfptr c, Libfptr first, Libfptr last)
{
    return int(c) >= int(first) && int(c) <= int(last);
}

} // namespace

QString paramName(ParamId id)
{
    const QString name = constantName(Libfptr(id.raw()));
    return name.isEmpty() ? QStringLiteral("тег ") + QString::number(id.raw()) : name;
}

// ---- input parameters ----------------------------------------------------------------------------

int EmulatorParams::set(ParamId id, const ParamValue &value)
{
    if (!isKnownParam(id))
        return m_answer.refuse(EmulatorAnswer::BadParameter,
                               QStringLiteral("Неизвестный параметр ") + paramName(id));
    m_in.insert_or_assign(id.raw(), value);
    return m_answer.succeed();
}

const ParamValue *EmulatorParams::input(ParamId id) const
{
    const auto it = m_in.find(id.raw());
    return it == m_in.end() ? nullptr : &it->second;
}

int EmulatorParams::refuseParam(ParamId id, const QString &why)
{
    EmulatorAnswer::Code code = EmulatorAnswer::BadParameter;
    if (id == Libfptr::LIBFPTR_PARAM_QUANTITY)
        code = EmulatorAnswer::BadQuantity;
    else if (id == Libfptr::LIBFPTR_PARAM_PRICE || id == Libfptr::LIBFPTR_PARAM_SUM ||
             id == Libfptr::LIBFPTR_PARAM_PAYMENT_SUM || id == Libfptr::LIBFPTR_PARAM_TAX_SUM ||
             id == Libfptr::LIBFPTR_PARAM_POSITION_SUM)
        code = EmulatorAnswer::BadSum;
    return m_answer.refuse(code, QStringLiteral("Неверное значение параметра ") + paramName(id) +
                                     QStringLiteral(": ") + why);
}

int EmulatorParams::refuseMissing(ParamId id)
{
    return m_answer.refuse(EmulatorAnswer::MissingParameter, QStringLiteral("Неверное значение параметра ") +
                                                                 paramName(id) +
                                                                 QStringLiteral(": не задан"));
}

int EmulatorParams::text(ParamId id, bool required, std::optional<QString> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    const QString *s = v->get<QString>();
    if (!s)
        return refuseParam(id, QStringLiteral("ожидался текст"));
    *out = *s;
    return 0;
}

int EmulatorParams::dateTime(ParamId id, bool required, std::optional<QDateTime> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    const QDateTime *t = v->get<QDateTime>();
    if (!t || !t->isValid())
        return refuseParam(id, QStringLiteral("ожидались дата и время"));
    *out = *t;
    return 0;
}

int EmulatorParams::codeText(ParamId id, bool required, std::optional<QString> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    if (const QString *t = v->get<QString>())
        *out = *t;
    else if (const QByteArray *b = v->get<QByteArray>())
        *out = QString::fromLatin1(*b);
    else
        return refuseParam(id, QStringLiteral("ожидался текст"));
    return 0;
}

int EmulatorParams::amount(ParamId id, bool required, std::optional<Amount> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    Amount a;
    if (const Amount *p = v->get<Amount>()) {
        a = *p;
    } else if (const qint64 *i = v->get<qint64>()) {
        if (*i > kMaxAmountUnits / Amount::kScale || *i < -kMaxAmountUnits / Amount::kScale)
            return refuseParam(id, QStringLiteral("слишком большое число"));
        a = Amount::fromWhole(*i);
    } else {
        return refuseParam(id, QStringLiteral("ожидалось число"));
    }
    if (a.units() > kMaxAmountUnits || a.units() < -kMaxAmountUnits)
        return refuseParam(id, QStringLiteral("слишком большое число"));
    *out = a;
    return 0;
}

int EmulatorParams::integer(ParamId id, int min, int max, std::optional<int> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return 0;
    const qint64 *i = v->get<qint64>();
    if (!i)
        return refuseParam(id, QStringLiteral("ожидалось целое число"));
    if (*i < min || *i > max)
        return refuseParam(id, QStringLiteral("число вне пределов ") + QString::number(min) +
                                   QStringLiteral("..") + QString::number(max));
    *out = int(*i);
    return 0;
}

int EmulatorParams::constant(ParamId id, Libfptr first, Libfptr last, bool required,
                             std::optional<Libfptr> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    const Libfptr *c = v->get<Libfptr>();
    if (!c || !inRange(*c, first, last))
        return refuseParam(id, QStringLiteral("недопустимое значение"));
    *out = *c;
    return 0;
}

int EmulatorParams::flag(ParamId id, bool *out)
{
    *out = false;
    const ParamValue *v = input(id);
    if (!v)
        return 0;
    const bool *b = v->get<bool>();
    if (!b)
        return refuseParam(id, QStringLiteral("ожидалось да или нет"));
    *out = *b;
    return 0;
}

int EmulatorParams::bytes(ParamId id, std::optional<QByteArray> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return 0;
    const QByteArray *b = v->get<QByteArray>();
    if (!b)
        return refuseParam(id, QStringLiteral("ожидался массив байтов"));
    *out = *b;
    return 0;
}

// ---- result parameters ---------------------------------------------------------------------------

void EmulatorParams::clearResults()
{
    m_out.clear();
    m_outTimes.clear();
}

const ParamValue *EmulatorParams::result(ParamId id) const
{
    const auto it = m_out.find(id.raw());
    return it == m_out.end() ? nullptr : &it->second;
}

int EmulatorParams::resultInt(ParamId id) const
{
    const ParamValue *v = result(id);
    if (!v)
        return 0;
    if (const qint64 *i = v->get<qint64>())
        return int(*i);
    if (const Libfptr *c = v->get<Libfptr>())
        return int(*c);
    if (const bool *b = v->get<bool>())
        return *b ? 1 : 0;
    return 0;
}

bool EmulatorParams::resultBool(ParamId id) const
{
    const ParamValue *v = result(id);
    if (!v)
        return false;
    if (const bool *b = v->get<bool>())
        return *b;
    if (const qint64 *i = v->get<qint64>())
        return *i != 0;
    return false;
}

QString EmulatorParams::resultString(ParamId id) const
{
    const ParamValue *v = result(id);
    if (!v)
        return {};
    if (const QString *s = v->get<QString>())
        return *s;
    if (const qint64 *i = v->get<qint64>())
        return QString::number(*i);
    return {};
}

QByteArray EmulatorParams::resultByteArray(ParamId id) const
{
    const ParamValue *v = result(id);
    const QByteArray *b = v ? v->get<QByteArray>() : nullptr;
    return b ? *b : QByteArray();
}

Amount EmulatorParams::resultAmount(ParamId id) const
{
    const ParamValue *v = result(id);
    if (!v)
        return {};
    if (const Amount *a = v->get<Amount>())
        return *a;
    if (const qint64 *i = v->get<qint64>())
        return Amount::fromWhole(*i);
    return {};
}

QDateTime EmulatorParams::resultDateTime(ParamId id) const
{
    const auto it = m_outTimes.find(id.raw());
    return it == m_outTimes.end() ? QDateTime() : it->second;
}

} // namespace zarvel::fiscal
