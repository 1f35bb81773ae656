#include "printing/receiptprinter.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "printing/utf8cut.h"
#include "receipt/codelists.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <QScopedValueRollback>
#include <optional>

namespace zarvel::printing {

using fiscal::Amount;
using fiscal::FiscalDriver;
using fiscal::Libfptr;
using receipt::Money;
using receipt::ReceiptTable;

namespace {

struct TextConstant {
    const char *text;
    Libfptr value;
};

// Tax system (tag 1055), from the text of cb_sno.
const TextConstant kTaxSystems[] = {
    {"1 - Общая", Libfptr::LIBFPTR_TT_OSN},
    {"2 - Упрощенная доход", Libfptr::LIBFPTR_TT_USN_INCOME},
    {"4 - Упрощенная доход минус расход", Libfptr::LIBFPTR_TT_USN_INCOME_OUTCOME},
    {"8 - Единый налог на вмененный доход", Libfptr::LIBFPTR_TT_ENVD},
    {"16 - Единый сельскохозяйственный налог", Libfptr::LIBFPTR_TT_ESN},
    {"32 - Патентная система налогообложения", Libfptr::LIBFPTR_TT_PATENT},
};

// Receipt type, from the text of cb_type_check. The first four are opened by this system; the
// correction receipts are printed through the driver's own test program.
const TextConstant kReceiptTypes[] = {
    {"1 - Чек прихода", Libfptr::LIBFPTR_RT_SELL},
    {"2 - Чек возврата прихода", Libfptr::LIBFPTR_RT_SELL_RETURN},
    {"4 - Чек расхода", Libfptr::LIBFPTR_RT_BUY},
    {"5 - Чек возврата расхода", Libfptr::LIBFPTR_RT_BUY_RETURN},
    {"7 - Чек коррекции прихода", Libfptr::LIBFPTR_RT_SELL_CORRECTION},
    {"8 - Чек коррекции возврата прихода", Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION},
    {"9 - Чек коррекции расхода", Libfptr::LIBFPTR_RT_BUY_CORRECTION},
    {"10 - Чек коррекции возврата расхода", Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION},
};
constexpr int kOrdinaryReceiptTypes = 4;
const char *const kSellCorrection = "7 - Чек коррекции прихода";

// VAT rate of a position and of the receipt, from a VAT cell.
const TextConstant kVatRates[] = {
    {"2 - 10%", Libfptr::LIBFPTR_TAX_VAT10},      {"4 - 10/110", Libfptr::LIBFPTR_TAX_VAT10},
    {"5 - 0%", Libfptr::LIBFPTR_TAX_VAT0},        {"6 - Не облагается", Libfptr::LIBFPTR_TAX_NO},
    {"7 - 20%(18%)", Libfptr::LIBFPTR_TAX_VAT18}, {"8 - 20/120(18/118)", Libfptr::LIBFPTR_TAX_VAT18},
};

// Payment type by the entry number of cb_sposob, with its session protocol line. The first line
// begins with a Latin "C"; the lines of entries 5 to 9 end in two blanks.
const TextConstant kPaymentTypes[] = {
    {"Чек.Cпособ оплаты- наличными -FPTR.LIBFPTR_PT_CASH ", Libfptr::LIBFPTR_PT_CASH},
    {"Чек.Тип кассовой операции- безналично -FPTR.LIBFPTR_PT_ELECTRONICALLY ",
     Libfptr::LIBFPTR_PT_ELECTRONICALLY},
    {"Чек.Тип кассовой операции-аванс -LIBFPTR_PT_PREPAID ", Libfptr::LIBFPTR_PT_PREPAID},
    {"Чек.Тип кассовой операции-кредит -LIBFPTR_PT_CREDIT ", Libfptr::LIBFPTR_PT_CREDIT},
    {"Чек.Тип кассовой операции-иная форма оплаты -LIBFPTR_PT_OTHER ", Libfptr::LIBFPTR_PT_OTHER},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_6  ", Libfptr::LIBFPTR_PT_6},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_7  ", Libfptr::LIBFPTR_PT_7},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_8  ", Libfptr::LIBFPTR_PT_8},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_9  ", Libfptr::LIBFPTR_PT_9},
    {"Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_10  ", Libfptr::LIBFPTR_PT_10},
};

