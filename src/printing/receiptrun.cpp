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
const QString kPaymentError = QStringLiteral("Ошибка во вносимой сумме");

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
        m_intent.receiptType = receiptTypeConstant(receiptType);
        if (const std::optional<Money> total =
                Money::tryParse(m_form.e_sum_plusnds().trimmed(), m_form.systemSeparator()))
            m_intent.total = toAmount(*total);
        if (std::optional<PrintResult> stopped = prepare())
            return *stopped;
        if (std::optional<PrintResult> stopped = header(receiptType, operationNumber))
            return *stopped;
        for (int i = 1; i < m_grid.RowCount(); ++i) {
            if (m_grid.cell(i, receipt::ColName).trimmed().isEmpty())
                continue;
            if (std::optional<PrintResult> stopped = position(i))
                return *stopped;
        }
        return closing();
    } catch (const zarvel::Error &e) {
        return failed(e.message());
    }
}

// ---- Before the receipt is opened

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
    const QString separator = m_form.E_delimitter().trimmed();
    for (int row = 1; row < m_grid.RowCount(); ++row) {
        const QString name = m_grid.cell(row, receipt::ColName).trimmed();
        if (name.isEmpty())
            continue;
        positions.append({cutUtf8(name), toAmount(m_form.MyStrtocurr(separator, m_grid.cell(row, receipt::ColQuantity))),
                          toAmount(m_form.MyStrtocurr(separator, m_grid.cell(row, receipt::ColPrice)))});
    }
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

// One position: name, quantity, price, VAT, marking, payment object and method, department.
std::optional<PrintResult> ReceiptRun::position(int row)
{
    using namespace receipt;
    const QString separator = m_form.E_delimitter().trimmed();

    const QString name = m_grid.cell(row, ColName).trimmed();
    line(QStringLiteral("Чек.Вводим имя товара - FPTR.LIBFPTR_PARAM_COMMODITY_NAME ") + name);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, cutUtf8(name));
    debug(QStringLiteral("Ввели имя товара - "));

    const Money quantity = m_form.MyStrtocurr(separator, m_grid.cell(row, ColQuantity));
    line(QStringLiteral("Чек.Вводим кол-во товара - FPTR.LIBFPTR_PARAM_QUANTITY ") +
         m_form.moneyText(quantity));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, toAmount(quantity));
    debug(QStringLiteral("Ввели кол-во товара - "));

    const Money price = m_form.MyStrtocurr(separator, m_grid.cell(row, ColPrice));
    line(QStringLiteral("Чек.Вводим цену товара - FPTR.LIBFPTR_PARAM_PRICE ") + m_form.moneyText(price));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_PRICE, toAmount(price));
    debug(QStringLiteral("Ввели цену товара - "));

    line(QStringLiteral("Чек.Вводим НДС"));
    const QString vatText = m_grid.cell(row, ColNds).trimmed();
    if (const std::optional<Libfptr> vat = vatRateConstant(vatText)) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, *vat);
        line(vatText);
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

// ---- The closing

PrintResult ReceiptRun::closing()
{
    if (std::optional<PrintResult> stopped = total())
        return *stopped;
    if (std::optional<PrintResult> stopped = pay())
        return *stopped;
    if (std::optional<PrintResult> stopped = receiptTax())
        return *stopped;
    if (m_marking.anyChecked()) {
        if (std::optional<PrintResult> stopped = waitForMarkingChecks())
            return *stopped;
    }
    return close();
}

std::optional<PrintResult> ReceiptRun::total()
{
    m_d.setParam(Libfptr::LIBFPTR_PARAM_SUM,
                 toAmount(Money::parse(m_form.e_sum_plusnds().trimmed(), m_form.systemSeparator())));
    line(QStringLiteral("Подбиваем в кассе - ") + m_form.e_sum_plusnds());
    const int totalled = m_d.receiptTotal();
    m_lastCode = totalled < 0 ? -totalled : 0;
    debug(QStringLiteral("Подбили в кассе - fptr.receiptTotal - код ошибки - "));
    if (totalled != 0)
        return refused(QStringLiteral("итог чека ") + quoted(m_form.e_sum_plusnds().trimmed()));
    return std::nullopt;
}

// The payment type of cb_sposob and the one payment; a payment that is not a sum is sent as none.
std::optional<PrintResult> ReceiptRun::pay()
{
    line(QStringLiteral("Чек.Вводим способ оплаты"));
    const int sposob = m_form.cb_sposob().itemIndex();
    if (const std::optional<PaymentType> type = paymentTypeOfEntry(sposob)) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, type->value);
        line(type->protocolLine);
        if (m_log.otladka()) {
            m_log.message((sposob == 0 ? QStringLiteral("Cпособ оплаты- наличными - ") : QString()) +
                          m_d.errorDescription());
        }
    }

    line(QStringLiteral("Вводим сводную сумму  оплаты   "));
    if (const std::optional<Money> paid = paymentSum()) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, toAmount(*paid));
        const int payment = m_d.payment();
        m_lastCode = payment < 0 ? -payment : 0;
        if (payment != 0)
            return refused(QStringLiteral("оплата ") + quoted(m_form.moneyText(*paid)));
    } else if (automatic()) {
        m_ctx.protocols.writelogAlways(kPaymentError);
    } else {
        m_log.message(kPaymentError);
    }
    return std::nullopt;
}

