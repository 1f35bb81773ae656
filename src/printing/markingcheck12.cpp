#include "printing/markingcheck12.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/markingtable.h"
#include "printing/printingcontext.h"
#include "printing/printlog.h"
#include "printing/registeramounts.h"
#include "receipt/marking.h"
#include "receipt/markmeasure.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <QStringList>

namespace zarvel::printing {

using fiscal::Libfptr;
using receipt::Money;

namespace {

// The pause between two questions about a marking check (the vendor's own scripts wait as long).
constexpr int kMarkingPollMs = 300;
constexpr int kDefaultMarkingTimeoutMs = 60000;

// Why a check could not be made, from its answers.
QString uncheckedReason(int offlineError, int onlineError, const QString &onlineText)
{
    QStringList parts;
    if (onlineError != 0)
        parts << (onlineText.isEmpty() ? QStringLiteral("ошибка %1").arg(onlineError)
                                       : onlineText + QStringLiteral(" (ошибка %1)").arg(onlineError));
    else if (!onlineText.isEmpty())
        parts << onlineText;
    switch (offlineError) {
    case fiscal::MARKING_OFFLINE_CHECKED:
        break;
    case fiscal::MARKING_OFFLINE_TYPE_INCORRECT:
        parts << QStringLiteral("ФН не проверил код: неверный тип кода");
        break;
    case fiscal::MARKING_OFFLINE_NO_KEYS:
        parts << QStringLiteral("ФН не проверил код: нет ключей проверки");
        break;
    case fiscal::MARKING_OFFLINE_NO_GS1:
        parts << QStringLiteral("ФН не проверил код: код не в формате GS1");
        break;
    default:
        parts << QStringLiteral("ФН не проверил код");
        break;
    }
    if (parts.isEmpty())
        parts << QStringLiteral("нет ответа системы маркировки");
    return parts.join(QStringLiteral("; "));
}

// The marking system could not be reached: the sale may go through later.
bool markingUnreachable(int code)
{
    return code == fiscal::libfptr::ERROR_MARKING_SERVER_CONNECTION ||
           code == fiscal::libfptr::ERROR_MARKING_BLOCKED ||
           code == fiscal::libfptr::ERROR_MARKING_EXCHANGE ||
           code == fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT;
}

// The check's result (tag 2106) as the log tells it.
QString resultText(int result)
{
    const QString fn = !(result & fiscal::kMarkingCheckedByFn) ? QStringLiteral("ФН не проверил")
                       : (result & fiscal::kMarkingFnPositive) ? QStringLiteral("ФН: проверен")
                                                               : QStringLiteral("ФН: не прошел проверку");
    const QString online = !(result & fiscal::kMarkingStatusReceived) ? QStringLiteral("нет ответа системы маркировки")
                           : (result & fiscal::kMarkingStatusPositive)
                               ? QStringLiteral("система маркировки подтвердила статус")
                               : QStringLiteral("система маркировки не подтвердила статус");
    return fn + QStringLiteral(", ") + online;
}

} // namespace

bool isMarkedRow(const receipt::ReceiptTable &grid, int row)
{
    return !grid.cell(row, receipt::ColName).trimmed().isEmpty() &&
           !grid.cell(row, receipt::ColMark).trimmed().isEmpty();
}

QString markText(const QString &code)
{
    QString out;
    for (const QChar c : code) {
        if (c.unicode() == 0x1d)
            out += QStringLiteral("<GS>");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QLatin1Char('?');
        else
            out += c;
    }
    return out;
}

MarkingCheck::MarkingCheck(const PrintingContext &ctx, const PrintLog &log, fiscal::FiscalDriver &driver,
                           const receipt::ReceiptForm &form, const receipt::ReceiptTable &grid)
    : m_ctx(ctx), m_log(log), m_d(driver), m_form(form), m_grid(grid)
{
}

const CheckedCode *MarkingCheck::checked(int row) const
{
    const auto it = m_checked.constFind(row);
    return it == m_checked.constEnd() ? nullptr : &*it;
}

int MarkingCheck::timeLimitMs() const
{
    const int perCode = m_ctx.markingTimeoutMs ? qMax(0, m_ctx.markingTimeoutMs()) : kDefaultMarkingTimeoutMs;
    if (m_budgetMs < 0)
        return perCode;
    return int(qBound(qint64(0), m_budgetMs - m_spentMs, qint64(perCode)));
}

// The sale's deadline, not the per-code limit, ends a wait of `limitMs`.
bool MarkingCheck::deadlineCut(int limitMs) const
{
    const int perCode = m_ctx.markingTimeoutMs ? qMax(0, m_ctx.markingTimeoutMs()) : kDefaultMarkingTimeoutMs;
    return limitMs < perCode;
}

void MarkingCheck::pause(int ms)
{
    if (m_ctx.pause)
        m_ctx.pause(ms);
    m_spentMs += ms;
}

std::optional<PrintResult> MarkingCheck::checkAll(std::optional<Libfptr> receiptType)
{
    // Goods leave the shop with a sale (and a return of a purchase), come back with a return.
    m_leaving = receiptType == Libfptr::LIBFPTR_RT_SELL || receiptType == Libfptr::LIBFPTR_RT_BUY_RETURN;
    m_separator = m_form.E_delimitter().trimmed();
    m_budgetMs = m_ctx.checkLimitMs ? qMax(0, m_ctx.checkLimitMs()) : -1;
    m_spentMs = 0;
    bool first = true;
    for (int i = 1; i < m_grid.RowCount(); ++i) {
        if (!isMarkedRow(m_grid, i))
            continue;
        if (first) {
            first = false;
            if (std::optional<PrintResult> stop = reset())
                return stop;
        }
        if (std::optional<PrintResult> stop = checkRow(i))
            return stop;
    }
    return std::nullopt;
}

// Before the first code: a check left running and codes left accepted by an earlier run (the
// program stopped, the link was lost) are dropped, as the vendor's sequence begins. A refusal
// here is only logged: the check that follows tells whether the register can go on.
std::optional<PrintResult> MarkingCheck::reset()
{
    m_log.line(QStringLiteral("Чек.Сбрасываем прежнюю проверку кодов маркировки в ККМ"));
    if (const int cancelled = m_d.cancelMarkingCodeValidation(); cancelled != 0)
        m_log.line(QStringLiteral("Чек.Прежняя проверка не отменена (ошибка %1): %2")
                       .arg(-cancelled)
                       .arg(m_d.errorDescription()));
    if (const int cleared = m_d.clearMarkingCodeValidationResult(); cleared != 0)
        m_log.line(QStringLiteral("Чек.Таблица проверенных кодов не очищена (ошибка %1): %2")
                       .arg(-cleared)
                       .arg(m_d.errorDescription()));
    return std::nullopt;
}

std::optional<PrintResult> MarkingCheck::checkRow(int row)
{
    const QString code = codeOf(row);
    if (code.isEmpty())
        return stopped(row, m_grid.cell(row, receipt::ColMark).trimmed(),
                       QStringLiteral("код не прочитан из ячейки маркировки"), 0);
    CheckedCode c;
    c.code = code;
    Money quantity;
    if (std::optional<PrintResult> stop = plan(row, c, &quantity))
        return stop;
    m_log.line(QStringLiteral("Чек.Проверяем код маркировки строки %1 - %2, статус %3, количество %4, единица %5%6")
                   .arg(row)
                   .arg(markText(code))
                   .arg(c.status)
                   .arg(m_form.moneyText(quantity))
                   .arg(c.unit)
                   .arg(c.fraction.isEmpty() ? QString() : QStringLiteral(", доля упаковки ") + c.fraction));
    if (std::optional<PrintResult> stop = askRegister(row, c, quantity))
        return stop;
    if (std::optional<PrintResult> stop = judge(row, c))
        return stop;
    if (const int taken = m_d.acceptMarkingCode(); taken != 0)
        return stopped(row, code, m_d.errorDescription(), -taken);
    m_checked.insert(row, c);
    return std::nullopt;
}

// What the row says of its quantity: pieces, a weighed good (kilograms), or a part of a package.
// A fractional quantity the row does not explain is refused, never guessed.
std::optional<PrintResult> MarkingCheck::plan(int row, CheckedCode &c, Money *quantity)
{
    *quantity = m_form.MyStrtocurr(m_separator, m_grid.cell(row, receipt::ColQuantity));
    const QString written = m_grid.markMeasure(row);
    const std::optional<receipt::MarkMeasure> measure = receipt::parseMarkMeasure(written);
    if (!measure)
        return stopped(row, c.code, QStringLiteral("неверное количество маркированного товара «%1»").arg(written), 0);
    const bool weighed = measure->kind == receipt::MarkMeasure::Weighed;
    c.unit = weighed ? fiscal::LIBFPTR_IU_KILOGRAM : fiscal::LIBFPTR_IU_PIECE;
    if (measure->kind == receipt::MarkMeasure::Piece && quantity->raw() % Money::Scale != 0)
        return stopped(row, c.code,
                       QStringLiteral("дробное количество %1: укажите «кг» для весового товара или долю упаковки "
                                      "вида «1/2»")
                           .arg(m_form.moneyText(*quantity)),
                       0);
    if (measure->kind == receipt::MarkMeasure::Part) {
        if (quantity->raw() != measure->partQuantity().raw())
            return stopped(row, c.code,
                           QStringLiteral("количество %1 не равно доле упаковки %2")
                               .arg(m_form.moneyText(*quantity), measure->text()),
                           0);
        c.fraction = measure->text();
    }
    c.status = m_leaving ? (weighed ? fiscal::LIBFPTR_MES_DRY_FOR_SALE : fiscal::LIBFPTR_MES_PIECE_SOLD)
                         : (weighed ? fiscal::LIBFPTR_MES_DRY_RETURN : fiscal::LIBFPTR_MES_PIECE_RETURN);
    return std::nullopt;
}

// Starts the check of one code and polls for its answer, with a pause between the questions, for
// at most the time limit.
std::optional<PrintResult> MarkingCheck::askRegister(int row, const CheckedCode &c, const Money &quantity)
{
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, c.code);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, c.status);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_WAIT_FOR_VALIDATION_RESULT, true);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, toAmount(quantity));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, c.unit);
    if (!c.fraction.isEmpty())
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY, c.fraction);
    m_begun = true;
    if (const int begun = m_d.beginMarkingCodeValidation(); begun != 0) {
        const QString why = m_d.errorDescription();
        m_d.cancelMarkingCodeValidation();
        return stopped(row, c.code, why, -begun);
    }
    const int limitMs = timeLimitMs();
    int waitedMs = 0;
    for (;;) {
        if (const int asked = m_d.getMarkingCodeValidationStatus(); asked != 0) {
            const QString why = m_d.errorDescription();
            m_d.cancelMarkingCodeValidation();
            return stopped(row, c.code, why, -asked);
        }
        if (m_d.getParamBool(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY))
            return std::nullopt;
        if (waitedMs >= limitMs) {
            m_d.cancelMarkingCodeValidation();
            return timedOut(row, c.code, limitMs);
        }
        const int ms = qMin(kMarkingPollMs, limitMs - waitedMs);
        pause(ms);
        waitedMs += ms;
    }
}