template <size_t N> const TextConstant *findText(const TextConstant (&table)[N], const QString &trimmed)
{
    for (const TextConstant &e : table) {
        if (trimmed == QString::fromUtf8(e.text))
            return &e;
    }
    return nullptr;
}

Amount toAmount(Money m)
{
    return Amount::fromUnits(m.raw());
}

const QString kWriteOffTitle = QStringLiteral("СПИСАНИЕ");
const QString kCorrectionMessage = QStringLiteral("Чек коррекции печатается через тест-драйвер ");
const QString kPaymentError = QStringLiteral("Ошибка во вносимой сумме");
const QString kSentMessage = QStringLiteral("Чек отправлен для печати в ККМ ");
const QString kNotSent = QStringLiteral("Чек не отправлен в ККМ");
// The longest list of problems a refusal shows; the rest are counted.
constexpr int kMaxProblemsShown = 10;

QString quoted(const QString &text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

} // namespace

// One run of PrintFR against one driver object. It remembers how far the receipt got, so that a
// failure on the way can be cleared up: an open receipt is cancelled, a closed one is left alone.
class ReceiptPrinter::Run {
public:
    Run(PrintingContext &ctx, FiscalDriver &driver, const ReceiptTable &grid)
        : m_ctx(ctx), m_form(ctx.form), m_d(driver), m_grid(grid)
    {
    }

    PrintOutcome print(const QString &receiptType, const QString &operationNumber)
    {
        try {
            if (const std::optional<PrintOutcome> stopped = header(receiptType, operationNumber))
                return *stopped;
            for (int i = 1; i < m_grid.RowCount(); ++i) {
                if (!m_grid.cell(i, receipt::ColName).trimmed().isEmpty())
                    position(i);
            }
            return closing();
        } catch (const zarvel::Error &e) {
            return failed(e.message());
        }
    }

private:
    void line(const QString &text) { m_ctx.protocols.session(text); }
    bool otladka() const { return m_ctx.chbx_otladka && m_ctx.chbx_otladka(); }
    // A debug message: the text followed by the driver's error description.
    void debug(const QString &text)
    {
        if (otladka())
            m_ctx.dialogs.showMessage(text + m_d.errorDescription());
    }
    void message(const QString &text) { m_ctx.dialogs.showMessage(text); }
    bool automatic() const { return m_ctx.chbx_auto && m_ctx.chbx_auto(); }

