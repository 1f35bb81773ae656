#include "printing/receiptrun.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printingcontext.h"
#include "printing/receiptconstants.h"
#include "printing/registeramounts.h"
#include "printing/unattendedretry.h"
#include "printing/utf8cut.h"
#include "receipt/codelists.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

namespace zarvel::printing {

using fiscal::Libfptr;
using receipt::Money;

namespace {

const QString kSentMessage = QStringLiteral("Чек отправлен для печати в ККМ ");

} // namespace

ReceiptRun::ReceiptRun(PrintingContext &ctx, fiscal::FiscalDriver &driver, const receipt::ReceiptTable &grid)
    : m_ctx(ctx), m_form(ctx.form), m_d(driver), m_grid(grid), m_log(ctx, &driver),
      m_marking(ctx, m_log, driver, ctx.form, grid)
{
}

PrintResult ReceiptRun::print(const QString &receiptType, const QString &operationNumber)
{
    const PrintResult r = run(receiptType, operationNumber);
    // A receipt not made leaves no accepted marking codes behind in the register, whichever step
    // stopped it; its retry checks them again.
    if (r.status == PrintStatus::NotPrinted)
        m_marking.release();
    return r;
}

PrintResult ReceiptRun::run(const QString &receiptType, const QString &operationNumber)
{
    try {
        m_amounts = registerReceipt(m_form);
        m_intent.receiptType = receiptTypeConstant(receiptType);
        m_intent.total = toAmount(m_amounts.total);
        if (std::optional<PrintResult> stopped = unsupportedRate())
            return *stopped;
        if (std::optional<PrintResult> stopped = prepare())
            return *stopped;
        if (std::optional<PrintResult> stopped = header(receiptType, operationNumber))
            return *stopped;
        for (const RegisterPosition &p : m_amounts.positions) {
            if (std::optional<PrintResult> stopped = position(p))
                return *stopped;
        }
        return closing();
    } catch (const zarvel::Error &e) {
        return failed(e.message());
    }
}

// ---- Before the receipt is opened

// A VAT rate the loaded driver has no number for (a library older than the rate): nothing is sent.
std::optional<PrintResult> ReceiptRun::unsupportedRate()
{
    for (const RegisterTax &tax : m_amounts.taxes) {
        const QString why = m_d.constantRefusal(tax.type);
        if (why.isEmpty())
            continue;
        const QString text = kNotSent + QStringLiteral(": ставка НДС ") + quoted(vatRateEntry(tax.type)) +
                             QStringLiteral(" — ") + why + QLatin1Char('.');
        m_log.report(text, !automatic());
        return notPrintedResult(text);
    }
    return std::nullopt;
}

// The marking codes (converted or checked), the number the receipt will get, and the caller's
// record of it.
std::optional<PrintResult> ReceiptRun::prepare()
{
    if (std::optional<PrintResult> stopped = m_marking.prepare(m_intent.receiptType))
        return stopped;
    return reserveNumber();
}

// A closed shift is opened by the register at openReceipt, and its opening report takes the next
// fiscal number before the receipt. Without the shift's state the number is not known: nothing
// is sent.
std::optional<PrintResult> ReceiptRun::reserveNumber()
{
    const RegisterStatus status = queryStatus(m_d);
    if (!status.answered) {
        const QString text = kNotSent + QStringLiteral(": ККМ не сообщила свое состояние (") + status.error +
                             QStringLiteral(").");
        m_log.report(text, !automatic());
        PrintResult r = notPrintedResult(text, 0, status.errorCode);
        r.unavailable = status.errorCode == 0;
        return r;
    }
    const bool shiftClosed = status.shiftState == fiscal::LIBFPTR_SS_CLOSED;
    const LastDocument last = queryLastDocument(m_d);
    if (last.number < 0) {
        const QString text = kNotSent + QStringLiteral(": ККМ не сообщила номер последнего документа (") +
                             last.error + QStringLiteral(").");
        m_log.report(text, !automatic());
        PrintResult r = notPrintedResult(text, 0, last.errorCode);
        r.unavailable = last.errorCode == 0;
        return r;
    }
    m_expected = last.number + (shiftClosed ? 2 : 1);
    m_intent.expectedNumber = m_expected;
    m_intent.contentDigest = positionsDigest(positionsToSend());
    if (m_ctx.beforeOpen && !m_ctx.beforeOpen(m_intent)) {
        const QString text = kNotSent + QStringLiteral(": чек не записан в журнал перед печатью.");
        m_log.report(text, !automatic());
        return notPrintedResult(text, m_expected);
    }
    return std::nullopt;
}

// The named rows as position() sends them: name, quantity and price.
QList<fiscal::DocumentPosition> ReceiptRun::positionsToSend() const
{
    QList<fiscal::DocumentPosition> positions;
    for (const RegisterPosition &p : m_amounts.positions)
        positions.append({cutUtf8(m_grid.cell(p.row, receipt::ColName).trimmed()), toAmount(p.quantity),
                          toAmount(p.price)});
    return positions;
}

// ---- The receipt

// The receipt header. Stops (not printed) when the register refuses to open the receipt.
std::optional<PrintResult> ReceiptRun::header(const QString &receiptType, const QString &operationNumber)
{
    line(QStringLiteral("Чек.Регистрируем кассира"));
    line(QStringLiteral("Чек.Вводим тип СНО"));
    if (m_form.chbx_sno()) {
        if (const std::optional<Libfptr> tt = taxSystemConstant(m_form.cb_sno().text()))
            m_d.setParam(1055, *tt);
        debug(QStringLiteral("Чек.Вводим СНО "));
    }
    line(QStringLiteral("Чек.Вводим тип чека"));
    if (m_form.correction() && receipt::isCorrectionTypeText(receiptType)) {
        if (std::optional<PrintResult> stopped = correctionBasis(*m_form.correction()))
            return stopped;
    }
    m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE,
                 *receiptTypeConstant(receiptType)); // checked by PrintFR
    debug(QStringLiteral("Чек.Ввели тип чека "));
    line(QStringLiteral("Чек.Ввели тип чека "));
    line(QStringLiteral("Чек.Открываем чек для операции ") + operationNumber);
    if (m_ctx.chbx_email && m_ctx.chbx_email()) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, true);
        m_d.setParam(1008, m_ctx.e_mail ? m_ctx.e_mail() : QString());
    } else {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false);
    }
    m_openCalled = true;
    if (const int opened = m_d.openReceipt(); opened != 0)
        return notOpened(-opened);
    debug(QStringLiteral("Открыли чек для операции "));
    return std::nullopt;
}

