// The register emulator's marking codes: a code converted to tag 1162 (FFD 1.05), and under FFD 1.2
// a code checked before its sale, accepted into the table a position takes it from (MarkingTable).

#include "fiscal/registeremulator.h"

#include "core/clock.h"

#include <QScopeGuard>

namespace zarvel::fiscal {

namespace {

constexpr qsizetype kMaxTag1162Bytes = 32;

// A GS1 code as tag 1162: an optional leading group separator, "01" and the 14-digit GTIN, "21" and
// the serial up to the next group separator become the type code 0x444D, the GTIN as six bytes
// (big-endian), then the serial. Empty for a code of another form.
QByteArray tag1162Of(QByteArray code)
{
    const char gs = '\x1d';
    if (code.startsWith(gs))
        code.remove(0, 1);
    if (code.size() < 18 || !code.startsWith("01") || code.mid(16, 2) != "21")
        return {};
    quint64 gtin = 0;
    for (int i = 2; i < 16; ++i) {
        const char c = code.at(i);
        if (c < '0' || c > '9')
            return {};
        gtin = gtin * 10 + quint64(c - '0');
    }
    QByteArray serial = code.mid(18);
    const qsizetype end = serial.indexOf(gs);
    if (end >= 0)
        serial.truncate(end);
    if (serial.isEmpty())
        return {};
    QByteArray tag("\x44\x4d", 2);
    for (int shift = 40; shift >= 0; shift -= 8)
        tag.append(char((gtin >> shift) & 0xff));
    tag.append(serial);
    return tag;
}

} // namespace

int RegisterEmulator::parseMarkingCode()
{
    // Only the marking parameters are used up: the position being composed keeps the others.
    Command command(*this, "parseMarkingCode", false);
    const auto consume = qScopeGuard([this] {
        m_params.clearInput(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
        m_params.clearInput(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE);
    });
    if (int r = needConnection())
        return r;
    const ParamValue *v = m_params.input(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
    if (!v)
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
    QByteArray code;
    if (const QByteArray *b = v->get<QByteArray>())
        code = *b;
    else if (const QString *s = v->get<QString>())
        code = s->toUtf8();
    else
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE,
                                    QStringLiteral("ожидался массив байтов"));
    const QByteArray tag = tag1162Of(code);
    if (tag.isEmpty())
        return refuse(BadMarkingCode, QStringLiteral("Неверный формат кода маркировки"));
    if (tag.size() > kMaxTag1162Bytes)
        return refuse(TooLong, QStringLiteral("Тег 1162 длиннее 32 байт"));
    m_params.answer(1162, ParamValue(tag));
    return succeed();
}

int RegisterEmulator::markedPosition(EmulatedPosition &p, qsizetype *accepted)
{
    *accepted = -1;
    if (m_state.ffdVersion < LIBFPTR_FFD_1_2) {
        p.markingCode.reset(); // FFD 1.05 sells marked goods by tag 1162 alone
        return 0;
    }
    // Under FFD 1.2 a marked good is sold with its checked code, never with tag 1162.
    if (p.tag1162 && p.markingCode)
        return refuse(MarkingCodeAnd1162,
                      QStringLiteral("Запрещена одновременная передача КМ и реквизита 1162"));
    if (p.tag1162)
        return refuse(Tag1162AtFfd12,
                      QStringLiteral("Ошибка программирования реквизита (тег 1162 при ФФД 1.2)"));
    if (!p.markingCode)
        return 0;
    if (int r = readMarkedPosition(p))
        return r;
    *accepted = m_state.marking.find(*p.markingCode, *p.markingStatus);
    if (*accepted < 0)
        return refuse(MarkingCodeNotChecked, QStringLiteral("Данный КМ отсутствует в таблице"));
    // The position carries the result the register answered for its code, nothing else.
    const int answered = m_state.marking.accepted().at(*accepted).result;
    if (*p.markingResult != answered)
        return m_params.refuseParam(
            Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT,
            QStringLiteral("результат проверки КМ %1 не совпадает с ответом ККМ %2").arg(*p.markingResult).arg(answered));
    return 0;
}

int RegisterEmulator::readMarkedPosition(EmulatedPosition &p)
{
    std::optional<int> mode;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, 0, 255, &p.markingStatus))
        return r;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0, 0, &mode))
        return r;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, 0, 255,
                                 &p.markingResult))
        return r;
    if (!p.markingStatus)
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS);
    if (!p.markingResult)
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT);
    return readMarkedQuantity(*p.markingStatus, &p.measurementUnit, &p.markingFraction);
}

// ---- the check of a code under FFD 1.2 ---------------------------------------------------------

int RegisterEmulator::beginMarkingCodeValidation()
{
    Command command(*this, "beginMarkingCodeValidation");
    // Whether the marking system answers, and how fast, is read anew for every check.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_state.ffdVersion < LIBFPTR_FFD_1_2)
        return refuse(WrongFfdVersion,
                      QStringLiteral("Операция не разрешена в данной версии ФФД (ККМ работает по ФФД 1.05)"));
    if (m_state.marking.check())
        return refuse(MarkingCheckRunning, QStringLiteral("Процедура проверки КМ уже запущена"));
    QString code;
    int status = 0;
    if (int r = readCheckedCode(&code, &status))
        return r;
    const CodeForm form = codeForm(code);
    if (form == CodeForm::Invalid)
        return refuse(BadMarkingCode, QStringLiteral("Некорректный код маркировки"));
    EmulatorState next = m_state;
    next.marking.begin(MarkingCheck::of(code, status, form, m_faults, m_clock.now()));
    return commit(std::move(next));
}