    // The receipt header. Stops (with the outcome) for a correction receipt, which this system does
    // not open, and for a receipt the register refused to open.
    std::optional<PrintOutcome> header(const QString &receiptType, const QString &operationNumber)
    {
        line(QStringLiteral("Чек.Регистрируем кассира"));
        line(QStringLiteral("Чек.Вводим тип СНО"));
        if (m_form.chbx_sno()) {
            if (const TextConstant *tt = findText(kTaxSystems, m_form.cb_sno().text().trimmed()))
                m_d.setParam(1055, tt->value);
            debug(QStringLiteral("Чек.Вводим СНО "));
        }
        line(QStringLiteral("Чек.Вводим тип чека"));
        const QString type = receiptType.trimmed();
        const TextConstant *rt = findText(kReceiptTypes, type);
        if (rt) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, rt->value);
            if (type == QString::fromUtf8(kSellCorrection))
                line(QStringLiteral("Чек.Ввели тип чека - 7 - Чек коррекции прихода"));
        }
        debug(QStringLiteral("Чек.Ввели тип чека "));
        line(QStringLiteral("Чек.Ввели тип чека "));
        line(QStringLiteral("Чек.Открываем чек для операции ") + operationNumber);
        if (m_ctx.chbx_email && m_ctx.chbx_email()) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, true);
            m_d.setParam(1008, m_ctx.e_mail ? m_ctx.e_mail() : QString());
        } else {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false);
        }
        const bool ordinary = rt && rt - kReceiptTypes < kOrdinaryReceiptTypes;
        if (ordinary) {
            m_openCalled = true;
            if (m_d.openReceipt() != 0)
                return notOpened();
        } else if (rt) {
            // A correction receipt is not opened here: sending its positions into no receipt and
            // then reporting success would tell the cashier something that did not happen.
            message(kCorrectionMessage);
            m_ctx.protocols.writelog(kNotSent + QStringLiteral(": ") + kCorrectionMessage.trimmed());
            return PrintOutcome::Refused;
        }
        debug(QStringLiteral("Открыли чек для операции "));
        return std::nullopt;
    }

    // The register refused to open the receipt (a shift over 24 hours, a document left open):
    // nothing more is sent, so nothing can be reported as printed. A document left open by an
    // earlier run is cancelled, so that the next attempt can print.
    PrintOutcome notOpened()
    {
        QString text = QStringLiteral("Чек не открыт ККМ (") + m_d.errorDescription() + QStringLiteral(").");
        if (m_d.checkDocumentClosed() >= 0 && !m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED)) {
            m_cancelTried = true;
            if (m_d.cancelReceipt() == 0)
                text += QStringLiteral(" Открытый в ККМ прежний чек отменен: пробейте чек еще раз.");
            else
                text += QStringLiteral(" В ККМ открыт прежний документ, отменить его не удалось (") +
                        m_d.errorDescription() + QStringLiteral(").");
        }
        report(text, !automatic());
        return PrintOutcome::Failed;
    }

    void position(int row)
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
        if (const TextConstant *vat = findText(kVatRates, m_grid.cell(row, ColNds).trimmed())) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, vat->value);
            line(QString::fromUtf8(vat->text));
        }
        debug(QStringLiteral("Ввели НДС товара - "));

        const QString mark = m_grid.cell(row, ColMark).trimmed();
        if (!mark.isEmpty()) {
            if (m_form.chbx_mark())
                markingA(mark);
            else
                markingB(mark);
        }

        const QString predmet = m_grid.cell(row, ColPredmet);
        const std::optional<int> object = paymentObjectCode(predmet);
        if (!object)
            throw ConvertError(QStringLiteral("Неверный предмет расчета: ") + predmet);
        const qsizetype blank = predmet.indexOf(QLatin1Char(' '));
        line(QStringLiteral("Чек.Вводим предмет операции - ") + predmet.trimmed().left(blank + 1).trimmed());
        m_d.setParam(1212, *object);
        debug(QStringLiteral("Ввели предмет операции - "));

        const QString methodText = m_form.cb_type_raschet().text().trimmed();
        const std::optional<int> method = paymentMethodCode(methodText);
        if (!method)
            throw ConvertError(QStringLiteral("Неверный способ расчета: ") + methodText);
        line(QStringLiteral("Чек.Вводим тип расчета - ") + methodText.left(1));
        m_d.setParam(1214, *method);
        debug(QStringLiteral("Вводим тип расчета -"));

        line(QStringLiteral("Чек.Вводим номер отдела - ") + QString::number(m_form.se_otdel()));
        m_d.setParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, m_form.se_otdel());
        debug(QStringLiteral("Чек.Ввели номер отдела - "));

        const int registered = m_d.registration();
        line(QStringLiteral("Чек.Регистрируем товар в чек,если  ошибка то ее номер - ") +
             QString::number(registered));
        debug(QStringLiteral("Регистрировали товар в чек "));
    }

    // The cell holds the bytes of tag 1162 as decimal numbers.
    void markingA(const QString &mark)
    {
        const std::optional<QByteArray> bytes = receipt::tag1162FromCell(mark);
        if (!bytes)
            throw ConvertError(QStringLiteral("Неверная маркировка: ") + mark);
        line(QStringLiteral("Размер массива символов (DEC формат) = ") + QString::number(bytes->size()));
        line(QStringLiteral("Последний  сивол (DEC формат) = ") +
             (bytes->isEmpty() ? QString() : QString::number(quint8(bytes->back()))));
        line(QStringLiteral("Создали вариант массив идем заполнять"));
        line(QStringLiteral("Заполнили объявляем тип маркировки -LIBFPTR_MCT_OTHER"));
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        line(QStringLiteral("Объявили тип маркировки -LIBFPTR_MCT_OTHER, вносим массив в 1162"));
        m_d.setParam(1162, *bytes);
        line(QStringLiteral("Внесли  массив в 1162"));
        line(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") + mark);
        debug(QStringLiteral("Ввели маркировку товара - "));
    }

    // The cell holds the code text; the driver builds tag 1162 from it.
    void markingB(const QString &mark)
    {
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, mark.toUtf8().left(32));
        m_d.parseMarkingCode();
        const QByteArray tag = m_d.getParamByteArray(1162);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        m_d.setParam(1162, tag);
        line(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") + receipt::ByteToString(tag));
        debug(QStringLiteral("Ввели маркировку товара - "));
    }

    PrintOutcome closing()
    {
        const QChar sep = m_form.systemSeparator();

        m_d.setParam(Libfptr::LIBFPTR_PARAM_SUM,
                     toAmount(Money::parse(m_form.e_sum_plusnds().trimmed(), sep)));
        line(QStringLiteral("Подбиваем в кассе - ") + m_form.e_sum_plusnds());
        m_d.receiptTotal();
        debug(QStringLiteral("Подбили в кассе - fptr.receiptTotal - код ошибки - "));

        line(QStringLiteral("Чек.Вводим способ оплаты"));
        const int sposob = m_form.cb_sposob().itemIndex();
        if (sposob >= 0 && sposob < int(std::size(kPaymentTypes))) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, kPaymentTypes[sposob].value);
            line(QString::fromUtf8(kPaymentTypes[sposob].text));
            if (otladka()) {
                message((sposob == 0 ? QStringLiteral("Cпособ оплаты- наличными - ") : QString()) +
                        m_d.errorDescription());
            }
        }

        line(QStringLiteral("Вводим сводную сумму  оплаты   "));
        if (const std::optional<Money> paid = paymentSum()) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, toAmount(*paid));
            m_d.payment();
        } else {
            message(kPaymentError);
        }

        // The receipt VAT: the table's VAT total at the rate of the last row.
        if (const TextConstant *vat =
                findText(kVatRates, m_grid.cell(m_grid.RowCount() - 1, receipt::ColNds).trimmed())) {
            m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, vat->value);
            line(QString::fromUtf8(vat->text));
        }
        debug(QStringLiteral("Ввели НДС чека - "));
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, toAmount(Money::parse(m_form.e_sumnds(), sep)));
        debug(QStringLiteral("Ввели сумму НДС чека - "));
        m_d.receiptTax();

        line(QStringLiteral("Чек.Закрываем чек"));
        m_closeCalled = true;
        const int closed = m_d.closeReceipt();
        // The register's reason is kept for the cashier in case it does not close the receipt.
        QString closeDescription;
        if (closed != 0 || otladka())
            closeDescription = m_d.errorDescription();
        if (otladka())
            message(closeDescription);
        line(QStringLiteral("Чек.Закрываем документ чека"));

        while (m_d.checkDocumentClosed() < 0)
            message(m_d.errorDescription());
        if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
            return notClosed(closeDescription);
        m_closedOnRegister = true;
        if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED)) {
            while (m_d.continuePrint() < 0) {
                message(QStringLiteral("Не удалось напечатать документ (Ошибка \"") + m_d.errorDescription() +
                        QStringLiteral("\"). Устраните неполадку и повторите."));
            }
        }

        m_d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        m_d.fnQueryData();
        if (otladka()) {
            message(QStringLiteral("Fiscal Sign = ") +
                    m_d.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN));
            message(QStringLiteral("Fiscal Document Number = ") +
                    QString::number(m_d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER)));
            message(m_d.errorDescription());
        }
        line(QStringLiteral("Чек.Закрыли документ чека"));
        line(QStringLiteral("Счетчик ККМ- ") +
             QString::number(m_d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER)));

        if (!automatic())
            message(kSentMessage);
        return PrintOutcome::Printed;
    }

    // The one payment: advance + card + cash; nothing when a field is blank or not a sum.
    std::optional<Money> paymentSum() const
    {
        const QChar sep = m_form.systemSeparator();
        qint64 total = 0;
        for (const QString *field : {&m_form.e_sum_avans(), &m_form.e_sum_beznal(), &m_form.e_sumclient()}) {
            const QString text = field->trimmed();
            if (text.isEmpty())
                return std::nullopt;
        }
        for (const QString *field : {&m_form.e_sum_avans(), &m_form.e_sum_beznal(), &m_form.e_sumclient()}) {
            const std::optional<Money> m = Money::tryParse(field->trimmed(), sep);
            if (!m || __builtin_add_overflow(total, m->raw(), &total))
                return std::nullopt;
        }
        return Money::fromRaw(total);
    }

    // The register did not close the receipt: cancel it and say so.
    PrintOutcome notClosed(const QString &closeDescription)
    {
        m_cancelTried = true;
        const int cancelled = m_d.cancelReceipt();
        const QString reason =
            closeDescription.isEmpty() ? QStringLiteral("чек не закрыт") : closeDescription;
        QString text = QStringLiteral("Чек не закрыт ККМ (") + reason + QStringLiteral(")");
        if (cancelled == 0)
            text += QStringLiteral(" и отменен.");
        else
            text += QStringLiteral(". Отменить чек не удалось (") + m_d.errorDescription() +
                    QStringLiteral("): отмените его в ККМ.");
        report(text, !automatic());
        return PrintOutcome::Cancelled;
    }

    // The driver failed (or, in a receipt that passed the check, a value did not convert).
    PrintOutcome failed(const QString &what)
    {
        const QString prefix =
            QStringLiteral("Сбой драйвера ККМ при печати чека (") + what + QStringLiteral("). ");
        if (m_closedOnRegister) {
            report(QStringLiteral("Чек закрыт ККМ, но данные документа не прочитаны: ") + what, true);
            return PrintOutcome::Printed;
        }
        if (!m_openCalled) {
            report(prefix + QStringLiteral("Чек не открыт."), true);
            return PrintOutcome::Failed;
        }
        if (m_cancelTried) {
            report(prefix + QStringLiteral(
                                "ККМ не ответила на отмену чека: проверьте, не остался ли чек открытым."),
                   true);
            return PrintOutcome::Failed;
        }
        m_cancelTried = true;
        QString outcome;
        try {
            if (m_d.cancelReceipt() == 0) {
                outcome = QStringLiteral("Чек отменен.");
            } else {
                const QString why = m_d.errorDescription();
                bool noOpenReceipt = false;
                try {
                    noOpenReceipt = m_d.checkDocumentClosed() >= 0 &&
                                    m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED);
                } catch (const zarvel::Error &) {
                    // The register cannot tell: the cashier has to look.
                }
                if (!noOpenReceipt)
                    outcome =
                        QStringLiteral("Отменить чек не удалось (") + why +
                        QStringLiteral("): проверьте последний документ и отмените открытый чек в ККМ.");
                else if (m_closeCalled)
                    outcome = QStringLiteral("Открытого чека в ККМ нет: проверьте последний документ.");
                else
                    outcome = QStringLiteral("Открытого чека в ККМ нет.");
            }
        } catch (const zarvel::Error &e) {
            outcome = QStringLiteral("ККМ не отвечает (") + e.message() +
                      QStringLiteral("): чек мог остаться открытым, отмените его в ККМ.");
        }
        report(prefix + outcome, true);
        return PrintOutcome::Failed;
    }

    // Into the protocols always; to the cashier when `show`.
    void report(const QString &text, bool show)
    {
        line(text);
        m_ctx.protocols.writelog(text);
        if (show)
            message(text);
    }

    PrintingContext &m_ctx;
    receipt::ReceiptForm &m_form;
    FiscalDriver &m_d;
    const ReceiptTable &m_grid;
    bool m_openCalled = false;
    bool m_closeCalled = false;
    bool m_closedOnRegister = false;
    bool m_cancelTried = false;
};

