#include "fiscal/markingtable.h"

#include "fiscal/fiscaldriver.h"
#include "fiscal/jsonfieldreader.h"
#include "fiscal/libfptrconstants.h"

#include <QJsonArray>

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
// or the short check code (AI 93); Invalid for a group that cannot be one.
CodeForm gs1Form(const QStringList &groups)
{
    bool key = false, check = false, crypto = false;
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
            crypto = true;
    }
    if (key && check)
        return CodeForm::Gs1Signed;
    return crypto ? CodeForm::Gs1Crypto : CodeForm::Gs1;
}

constexpr int kMaxDenominator = 65535;

} // namespace

const QList<CodeFormInfo> &codeForms()
{
    static const QList<CodeFormInfo> forms = {
        {CodeForm::Gs1Signed, "LIBFPTR_MCT12_88_CHECK, LIBFPTR_MCT12_44_CHECK", true,
         "GS1 с ключом проверки (91) и кодом проверки (92)"},
        {CodeForm::Gs1Crypto, "LIBFPTR_MCT12_4_NO_CHECK", false, "GS1 с коротким кодом проверки (93)"},
        {CodeForm::Gs1, "LIBFPTR_MCT12_44_NO_CHECK", false, "GS1 без кода проверки"},
        {CodeForm::Short, "LIBFPTR_MCT12_SHORT", false, "короткий код пачки табака"},
        {CodeForm::Invalid, "LIBFPTR_MCT12_UNKNOWN", false, "не код маркировки"},
    };
    return forms;
}

const CodeFormInfo &codeFormInfo(CodeForm form)
{
    for (const CodeFormInfo &info : codeForms()) {
        if (info.form == form)
            return info;
    }
    return codeForms().constLast();
}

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

bool validFraction(const QString &fraction)
{
    const QStringList parts = fraction.split(QLatin1Char('/'));
    if (parts.size() != 2 || !digits(parts.at(0)) || !digits(parts.at(1)) || parts.at(0).size() > 5 ||
        parts.at(1).size() > 5)
        return false;
    const int numerator = parts.at(0).toInt();
    const int denominator = parts.at(1).toInt();
    return numerator > 0 && numerator < denominator && denominator <= kMaxDenominator;
}

MarkingCheck MarkingCheck::of(const QString &code, int status, CodeForm form, const EmulatorFaults &faults,
                              const QDateTime &now)
{
    MarkingCheck check;
    check.code = code;
    check.status = status;
    check.readyAt = now.addSecs(faults.markingSlowSeconds);
    // The fiscal storage checks the verification part of a GS1 code; the other forms it cannot.
    if (codeFormInfo(form).storageChecks)
        check.fnResult = kMarkingCheckedByFn | kMarkingFnPositive;
    else if (form == CodeForm::Gs1)
        check.offlineError = MARKING_OFFLINE_NO_KEYS;
    else if (form == CodeForm::Short)
        check.offlineError = MARKING_OFFLINE_NO_GS1;
    else
        check.offlineError = MARKING_OFFLINE_OTHER;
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

namespace {

QJsonObject checkToJson(const MarkingCheck &c)
{
    return QJsonObject{{QStringLiteral("code"), c.code},
                       {QStringLiteral("status"), c.status},
                       {QStringLiteral("ready_at"), c.readyAt.toString(Qt::ISODateWithMs)},
                       {QStringLiteral("result"), c.result},
                       {QStringLiteral("fn_result"), c.fnResult},
                       {QStringLiteral("offline_error"), c.offlineError},
                       {QStringLiteral("online_error"), c.onlineError},
                       {QStringLiteral("online_text"), c.onlineText}};
}

bool readCheck(JsonFieldReader &r, const QJsonObject &o, MarkingCheck *c)
{
    return r.text(o, QStringLiteral("code"), &c->code) &&
           r.integer(o, QStringLiteral("status"), 0, 255, &c->status) &&
           r.time(o, QStringLiteral("ready_at"), &c->readyAt) &&
           r.integer(o, QStringLiteral("result"), 0, 255, &c->result) &&
           r.integer(o, QStringLiteral("fn_result"), 0, 255, &c->fnResult) &&
           r.integer(o, QStringLiteral("offline_error"), 0, 255, &c->offlineError) &&
           r.integer(o, QStringLiteral("online_error"), 0, 100000, &c->onlineError) &&
           r.text(o, QStringLiteral("online_text"), &c->onlineText);
}

} // namespace

QJsonObject MarkingTable::toJson() const
{
    QJsonArray accepted;
    for (const AcceptedCode &a : m_accepted)
        accepted.append(QJsonObject{{QStringLiteral("code"), a.code},
                                    {QStringLiteral("status"), a.status},
                                    {QStringLiteral("result"), a.result}});
    return QJsonObject{{QStringLiteral("check"), m_check ? QJsonValue(checkToJson(*m_check))
                                                         : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("accepted"), accepted}};
}

bool MarkingTable::fromJson(JsonFieldReader &r, const QJsonObject &o, MarkingTable *out)
{
    MarkingTable t;
    const QJsonValue check = o.value(QStringLiteral("check"));
    if (!check.isNull() && !check.isUndefined()) {
        QJsonObject co;
        MarkingCheck c;
        if (!r.object(check, QStringLiteral("check"), &co) || !readCheck(r, co, &c))
            return false;
        t.m_check = c;
    }
    QJsonArray accepted;
    if (!r.array(o, QStringLiteral("accepted"), &accepted))
        return false;
    if (accepted.size() > kCapacity)
        return r.fail(QStringLiteral("accepted"), QStringLiteral("больше кодов, чем вмещает таблица"));
    for (const QJsonValue &v : accepted) {
        QJsonObject ao;
        AcceptedCode a;
        if (!r.object(v, QStringLiteral("accepted"), &ao) || !r.text(ao, QStringLiteral("code"), &a.code) ||
            !r.integer(ao, QStringLiteral("status"), 0, 255, &a.status) ||
            !r.integer(ao, QStringLiteral("result"), 0, 255, &a.result))
            return false;
        t.m_accepted.append(a);
    }
    *out = std::move(t);
    return true;
}

} // namespace zarvel::fiscal