int RegisterEmulator::readCheckedCode(QString *code, int *status)
{
    std::optional<Libfptr> type;
    if (int r = m_params.constant(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO,
                                  Libfptr::LIBFPTR_MCT12_AUTO, true, &type))
        return r;
    std::optional<QString> text;
    if (int r = m_params.codeText(Libfptr::LIBFPTR_PARAM_MARKING_CODE, true, &text))
        return r;
    *code = *text;
    std::optional<int> planned, mode, unit;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, 0, 1000, &planned))
        return r;
    if (!planned)
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS);
    if (!knownMarkingStatus(*planned))
        return refuse(BadMarkingStatus, QStringLiteral("Некорректное значение статуса КМ"));
    *status = *planned;
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0, 0, &mode))
        return r;
    // Every code is checked with the quantity and unit it is sold in.
    std::optional<Amount> quantity;
    if (int r = m_params.amount(Libfptr::LIBFPTR_PARAM_QUANTITY, true, &quantity))
        return r;
    if (quantity->units() <= 0)
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_QUANTITY,
                                    QStringLiteral("количество должно быть больше нуля"));
    std::optional<QString> fraction;
    return readMarkedQuantity(*planned, &unit, &fraction);
}

// The unit is required and known; a weighed good does not go in pieces. A part of a package is
// only of a good sold in pieces.
int RegisterEmulator::readMarkedQuantity(int status, std::optional<int> *unit, std::optional<QString> *fraction)
{
    if (int r = m_params.integer(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, 0, 255, unit))
        return r;
    if (int r = m_params.text(Libfptr::LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY, false, fraction))
        return r;
    if (!*unit)
        return m_params.refuseMissing(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT);
    if (!knownMeasurementUnit(**unit))
        return refuse(BadMeasurementUnit, QStringLiteral("Некорректное значение единиц измерения"));
    const bool weighed = weighedMarkingStatus(status);
    if (weighed && **unit == LIBFPTR_IU_PIECE)
        return refuse(BadMeasurementUnit, QStringLiteral("Некорректное значение единиц измерения (весовой товар в штуках)"));
    if (*fraction && (weighed || **unit != LIBFPTR_IU_PIECE || !validFraction(**fraction)))
        return m_params.refuseParam(Libfptr::LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY,
                                    QStringLiteral("дробное количество «%1» (ожидалось N/D, N < D, штучный товар)")
                                        .arg(**fraction));
    return 0;
}

int RegisterEmulator::getMarkingCodeValidationStatus()
{
    Command command(*this, "getMarkingCodeValidationStatus");
    if (int r = needConnection())
        return r;
    const std::optional<MarkingCheck> &check = m_state.marking.check();
    if (!check)
        return refuse(MarkingState, QStringLiteral("Неверное состояние: проверка КМ не запущена"));
    const bool ready = m_state.marking.answered(m_clock.now());
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY, ParamValue(ready));
    if (!ready)
        return succeed();
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, ParamValue(check->result));
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_RESULT, ParamValue(check->fnResult));
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR,
                    ParamValue(check->offlineError));
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR,
                    ParamValue(check->onlineError));
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION,
                    ParamValue(check->onlineText));
    return succeed();
}

int RegisterEmulator::acceptMarkingCode()
{
    Command command(*this, "acceptMarkingCode");
    if (int r = needConnection())
        return r;
    if (!m_state.marking.answered(m_clock.now()))
        return refuse(MarkingState, QStringLiteral("Неверное состояние: нет проверенного КМ"));
    if (m_state.marking.full())
        return refuse(MarkingTableFull, QStringLiteral("Переполнена таблица хранения КМ"));
    EmulatorState next = m_state;
    next.marking.accept();
    return commit(std::move(next));
}

int RegisterEmulator::declineMarkingCode()
{
    Command command(*this, "declineMarkingCode");
    if (int r = needConnection())
        return r;
    if (!m_state.marking.check())
        return refuse(MarkingState, QStringLiteral("Неверное состояние: нет проверенного КМ"));
    EmulatorState next = m_state;
    next.marking.dropCheck();
    return commit(std::move(next));
}

int RegisterEmulator::cancelMarkingCodeValidation()
{
    Command command(*this, "cancelMarkingCodeValidation");
    if (int r = needConnection())
        return r;
    if (!m_state.marking.check())
        return succeed();
    EmulatorState next = m_state;
    next.marking.dropCheck();
    return commit(std::move(next));
}

int RegisterEmulator::checkMarkingCodeValidationsReady()
{
    Command command(*this, "checkMarkingCodeValidationsReady");
    if (int r = needConnection())
        return r;
    m_params.answer(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY,
                    ParamValue(m_state.marking.allAnswered(m_clock.now())));
    return succeed();
}

int RegisterEmulator::clearMarkingCodeValidationResult()
{
    Command command(*this, "clearMarkingCodeValidationResult");
    if (int r = needConnection())
        return r;
    if (m_state.marking.accepted().isEmpty())
        return succeed();
    EmulatorState next = m_state;
    next.marking.clear();
    return commit(std::move(next));
}

} // namespace zarvel::fiscal