ReceiptPrinter::ReceiptPrinter(PrintingContext context) : m_ctx(std::move(context))
{
}

QStringList ReceiptPrinter::receiptProblems(const QString &receiptType, const ReceiptTable &grid) const
{
    using namespace receipt;
    const ReceiptForm &form = m_ctx.form;
    QStringList problems;
    // A type that matches no entry would send the positions into no receipt.
    if (!findText(kReceiptTypes, receiptType.trimmed()))
        problems.append(QStringLiteral("поле «Тип чека», значение ") + quoted(receiptType) +
                        QStringLiteral(": выберите тип чека из списка"));
    bool named = false;
    for (int i = 1; i < grid.RowCount() && !named; ++i)
        named = !grid.cell(i, ColName).trimmed().isEmpty();
    if (!named)
        problems.append(QStringLiteral("в чеке нет ни одной строки с наименованием"));

    // The rows as printing reads them (the grid is the form's receipt table).
    bool methodReported = false;
    for (const RowProblem &p : form.printabilityProblems()) {
        if (p.column < 0) {
            if (!methodReported) {
                problems.append(QStringLiteral("поле «Способ расчета», значение ") +
                                quoted(form.cb_type_raschet().text()) +
                                QStringLiteral(": нет кода способа расчета"));
                methodReported = true;
            }
            continue;
        }
        QString why;
        switch (p.column) {
        case ColQuantity:
        case ColPrice:
            why = QStringLiteral("не число");
            break;
        case ColPredmet:
            why = QStringLiteral("нет кода предмета расчета");
            break;
        case ColMark:
            why = QStringLiteral("не список байтов тега 1162 (числа 0–255, не больше 32)");
            break;
        default:
            why = p.message;
            break;
        }
        problems.append(
            QStringLiteral("строка %1, столбец «%2», значение %3: %4")
                .arg(p.row)
                .arg(ReceiptTable::columnTitle(p.column), quoted(grid.cell(p.row, p.column)), why));
    }

    auto checkTotal = [&](const QString &field, const QString &caption, const QString &text) {
        if (!Money::tryParse(text.trimmed(), form.systemSeparator()))
            problems.append(
                QStringLiteral("поле «%1» (%2), значение %3: не число").arg(field, caption, quoted(text)));
    };
    checkTotal(QStringLiteral("всего"), QStringLiteral("итог чека"), form.e_sum_plusnds());
    checkTotal(QStringLiteral("н.д.с."), QStringLiteral("НДС чека"), form.e_sumnds());
    return problems;
}

