#pragma once

#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace zarvel::fiscal {

// Reads the fields of the emulator's JSON files (the state file, a journal line): every field is
// checked, and the first fault stops the reading with the field's name in `error`. An optional
// field may be missing or null.
class JsonFieldReader {
public:
    QString error;

    // Keeps the first fault only; always false.
    bool fail(const QString &where, const QString &what);

    bool object(const QJsonValue &v, const QString &where, QJsonObject *out);
    bool array(const QJsonObject &o, const QString &key, QJsonArray *out);
    bool boolean(const QJsonObject &o, const QString &key, bool *out);
    bool integer(const QJsonValue &v, const QString &key, int min, int max, int *out);
    bool integer(const QJsonObject &o, const QString &key, int min, int max, int *out);
    bool optionalInteger(const QJsonObject &o, const QString &key, int min, int max, std::optional<int> *out);
    bool text(const QJsonObject &o, const QString &key, QString *out);
    bool optionalText(const QJsonObject &o, const QString &key, std::optional<QString> *out);
    // An amount written as text ("12.5000").
    bool amount(const QJsonObject &o, const QString &key, Amount *out);
    // A constant written by its name, one of `first`..`last`.
    bool constant(const QJsonValue &v, const QString &key, Libfptr first, Libfptr last, Libfptr *out);
    bool constant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last, Libfptr *out);
    bool optionalConstant(const QJsonObject &o, const QString &key, Libfptr first, Libfptr last,
                          std::optional<Libfptr> *out);
    // A time in ISO form with milliseconds; an empty text is an invalid time where `allowEmpty`.
    bool time(const QJsonObject &o, const QString &key, QDateTime *out, bool allowEmpty = false);
};

} // namespace zarvel::fiscal