// The register refused to open the receipt (a shift over 24 hours, a document left open): nothing
// more is sent. A document left open by an earlier run is cancelled, so that the next attempt can
// print.
PrintResult ReceiptRun::notOpened(int code)
{
    QString text = QStringLiteral("Чек не открыт ККМ (") + m_d.errorDescription() + QStringLiteral(").");
    // The register's own state tells whether a receipt is open (the closing check would only tell
    // of the last document closed through this driver object).
    const RegisterStatus status = queryStatus(m_d);
    if (status.answered && status.receiptOpen) {
        m_cancelTried = true;
        if (m_d.cancelReceipt() == 0)
            text += QStringLiteral(" Открытый в ККМ прежний чек отменен: пробейте чек еще раз.");
        else
            text += QStringLiteral(" В ККМ открыт прежний документ, отменить его не удалось (") +
                    m_d.errorDescription() + QStringLiteral(").");
    }
    m_log.report(text, !automatic());
    return notPrintedResult(text, m_expected, code);
}

// The basis of a correction receipt (FFD 1.2): tag 1173, and tag 1174 built by the driver from
// tags 1178 (the day corrected) and 1179 (the order's number), kept unprinted.
std::optional<PrintResult> ReceiptRun::correctionBasis(const receipt::Correction &c)
{
    line(QStringLiteral("Чек.Вводим основание коррекции: ") + receipt::correctionTypeEntries().value(c.type) +
         QStringLiteral(", расчет ") + receipt::correctionDateText(c.date) +
         (c.orderNumber.isEmpty() ? QString() : QStringLiteral(", предписание ") + c.orderNumber));
    m_d.setParam(1178, QDateTime(c.date, QTime(0, 0)));
    if (c.type == receipt::kOrderedCorrection || !c.orderNumber.isEmpty())
        m_d.setParam(1179, c.orderNumber);
    if (const int formed = m_d.utilFormTlv(); formed != 0)
        return notOpened(-formed);
    const QByteArray basis = m_d.getParamByteArray(Libfptr::LIBFPTR_PARAM_TAG_VALUE);
    m_d.setParam(1173, c.type);
    m_d.setNonPrintableParam(1174, basis);
    debug(QStringLiteral("Чек.Ввели основание коррекции "));
    return std::nullopt;
}

