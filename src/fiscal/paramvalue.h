#pragma once

#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <variant>

namespace zarvel::fiscal {

// A parameter id: one of the constants of driverconstants.h or a fiscal tag number (1008, 1162,
// ...).
class ParamId {
public:
    constexpr ParamId(Libfptr constant) : m_raw(int(constant)) {}
    constexpr ParamId(int tag) : m_raw(tag) {}
    constexpr int raw() const { return m_raw; }
    friend constexpr bool operator==(ParamId a, ParamId b) { return a.m_raw == b.m_raw; }

private:
    int m_raw;
};

// A value passed with setParam or setSingleSetting: a constant, text, an amount (4 decimals), a
// whole number, yes/no, a byte array or a date and time (to the second, the computer's local time).
class ParamValue {
public:
    using Variant = std::variant<Libfptr, QString, Amount, qint64, bool, QByteArray, QDateTime>;

    ParamValue(Libfptr v) : m_value(v) {}
    ParamValue(const QString &v) : m_value(v) {}
    ParamValue(Amount v) : m_value(v) {}
    ParamValue(int v) : m_value(qint64(v)) {}
    ParamValue(qint64 v) : m_value(v) {}
    ParamValue(bool v) : m_value(v) {}
    ParamValue(const QByteArray &v) : m_value(v) {}
    ParamValue(const QDateTime &v) : m_value(v) {}
    // A C string would otherwise silently turn into yes/no.
    ParamValue(const char *) = delete;

    const Variant &value() const { return m_value; }
    template <typename T> const T *get() const { return std::get_if<T>(&m_value); }

private:
    Variant m_value;
};

} // namespace zarvel::fiscal