PrintOutcome ReceiptPrinter::PrintFR(const QString &receiptType, const QString &operationNumber,
                                     const ReceiptTable &grid)
{
    if (m_busy)
        return PrintOutcome::Refused;
    const QScopedValueRollback busy(m_busy, true);

    const QStringList problems = receiptProblems(receiptType, grid);
    if (!problems.isEmpty()) {
        QStringList shown = problems.mid(0, kMaxProblemsShown);
        if (problems.size() > kMaxProblemsShown)
            shown.append(QStringLiteral("… и еще %1").arg(problems.size() - kMaxProblemsShown));
        m_ctx.protocols.writelog(kNotSent + QStringLiteral(": ") + problems.join(QStringLiteral("; ")));
        m_ctx.dialogs.showMessage(kNotSent + QStringLiteral(", исправьте чек:\n") +
                                  shown.join(QLatin1Char('\n')));
        return PrintOutcome::Refused;
    }
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver) {
        const QString text = kNotSent + QStringLiteral(": нет связи с ККМ.");
        m_ctx.protocols.writelog(text);
        m_ctx.dialogs.showMessage(text);
        return PrintOutcome::Refused;
    }
    Run run(m_ctx, *driver, grid);
    return run.print(receiptType, operationNumber);
}

void ReceiptPrinter::PrintNONFR(const NonfiscalDocument &document)
{
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver)
        throw fiscal::DriverError(QStringLiteral("Нет связи с ККМ: документ не напечатан."));
    driver->beginNonfiscalDocument();
    for (int i = 1; i < document.RowCount(); ++i) {
        driver->setParam(Libfptr::LIBFPTR_PARAM_TEXT, cutUtf8(document.cell(i).trimmed()));
        driver->printText();
    }
    driver->endNonfiscalDocument();
}