// One position: name, quantity, price, its sum as the table shows it, VAT, marking, payment object
// and method, department.
std::optional<PrintResult> ReceiptRun::position(const RegisterPosition &p)
{
    using namespace receipt;
    const int row = p.row;

    const QString name = m_grid.cell(row, ColName).trimmed();
    line(QStringLiteral("Чек.Вводим имя товара - FPTR.LIBFPTR_PARAM_COMMODITY_NAME ") + name);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, cutUtf8(name));
    debug(QStringLiteral("Ввели имя товара - "));

    line(QStringLiteral("Чек.Вводим кол-во товара - FPTR.LIBFPTR_PARAM_QUANTITY ") +
         m_form.moneyText(p.quantity));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, toAmount(p.quantity));
    debug(QStringLiteral("Ввели кол-во товара - "));

    line(QStringLiteral("Чек.Вводим цену товара - FPTR.LIBFPTR_PARAM_PRICE ") + m_form.moneyText(p.price));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_PRICE, toAmount(p.price));
    debug(QStringLiteral("Ввели цену товара - "));

    // The register takes the sum as given, so that its receipt is the table to the kopeck.
    line(QStringLiteral("Чек.Вводим сумму позиции - FPTR.LIBFPTR_PARAM_POSITION_SUM ") + m_form.moneyText(p.sum));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, toAmount(p.sum));

    line(QStringLiteral("Чек.Вводим НДС"));
    if (p.taxType) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, *p.taxType);
        line(m_grid.cell(row, ColNds).trimmed());
    }
    debug(QStringLiteral("Ввели НДС товара - "));

    m_marking.sendFor(row);
    sendPaymentObject(row);
    sendPaymentMethodAndDepartment();

    const int registered = m_d.registration();
    m_lastCode = registered < 0 ? -registered : 0;
    line(QStringLiteral("Чек.Регистрируем товар в чек,если  ошибка то ее номер - ") +
         QString::number(registered));
    debug(QStringLiteral("Регистрировали товар в чек "));
    if (registered != 0)
        return refused(QStringLiteral("строка %1, товар %2").arg(row).arg(quoted(name)));
    return std::nullopt;
}

// The payment object (tag 1212) of the row; under FFD 1.2 a marked good is "goods with marking"
// (excise goods: their marked form).
void ReceiptRun::sendPaymentObject(int row)
{
    const QString predmet = m_grid.cell(row, receipt::ColPredmet);
    const std::optional<int> object = receipt::paymentObjectCode(predmet);
    if (!object)
        throw ConvertError(QStringLiteral("Неверный предмет расчета: ") + predmet);
    if (m_marking.checked(row)) {
        const int marked = markedPaymentObject(*object);
        line(QStringLiteral("Чек.Вводим предмет операции - ") + QString::number(marked) +
             QStringLiteral(" (товар с маркировкой, ФФД 1.2; в строке ") + quoted(predmet.trimmed()) +
             QLatin1Char(')'));
        m_d.setParam(1212, marked);
    } else {
        const qsizetype blank = predmet.indexOf(QLatin1Char(' '));
        line(QStringLiteral("Чек.Вводим предмет операции - ") + predmet.trimmed().left(blank + 1).trimmed());
        m_d.setParam(1212, *object);
    }
    debug(QStringLiteral("Ввели предмет операции - "));
}

// The payment method (tag 1214, from cb_type_raschet) and the department (se_otdel).
void ReceiptRun::sendPaymentMethodAndDepartment()
{
    const QString methodText = m_form.cb_type_raschet().text().trimmed();
    const std::optional<int> method = receipt::paymentMethodCode(methodText);
    if (!method)
        throw ConvertError(QStringLiteral("Неверный способ расчета: ") + methodText);
    line(QStringLiteral("Чек.Вводим тип расчета - ") + methodText.left(1));
    m_d.setParam(1214, *method);
    debug(QStringLiteral("Вводим тип расчета -"));

    line(QStringLiteral("Чек.Вводим номер отдела - ") + QString::number(m_form.se_otdel()));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, m_form.se_otdel());
    debug(QStringLiteral("Чек.Ввели номер отдела - "));
}

// ---- The outcome

PrintResult ReceiptRun::printed(qint64 number, const QString &sign)
{
    line(QStringLiteral("Чек.Закрыли документ чека"));
    line(QStringLiteral("Счетчик ККМ- ") + QString::number(number));
    if (!automatic())
        m_log.message(kSentMessage);
    return printedResult(number, sign);
}