PrintResult MarkingCheck::timedOut(int row, const QString &code, int limitMs)
{
    const int seconds = (limitMs + 999) / 1000;
    const QString why =
        deadlineCut(limitMs)
            ? QStringLiteral("Истёк таймаут проверки КМ: время ожидания печати истекло (%1 с)").arg(seconds)
            : QStringLiteral("Истёк таймаут проверки КМ: нет ответа за %1 с").arg(seconds);
    return stopped(row, code, why, fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT);
}

// The check's answer: rejected by either check (never sold); confirmed by the marking system,
// the storage's check passed or not made (sold); not answered by the marking system (sold only
// when allowed, else the sale waits for it).
std::optional<PrintResult> MarkingCheck::judge(int row, CheckedCode &c)
{
    c.result = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT);
    const int offlineError = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR);
    const int onlineError = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR);
    const QString onlineText =
        m_d.getParamString(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION);
    m_log.line(QStringLiteral("Чек.Результат проверки кода маркировки строки %1 - %2: %3 (ошибка ФН %4, ошибка "
                              "системы маркировки %5)")
                   .arg(row)
                   .arg(c.result)
                   .arg(resultText(c.result))
                   .arg(offlineError)
                   .arg(onlineError));
    const bool fnChecked = c.result & fiscal::kMarkingCheckedByFn;
    const bool fnNegative = fnChecked && !(c.result & fiscal::kMarkingFnPositive);
    const bool statusReceived = c.result & fiscal::kMarkingStatusReceived;
    const bool statusNegative = statusReceived && !(c.result & fiscal::kMarkingStatusPositive);
    if (fnNegative || statusNegative) {
        // Rejected: never sold.
        const QString why = !onlineText.isEmpty() ? onlineText
                            : fnNegative ? QStringLiteral("код не прошел проверку ФН")
                                         : QStringLiteral("статус кода не подтвержден системой маркировки");
        m_d.declineMarkingCode();
        return stopped(row, c.code, QStringLiteral("код отклонен: ") + why, 0);
    }
    if (statusReceived) {
        if (!fnChecked)
            m_log.line(QStringLiteral("Чек.Код маркировки строки %1 проверен системой маркировки; ФН его не "
                                      "проверяет (%2)")
                           .arg(row)
                           .arg(QString::fromUtf8(fiscal::codeFormInfo(fiscal::codeForm(c.code)).what)));
        return std::nullopt;
    }
    const QString why = uncheckedReason(offlineError, onlineError, onlineText);
    const bool allowed = m_ctx.markingAllowOffline && m_ctx.markingAllowOffline();
    if (allowed && sellUnchecked(row, c.code, why))
        return std::nullopt;
    m_d.declineMarkingCode();
    // The marking system did not answer: the sale waits for it.
    const int waitCode =
        markingUnreachable(onlineError) ? onlineError : int(fiscal::libfptr::ERROR_MARKING_SERVER_CONNECTION);
    return stopped(row, c.code,
                   QStringLiteral("код не проверен: ") + why +
                       (allowed ? QString() : QStringLiteral("; продажа без проверки не разрешена")),
                   waitCode);
}