// The one payment: advance + card + cash; nothing when a field is blank or not a sum.
std::optional<Money> ReceiptRun::paymentSum() const
{
    const QChar sep = m_form.systemSeparator();
    qint64 sum = 0;
    for (const QString *field : {&m_form.e_sum_avans(), &m_form.e_sum_beznal(), &m_form.e_sumclient()}) {
        const QString text = field->trimmed();
        if (text.isEmpty())
            return std::nullopt;
    }
    for (const QString *field : {&m_form.e_sum_avans(), &m_form.e_sum_beznal(), &m_form.e_sumclient()}) {
        const std::optional<Money> m = Money::tryParse(field->trimmed(), sep);
        if (!m || __builtin_add_overflow(sum, m->raw(), &sum))
            return std::nullopt;
    }
    return Money::fromRaw(sum);
}

// The receipt VAT: the table's VAT total at the rate of the last row, in kopecks.
std::optional<PrintResult> ReceiptRun::receiptTax()
{
    const QString vatText = m_grid.cell(m_grid.RowCount() - 1, receipt::ColNds).trimmed();
    if (const std::optional<Libfptr> vat = vatRateConstant(vatText)) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, *vat);
        line(vatText);
    }
    debug(QStringLiteral("Ввели НДС чека - "));
    m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM,
                 toKopecks(Money::parse(m_form.e_sumnds(), m_form.systemSeparator())));
    debug(QStringLiteral("Ввели сумму НДС чека - "));
    const int taxed = m_d.receiptTax();
    m_lastCode = taxed < 0 ? -taxed : 0;
    if (taxed != 0)
        return refused(QStringLiteral("НДС чека ") + quoted(m_form.e_sumnds().trimmed()));
    return std::nullopt;
}

// FFD 1.2: before the receipt closes every check of its codes must have its answer.
std::optional<PrintResult> ReceiptRun::waitForMarkingChecks()
{
    const ChecksAnswered answered = m_marking.waitForAnswers();
    m_lastCode = answered.errorCode;
    switch (answered.state) {
    case ChecksAnswered::Ready:
        break;
    case ChecksAnswered::Refused:
        return refused(QStringLiteral("проверка кодов маркировки"));
    case ChecksAnswered::TimedOut:
        return stopBeforeClose(
            QStringLiteral("Чек не напечатан: проверка кодов маркировки не завершена за %1 с.")
                .arg(answered.limitSeconds),
            !automatic());
    }
    return std::nullopt;
}

// closeReceipt, the closing check, the continued print and the document read back.
PrintResult ReceiptRun::close()
{
    line(QStringLiteral("Чек.Закрываем чек"));
    m_closeCalled = true;
    const int closed = m_d.closeReceipt();
    m_closeCode = closed < 0 ? -closed : 0;
    // The register's reason is kept for the cashier in case it does not close the receipt.
    QString closeDescription;
    if (closed != 0 || m_log.otladka())
        closeDescription = m_d.errorDescription();
    if (m_log.otladka())
        m_log.message(closeDescription);
    line(QStringLiteral("Чек.Закрываем документ чека"));

    QString why;
    if (!closingCheckAnswered(&why))
        return settle(QStringLiteral("ККМ не ответила на проверку закрытия чека (") + why +
                      QStringLiteral(")."));
    if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
        return notClosed(closeDescription);
    // The document is made; with nobody watching its paper copy is continued before the next
    // document.
    if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED))
        continuePaperCopy(m_d, m_ctx, [this] { return automatic(); });
    return readDocument();
}

// The cashier stays in the loop until the register answers the closing check; with nobody
// watching the checks pause and give up at the limit (false, `why` the register's last reason),
// and the outcome is settled by the document.
bool ReceiptRun::closingCheckAnswered(QString *why)
{
    UnattendedRetry retry(m_ctx);
    while (m_d.checkDocumentClosed() < 0) {
        *why = m_d.errorDescription();
        if (!automatic()) {
            m_log.message(*why);
            continue;
        }
        if (!retry.again())
            return false;
    }
    return true;
}

// The register's last document: the receipt when it has the expected number, else settled.
PrintResult ReceiptRun::readDocument()
{
    m_d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
    const int queried = m_d.fnQueryData();
    const QString sign = m_d.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
    const int number = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
    if (m_log.otladka()) {
        m_log.message(QStringLiteral("Fiscal Sign = ") + sign);
        m_log.message(QStringLiteral("Fiscal Document Number = ") + QString::number(number));
        m_log.message(m_d.errorDescription());
    }
    if (queried != 0)
        return settle(QStringLiteral("ККМ не сообщила данные документа (") + m_d.errorDescription() +
                      QStringLiteral(")."));
    if (number != m_expected)
        return settle(QString());
    return printed(number, sign);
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
