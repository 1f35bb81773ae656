// The closing of a fiscal receipt on the register (ReceiptRun): the total, the payment, the VAT
// of each rate, the close, the closing check, the continued print and the document read back.

#include "printing/receiptrun.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printingcontext.h"
#include "printing/receiptconstants.h"
#include "printing/unattendedretry.h"
#include "receipt/receiptform.h"

namespace zarvel::printing {

using fiscal::Libfptr;
using receipt::Money;

namespace {

const QString kPaymentError = QStringLiteral("Ошибка во вносимой сумме");

} // namespace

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

// The receipt total: the sum of the positions' sums as they were sent.
std::optional<PrintResult> ReceiptRun::total()
{
    const QString text = m_form.moneyText(m_amounts.total);
    m_d.setParam(Libfptr::LIBFPTR_PARAM_SUM, toAmount(m_amounts.total));
    line(QStringLiteral("Подбиваем в кассе - ") + text);
    const int totalled = m_d.receiptTotal();
    m_lastCode = totalled < 0 ? -totalled : 0;
    debug(QStringLiteral("Подбили в кассе - fptr.receiptTotal - код ошибки - "));
    if (totalled != 0)
        return refused(QStringLiteral("итог чека ") + quoted(text));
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

// The receipt VAT: for each rate of the positions, in the order of its first position, the VAT of
// the rows at that rate, in kopecks. A receipt whose rows name no rate sends none.
std::optional<PrintResult> ReceiptRun::receiptTax()
{
    for (const RegisterTax &tax : m_amounts.taxes) {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, tax.type);
        line(vatRateEntry(tax.type));
        debug(QStringLiteral("Ввели НДС чека - "));
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, toKopecks(tax.sum));
        debug(QStringLiteral("Ввели сумму НДС чека - "));
        const int taxed = m_d.receiptTax();
        m_lastCode = taxed < 0 ? -taxed : 0;
        if (taxed != 0)
            return refused(QStringLiteral("НДС чека ") + quoted(vatRateEntry(tax.type)) + QLatin1Char(' ') +
                           quoted(m_form.moneyText(tax.sum)));
    }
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

} // namespace zarvel::printing