// A code that could not be checked, where selling without the check is allowed: sold with nobody
// at the screen, else as the cashier decides. The decision is logged.
bool MarkingCheck::sellUnchecked(int row, const QString &code, const QString &why)
{
    const bool automatic = m_log.automatic();
    const bool accepted =
        automatic ||
        m_ctx.dialogs.askYesNo(QStringLiteral("Код маркировки не проверен"),
                               QStringLiteral("Строка %1, код маркировки %2 не проверен ККМ (%3).\nПродать "
                                              "товар без проверки?")
                                   .arg(row)
                                   .arg(quoted(markText(code)), why));
    m_ctx.protocols.writelogAlways(
        QStringLiteral("Строка %1, код маркировки %2 не проверен (%3): %4")
            .arg(row)
            .arg(quoted(markText(code)), why,
                 accepted ? (m_log.automatic() ? QStringLiteral("продаем без проверки (allow_offline=1)")
                                               : QStringLiteral("кассир продает без проверки"))
                          : QStringLiteral("кассир отказался продавать без проверки")));
    return accepted;
}

// The code of a marked row as scanned. A row without it (pasted, its marking cell edited, a sale
// stored before) gives what its cell still holds: the normalized code, or in the byte form of tag
// 1162 the GTIN and serial number written back as "01…21…".
QString MarkingCheck::codeOf(int row) const
{
    const QString scanned = m_grid.scannedMark(row).trimmed();
    if (!scanned.isEmpty())
        return scanned;
    const QString cell = m_grid.cell(row, receipt::ColMark).trimmed();
    if (!m_form.chbx_mark())
        return cell;
    const std::optional<QByteArray> bytes = receipt::tag1162FromCell(cell);
    if (!bytes || bytes->size() < 8 || !bytes->startsWith("\x44\x4d"))
        return {};
    quint64 gtin = 0;
    for (int i = 2; i < 8; ++i)
        gtin = (gtin << 8) | quint8(bytes->at(i));
    return QStringLiteral("01") + QString::number(gtin).rightJustified(14, QLatin1Char('0')) +
           QStringLiteral("21") + QString::fromLatin1(bytes->mid(8));
}