// From closeReceipt on: the register's last fiscal document tells what became of the receipt.
PrintResult ReceiptRun::settle(const QString &what)
{
    const PrintResult r = settlePrint(m_d, m_intent);
    const QString prefix = what.isEmpty() ? QString() : what + QLatin1Char(' ');
    switch (r.status) {
    case PrintStatus::Printed:
        m_ctx.protocols.writelogAlways(prefix + QStringLiteral("Чек напечатан: документ №") +
                                       QString::number(r.documentNumber) + QLatin1Char('.'));
        return printed(r.documentNumber, r.fiscalSign);
    case PrintStatus::NotPrinted: {
        const QString text = QStringLiteral("Чек не напечатан: ") + prefix + r.reason + QLatin1Char('.');
        m_log.report(text, !automatic());
        // The register's refusal of closeReceipt tells why; without one the link or the
        // component failed, and the receipt may go through once they work again.
        PrintResult notPrinted = notPrintedResult(text, m_expected, m_closeCode);
        notPrinted.unavailable = m_closeCode == 0;
        return notPrinted;
    }
    case PrintStatus::Unknown:
    case PrintStatus::Waiting:
        break;
    }
    const QString text = QStringLiteral("Неизвестно, напечатан ли чек (документ №") +
                         QString::number(m_expected) + QStringLiteral("): ") + prefix + r.reason +
                         QStringLiteral(". Проверьте последний документ ККМ.");
    m_log.report(text, !automatic());
    PrintResult unknown = unknownResult(text, m_expected);
    unknown.errorCode = r.errorCode;
    return unknown;
}

// Cancels the open receipt. True when the register holds none afterwards; `text` says what became
// of it.
bool ReceiptRun::cancelOpen(QString *text)
{
    m_cancelTried = true;
    try {
        if (m_d.cancelReceipt() == 0) {
            *text = QStringLiteral("Чек отменен.");
            return true;
        }
        const QString why = m_d.errorDescription();
        if (const RegisterStatus status = queryStatus(m_d); status.answered && !status.receiptOpen) {
            *text = QStringLiteral("Открытого чека в ККМ нет.");
            return true;
        }
        *text = QStringLiteral("Отменить чек не удалось (") + why +
                QStringLiteral("): он будет отменен перед следующим документом.");
    } catch (const zarvel::Error &e) {
        *text = QStringLiteral("ККМ не отвечает (") + e.message() +
                QStringLiteral("): открытый чек будет отменен перед следующим документом.");
    }
    return false;
}

// Before closeReceipt nothing fiscal is made: the receipt is not printed. One left open (the
// register stopped answering) is cancelled before the next document.
PrintResult ReceiptRun::stopBeforeClose(const QString &text, bool show)
{
    QString outcome;
    cancelOpen(&outcome);
    const QString full = text + QLatin1Char(' ') + outcome;
    m_log.report(full, show);
    return notPrintedResult(full, m_expected, m_lastCode);
}

// The register refused a command of the receipt (`what`: the row or the step).
PrintResult ReceiptRun::refused(const QString &what)
{
    const QString why = m_d.errorDescription();
    return stopBeforeClose(QStringLiteral("Чек не напечатан: ККМ отказала (") + what + QStringLiteral("): ") +
                               why + QLatin1Char('.'),
                           !automatic());
}

// The register did not close the receipt: cancel it and say so.
PrintResult ReceiptRun::notClosed(const QString &closeDescription)
{
    const QString reason = closeDescription.isEmpty() ? QStringLiteral("чек не закрыт") : closeDescription;
    QString outcome;
    const bool cleared = cancelOpen(&outcome);
    QString text = QStringLiteral("Чек не закрыт ККМ (") + reason + QStringLiteral(")");
    if (outcome == QStringLiteral("Чек отменен."))
        text += QStringLiteral(" и отменен.");
    else
        text += QStringLiteral(". ") + outcome;
    if (cleared) {
        m_log.report(text, !automatic());
        return notPrintedResult(text, m_expected, m_closeCode);
    }
    // The receipt could not be cancelled: whether the register closed it after all is settled by
    // its document.
    return settle(text);
}

// The driver failed (or, in a receipt that passed the check, a value did not convert).
PrintResult ReceiptRun::failed(const QString &what)
{
    const QString prefix =
        QStringLiteral("Сбой драйвера ККМ при печати чека (") + what + QStringLiteral(").");
    if (m_closeCalled)
        return settle(prefix);
    PrintResult r;
    if (!m_openCalled) {
        const QString text = prefix + QStringLiteral(" Чек не открыт.");
        m_log.report(text, !automatic());
        r = notPrintedResult(text, m_expected);
    } else if (m_cancelTried) {
        const QString text =
            prefix + QStringLiteral(" Открытый чек будет отменен перед следующим документом.");
        m_log.report(text, !automatic());
        r = notPrintedResult(text, m_expected);
    } else {
        m_lastCode = 0;
        r = stopBeforeClose(prefix, !automatic());
    }
    // The component failed, not the receipt: it may go through once the driver works again.
    r.unavailable = true;
    return r;
}

} // namespace zarvel::printing
