#include "printing/receiptmarking.h"

#include "core/error.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printlog.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

namespace zarvel::printing {

using fiscal::Libfptr;

ReceiptMarking::ReceiptMarking(const PrintingContext &ctx, const PrintLog &log, fiscal::FiscalDriver &driver,
                               const receipt::ReceiptForm &form, const receipt::ReceiptTable &grid)
    : m_log(log), m_d(driver), m_form(form), m_grid(grid), m_check(ctx, log, driver, form, grid)
{
}

std::optional<PrintResult> ReceiptMarking::prepare(std::optional<Libfptr> receiptType)
{
    bool marked = false;
    for (int i = 1; i < m_grid.RowCount() && !marked; ++i)
        marked = isMarkedRow(m_grid, i);
    if (!marked)
        return std::nullopt;
    // Marked goods: the register's FFD version decides how they are sold. Without it nothing is
    // sent: tag 1162 at an FFD 1.2 register is refused for good.
    const FfdAnswer ffd = queryFfd(m_d);
    if (ffd.version <= 0) {
        const QString text = kNotSent + QStringLiteral(": ККМ не сообщила версию ФФД (") + ffd.error +
                             QStringLiteral("), без нее маркированный товар не пробивается.");
        m_log.report(text, !m_log.automatic());
        PrintResult r = notPrintedResult(text, 0, ffd.errorCode);
        r.unavailable = true; // the sale waits until the register tells
        return r;
    }
    m_ffd12 = ffd.version >= fiscal::LIBFPTR_FFD_1_2;
    if (m_ffd12) {
        m_log.line(QStringLiteral("Чек.ККМ работает по ФФД 1.2: коды маркировки проверяются перед чеком"));
        return m_check.checkAll(receiptType);
    }
    if (!m_form.chbx_mark())
        return convertModeB();
    return std::nullopt;
}

// Mode B: the register converts each code text to tag 1162 before the receipt is opened; a code it
// does not convert refuses the receipt, naming the row.
std::optional<PrintResult> ReceiptMarking::convertModeB()
{
    for (int i = 1; i < m_grid.RowCount(); ++i) {
        if (m_grid.cell(i, receipt::ColName).trimmed().isEmpty())
            continue;
        const QString mark = m_grid.cell(i, receipt::ColMark).trimmed();
        if (mark.isEmpty())
            continue;
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, mark.toUtf8().left(32));
        const int parsed = m_d.parseMarkingCode();
        const QString why = m_d.errorDescription();
        const QByteArray tag = parsed == 0 ? m_d.getParamByteArray(1162) : QByteArray();
        if (tag.isEmpty()) {
            const QString text =
                kNotSent + QStringLiteral(": строка %1, маркировка %2 не преобразована ККМ (%3).")
                               .arg(i)
                               .arg(quoted(mark), parsed == 0 ? QStringLiteral("пустой тег 1162") : why);
            m_log.report(text, true);
            return notPrintedResult(text);
        }
        m_tags.insert(i, tag);
    }
    return std::nullopt;
}

void ReceiptMarking::sendFor(int row)
{
    const QString mark = m_grid.cell(row, receipt::ColMark).trimmed();
    if (const CheckedCode *c = checked(row))
        sendChecked(*c);
    else if (!mark.isEmpty()) {
        if (m_form.chbx_mark())
            sendModeA(mark);
        else
            sendModeB(row);
    }
}

// Mode A: the cell holds the bytes of tag 1162 as decimal numbers.
void ReceiptMarking::sendModeA(const QString &mark)
{
    const std::optional<QByteArray> bytes = receipt::tag1162FromCell(mark);
    if (!bytes)
        throw ConvertError(QStringLiteral("Неверная маркировка: ") + mark);
    m_log.line(QStringLiteral("Размер массива символов (DEC формат) = ") + QString::number(bytes->size()));
    m_log.line(QStringLiteral("Последний  сивол (DEC формат) = ") +
               (bytes->isEmpty() ? QString() : QString::number(quint8(bytes->back()))));
    m_log.line(QStringLiteral("Создали вариант массив идем заполнять"));
    m_log.line(QStringLiteral("Заполнили объявляем тип маркировки -LIBFPTR_MCT_OTHER"));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
    m_log.line(QStringLiteral("Объявили тип маркировки -LIBFPTR_MCT_OTHER, вносим массив в 1162"));
    m_d.setParam(1162, *bytes);
    m_log.line(QStringLiteral("Внесли  массив в 1162"));
    m_log.line(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") + mark);
    m_log.debug(QStringLiteral("Ввели маркировку товара - "));
}

// Mode B: the cell holds the code text; the register converted it to tag 1162 (prepare).
void ReceiptMarking::sendModeB(int row)
{
    const QByteArray tag = m_tags.value(row);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
    m_d.setParam(1162, tag);
    m_log.line(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") + receipt::ByteToString(tag));
    m_log.debug(QStringLiteral("Ввели маркировку товара - "));
}

// FFD 1.2: the checked code, its planned status, the check's result and the measurement unit.
void ReceiptMarking::sendChecked(const CheckedCode &c)
{
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, c.code);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, c.status);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, c.result);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, c.unit);
    if (!c.fraction.isEmpty())
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_FRACTIONAL_QUANTITY, c.fraction);
    m_log.line(QStringLiteral("Чек.Вводим код маркировки (ФФД 1.2) - ") + markText(c.code) +
               QStringLiteral(", статус ") + QString::number(c.status) +
               QStringLiteral(", результат проверки ") + QString::number(c.result) +
               (c.fraction.isEmpty() ? QString() : QStringLiteral(", доля упаковки ") + c.fraction));
    m_log.debug(QStringLiteral("Ввели маркировку товара - "));
}

} // namespace zarvel::printing
