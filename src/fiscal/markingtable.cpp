#include "fiscal/markingtable.h"

#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"

#include <algorithm>

namespace zarvel::fiscal {

namespace {

constexpr QChar kGroupSeparator = QChar(0x1d);

bool digits(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool printableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

// The groups after a GS1 code's serial: whether they hold the key (AI 91) and the check (AI 92),
// or both (AI 93); Invalid for a group that cannot be one.
CodeForm gs1Form(const QStringList &groups)
{
    bool key = false, check = false;
    for (qsizetype i = 1; i < groups.size(); ++i) {
        const QString &g = groups.at(i);
        if (g.isEmpty())
            continue; // a separator the scanner sent twice, or at the end
        if (!printableAscii(g) || g.size() < 3)
            return CodeForm::Invalid;
        if (g.startsWith(QLatin1String("91")))
            key = true;
        else if (g.startsWith(QLatin1String("92")))
            check = true;
        else if (g.startsWith(QLatin1String("93")))
            key = check = true;
    }
    return key && check ? CodeForm::Gs1Signed : CodeForm::Gs1;
}

} // namespace

CodeForm codeForm(const QString &scanned)
{
    QString code = scanned;
    if (code.startsWith(kGroupSeparator))
        code.remove(0, 1);
    if (code.startsWith(QLatin1String("01")) && code.size() >= 19 && digits(QStringView(code).mid(2, 14)) &&
        code.mid(16, 2) == QLatin1String("21")) {
        const QStringList groups = code.mid(18).split(kGroupSeparator);
        const QString &serial = groups.first();
        if (serial.isEmpty() || serial.size() > 20 || !printableAscii(serial))
            return CodeForm::Invalid;
        return gs1Form(groups);
    }
    if (!code.contains(kGroupSeparator) && code.size() >= 21 && code.size() <= 41 &&
        digits(QStringView(code).left(14)) && printableAscii(code))
        return CodeForm::Short;
    return CodeForm::Invalid;
}

bool knownMeasurementUnit(int unit)
{
    static const QList<int> units = {0, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 255};
    return units.contains(unit);
}

bool knownMarkingStatus(int status)
{
    static const QList<int> statuses = {LIBFPTR_MES_PIECE_SOLD, LIBFPTR_MES_DRY_FOR_SALE,
                                        LIBFPTR_MES_PIECE_RETURN, LIBFPTR_MES_DRY_RETURN,
                                        LIBFPTR_MES_UNCHANGED};
    return statuses.contains(status);
}

bool weighedMarkingStatus(int status)
{
    return status == LIBFPTR_MES_DRY_FOR_SALE || status == LIBFPTR_MES_DRY_RETURN;
}

MarkingCheck MarkingCheck::of(const QString &code, int status, CodeForm form, const EmulatorFaults &faults,
                              const QDateTime &now)
{
    MarkingCheck check;
    check.code = code;
    check.status = status;
    check.readyAt = now.addSecs(faults.markingSlowSeconds);
    // The fiscal storage checks the verification part of a GS1 code; the other forms it cannot.
    if (form == CodeForm::Gs1Signed)
        check.fnResult = kMarkingCheckedByFn | kMarkingFnPositive;
    else
        check.offlineError = form == CodeForm::Gs1 ? MARKING_OFFLINE_NO_KEYS : MARKING_OFFLINE_NO_GS1;
    int online = 0;
    if (faults.markingOffline) {
        check.onlineError = libfptr::ERROR_MARKING_SERVER_CONNECTION;
        check.onlineText = QStringLiteral("Ошибка соединения с сервером");
    } else if (faults.rejects(code)) {
        online = kMarkingStatusReceived;
        check.onlineText = QStringLiteral(
            "Код маркировки отклонен системой маркировки: статус не соответствует планируемому");
    } else {
        online = kMarkingStatusReceived | kMarkingStatusPositive;
    }
    check.result = check.fnResult | online;
    return check;
}

void MarkingTable::accept()
{
    m_accepted.append({m_check->code, m_check->status, m_check->result});
    m_check.reset();
}

qsizetype MarkingTable::find(const QString &code, int status) const
{
    for (qsizetype i = 0; i < m_accepted.size(); ++i) {
        if (m_accepted.at(i).code == code && m_accepted.at(i).status == status)
            return i;
    }
    return -1;
}

} // namespace zarvel::fiscal