void ReceiptPrinter::printWriteOff()
{
    m_nonfiscal.setEdit1(kWriteOffTitle);
    btn_make_nonfiscdocClick();
    m_ctx.dialogs.processEvents();
    PrintNONFR(m_nonfiscal);
    m_ctx.dialogs.processEvents();
}

PrintOutcome ReceiptPrinter::btn_print_checkClick()
{
    if (m_busy)
        return PrintOutcome::Refused;
    Protocols &log = m_ctx.protocols;
    if (m_ctx.switchAutoOff)
        m_ctx.switchAutoOff();
    log.writelog(QStringLiteral("Выключаем автомат"));
    if (m_ctx.Timer_printcheck)
        m_ctx.Timer_printcheck->setEnabled(false);

    if ((m_ctx.chbx_test && m_ctx.chbx_test()) || m_ctx.form.e_itogo() == QStringLiteral("0")) {
        log.writelog(QStringLiteral("Отмена.Включен тест - режим для отладки автомата."));
        return PrintOutcome::Refused;
    }
    log.writelog(QStringLiteral("Подключаем ККМ"));
    if (!m_ctx.session.driverinitial()) {
        log.writelog(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер "));
        return PrintOutcome::Refused;
    }

    PrintOutcome outcome;
    if (!(m_ctx.WriteOffReceipt && m_ctx.WriteOffReceipt())) {
        outcome = PrintFR(m_ctx.form.cb_type_check().text(), m_ctx.form.e_numberoper(), m_ctx.form.vrtgrd1());
    } else {
        const QScopedValueRollback busy(m_busy, true);
        printWriteOff();
        outcome = PrintOutcome::Printed;
    }
    if (log.chbx_protokol())
        log.writelog(QStringLiteral("Печатаем в ручном режиме"));
    m_ctx.dialogs.processEvents();
    m_ctx.session.disconnect_kkm();
    return outcome;
}

void ReceiptPrinter::btn_make_nonfiscdocClick()
{
    m_nonfiscal.btn_make_nonfiscdocClick(m_ctx.form);
}

void ReceiptPrinter::btn_clear_nonfiscdocClick()
{
    m_nonfiscal.btn_clear_nonfiscdocClick();
}

void ReceiptPrinter::Button6Click()
{
    if (m_busy)
        return;
    if (!m_ctx.session.driverinitial())
        return;
    {
        const QScopedValueRollback busy(m_busy, true);
        PrintNONFR(m_nonfiscal);
    }
    m_ctx.dialogs.processEvents();
    m_ctx.session.disconnect_kkm();
}

} // namespace zarvel::printing