// A check stopped the receipt before anything fiscal: the codes accepted so far leave the
// register's table, the cashier reads the row, the code and the reason.
PrintResult MarkingCheck::stopped(int row, const QString &code, const QString &why, int errorCode)
{
    release();
    const QString text =
        kNotSent + QStringLiteral(": строка %1, код маркировки %2 не прошел проверку ККМ (%3).")
                       .arg(row)
                       .arg(quoted(markText(code)), why);
    m_log.report(text, !m_log.automatic());
    return notPrintedResult(text, 0, errorCode);
}

ChecksAnswered MarkingCheck::waitForAnswers()
{
    const int limitMs = timeLimitMs();
    int waitedMs = 0;
    for (;;) {
        if (const int asked = m_d.checkMarkingCodeValidationsReady(); asked != 0)
            return {ChecksAnswered::Refused, asked < 0 ? -asked : 0, 0};
        if (m_d.getParamBool(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY))
            return {};
        if (waitedMs >= limitMs)
            return {ChecksAnswered::TimedOut, fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT, (limitMs + 999) / 1000};
        const int ms = qMin(kMarkingPollMs, limitMs - waitedMs);
        pause(ms);
        waitedMs += ms;
    }
}

void MarkingCheck::release()
{
    m_checked.clear();
    if (!m_begun)
        return;
    try {
        m_d.cancelMarkingCodeValidation();
        if (const int cleared = m_d.clearMarkingCodeValidationResult(); cleared == 0)
            m_begun = false;
        else
            m_log.line(QStringLiteral("Чек.Проверенные коды маркировки не сняты в ККМ (ошибка %1): сняты будут "
                                      "перед следующим чеком")
                           .arg(-cleared));
    } catch (const zarvel::Error &) {
    }
}

} // namespace zarvel::printing
