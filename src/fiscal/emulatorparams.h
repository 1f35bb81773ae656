#pragma once

#include "fiscal/emulatoranswer.h"
#include "fiscal/fiscaldriver.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <map>
#include <optional>

namespace zarvel::fiscal {

// The register emulator's parameters, as the driver keeps them: the input parameters set with
// setParam until a command uses them up, and the result parameters of the last command, read with
// the getParam… calls. A value a command cannot take is refused through the emulator's answer
// (an amount as an invalid sum, a quantity as an invalid quantity, anything else as an invalid
// parameter), and the reading functions below return that refusal's code, 0 when the value is
// fine.
class EmulatorParams {
public:
    explicit EmulatorParams(EmulatorAnswer &answer) : m_answer(answer) {}

    // ---- input parameters
    // Keeps `value` for the next command; an id that is neither a constant nor a fiscal tag is
    // refused.
    int set(ParamId id, const ParamValue &value);
    const ParamValue *input(ParamId id) const;
    void clearInput() { m_in.clear(); }
    void clearInput(ParamId id) { m_in.erase(id.raw()); }

    // Each gives the parameter's value in `*out`, nothing when it is not set and not `required`.
    int text(ParamId id, bool required, std::optional<QString> *out);
    // A date and time.
    int dateTime(ParamId id, bool required, std::optional<QDateTime> *out);
    // Text, or bytes taken as Latin-1 (a marking code as the scanner gives it).
    int codeText(ParamId id, bool required, std::optional<QString> *out);
    // An amount, or a whole number of roubles; at most a billion roubles either way.
    int amount(ParamId id, bool required, std::optional<Amount> *out);
    // A whole number in min..max; never required.
    int integer(ParamId id, int min, int max, std::optional<int> *out);
    // A constant in first..last.
    int constant(ParamId id, Libfptr first, Libfptr last, bool required, std::optional<Libfptr> *out);
    // Yes or no; false when not set.
    int flag(ParamId id, bool *out);
    // A byte array; never required.
    int bytes(ParamId id, std::optional<QByteArray> *out);

    int refuseParam(ParamId id, const QString &why);
    int refuseMissing(ParamId id);

    // ---- result parameters
    void clearResults();
    void answer(ParamId id, const ParamValue &value) { m_out.insert_or_assign(id.raw(), value); }
    void answerTime(ParamId id, const QDateTime &time) { m_outTimes.insert_or_assign(id.raw(), time); }
    // The last command's result as the driver's getters give it: 0, false, empty or an invalid
    // time when it gave none. A constant reads as int of the constant, yes/no as 1/0.
    int resultInt(ParamId id) const;
    bool resultBool(ParamId id) const;
    QString resultString(ParamId id) const;
    QByteArray resultByteArray(ParamId id) const;
    Amount resultAmount(ParamId id) const;
    QDateTime resultDateTime(ParamId id) const;

    // The largest amount the register takes: a billion roubles.
    static constexpr qint64 kMaxAmountUnits = Q_INT64_C(1000000000) * Amount::kScale;

private:
    const ParamValue *result(ParamId id) const;

    EmulatorAnswer &m_answer;
    std::map<int, ParamValue> m_in;
    std::map<int, ParamValue> m_out;
    std::map<int, QDateTime> m_outTimes;
};

// A parameter's name for messages: the constant's name, or "тег N" for a fiscal tag.
QString paramName(ParamId id);

} // namespace zarvel::fiscal
