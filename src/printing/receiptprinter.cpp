#include "printing/receiptprinter.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "fiscal/libfptrconstants.h"
#include "printing/unattendedretry.h"
#include "printing/utf8cut.h"
#include "receipt/codelists.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <QHash>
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

// The register takes VAT amounts in kopecks: a table VAT such as 16,6667 goes as 16,67 (halves
// away from zero).
Amount toKopecks(Money m)
{
    const qint64 step = Amount::kScale / 100;
    qint64 kopecks = m.raw() / step;
    const qint64 rest = m.raw() % step;
    if (rest * 2 >= step)
        ++kopecks;
    else if (rest * 2 <= -step)
        --kopecks;
    return Amount::fromUnits(kopecks * step);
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

// A marking code as the cashier reads it: the group separators shown as "<GS>", other control
// characters as "?".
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

// The pause between two questions about a marking check (the vendor's own scripts wait as long).
constexpr int kMarkingPollMs = 300;
constexpr int kDefaultMarkingTimeoutMs = 60000;
// Payment objects (tag 1212) of marked goods under FFD 1.2.
constexpr int kExciseGoods = 2;
constexpr int kMarkedExciseGoods = 31;
constexpr int kMarkedGoods = 33;

} // namespace

// One run of PrintFR against one driver object. It remembers how far the receipt got, so that
// every way out ends in a true outcome: before `closeReceipt` an open receipt is cancelled (not
// printed); from `closeReceipt` on, the register's last fiscal document number decides.
class ReceiptPrinter::Run {
public:
    Run(PrintingContext &ctx, FiscalDriver &driver, const ReceiptTable &grid)
        : m_ctx(ctx), m_form(ctx.form), m_d(driver), m_grid(grid)
    {
    }

    PrintResult print(const QString &receiptType, const QString &operationNumber)
    {
        try {
            if (const TextConstant *rt = findText(kReceiptTypes, receiptType.trimmed()))
                m_intent.receiptType = rt->value;
            if (const std::optional<Money> total = Money::tryParse(m_form.e_sum_plusnds().trimmed(), m_form.systemSeparator()))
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

    // Before the receipt is opened: the marking codes the register converts (mode B), the number
    // the receipt will get, and the caller's record of it.
    std::optional<PrintResult> prepare()
    {
        // Marked goods: the register's FFD version decides how they are sold.
        bool marked = false;
        for (int i = 1; i < m_grid.RowCount() && !marked; ++i)
            marked = isMarked(i);
        if (marked) {
            const int ffd = queryFfdVersion(m_d);
            m_ffd12 = ffd >= fiscal::LIBFPTR_FFD_1_2;
            if (m_ffd12)
                line(QStringLiteral("Чек.ККМ работает по ФФД 1.2: коды маркировки проверяются перед чеком"));
        }
        if (!m_ffd12 && !m_form.chbx_mark()) {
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
                    report(text, true);
                    return notPrintedResult(text);
                }
                m_tags.insert(i, tag);
            }
        }

        if (m_ffd12) {
            if (std::optional<PrintResult> stopped = checkCodes())
                return stopped;
        }

        // A closed shift is opened by the register at openReceipt, and its opening report takes
        // the next fiscal number before the receipt. Without the shift's state the number is not
        // known: nothing is sent.
        const RegisterStatus status = queryStatus(m_d);
        if (!status.answered) {
            const QString text =
                kNotSent + QStringLiteral(": ККМ не сообщила свое состояние (") + status.error + QStringLiteral(").");
            report(text, !automatic());
            PrintResult r = notPrintedResult(text, 0, status.errorCode);
            r.unavailable = status.errorCode == 0;
            return r;
        }
        const bool shiftClosed = status.shiftState == fiscal::LIBFPTR_SS_CLOSED;
        const LastDocument last = queryLastDocument(m_d);
        if (last.number < 0) {
            const QString text = kNotSent + QStringLiteral(": ККМ не сообщила номер последнего документа (") +
                                 last.error + QStringLiteral(").");
            report(text, !automatic());
            PrintResult r = notPrintedResult(text, 0, last.errorCode);
            r.unavailable = last.errorCode == 0;
            return r;
        }
        m_expected = last.number + (shiftClosed ? 2 : 1);
        m_intent.expectedNumber = m_expected;
        if (m_ctx.beforeOpen && !m_ctx.beforeOpen(m_intent)) {
            const QString text = kNotSent + QStringLiteral(": чек не записан в журнал перед печатью.");
            report(text, !automatic());
            return notPrintedResult(text, m_expected);
        }
        return std::nullopt;
    }

    // The receipt header. Stops (not printed) when the register refuses to open the receipt.
    std::optional<PrintResult> header(const QString &receiptType, const QString &operationNumber)
    {
        line(QStringLiteral("Чек.Регистрируем кассира"));
        line(QStringLiteral("Чек.Вводим тип СНО"));
        if (m_form.chbx_sno()) {
            if (const TextConstant *tt = findText(kTaxSystems, m_form.cb_sno().text().trimmed()))
                m_d.setParam(1055, tt->value);
            debug(QStringLiteral("Чек.Вводим СНО "));
        }
        line(QStringLiteral("Чек.Вводим тип чека"));
        const TextConstant *rt = findText(kReceiptTypes, receiptType.trimmed());
        m_d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, rt->value); // checked by PrintFR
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

    // The register refused to open the receipt (a shift over 24 hours, a document left open):
    // nothing more is sent. A document left open by an earlier run is cancelled, so that the next
    // attempt can print.
    PrintResult notOpened(int code)
    {
        QString text = QStringLiteral("Чек не открыт ККМ (") + m_d.errorDescription() + QStringLiteral(").");
        // The register's own state tells whether a receipt is open (the closing check would only
        // tell of the last document closed through this driver object).
        const RegisterStatus status = queryStatus(m_d);
        if (status.answered && status.receiptOpen) {
            m_cancelTried = true;
            if (m_d.cancelReceipt() == 0)
                text += QStringLiteral(" Открытый в ККМ прежний чек отменен: пробейте чек еще раз.");
            else
                text += QStringLiteral(" В ККМ открыт прежний документ, отменить его не удалось (") +
                        m_d.errorDescription() + QStringLiteral(").");
        }
        report(text, !automatic());
        return notPrintedResult(text, m_expected, code);
    }

    std::optional<PrintResult> position(int row)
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
        if (m_ffd12 && m_checked.contains(row))
            markingFfd12(row);
        else if (!mark.isEmpty()) {
            if (m_form.chbx_mark())
                markingA(mark);
            else
                markingB(row);
        }

        const QString predmet = m_grid.cell(row, ColPredmet);
        const std::optional<int> object = paymentObjectCode(predmet);
        if (!object)
            throw ConvertError(QStringLiteral("Неверный предмет расчета: ") + predmet);
        const qsizetype blank = predmet.indexOf(QLatin1Char(' '));
        if (m_ffd12 && m_checked.contains(row)) {
            // Under FFD 1.2 a marked good is "goods with marking" (excise goods: their marked form).
            const int marked = *object == kExciseGoods || *object == kMarkedExciseGoods ? kMarkedExciseGoods
                                                                                         : kMarkedGoods;
            line(QStringLiteral("Чек.Вводим предмет операции - ") + QString::number(marked) +
                 QStringLiteral(" (товар с маркировкой, ФФД 1.2; в строке ") + quoted(predmet.trimmed()) +
                 QLatin1Char(')'));
            m_d.setParam(1212, marked);
        } else {
            line(QStringLiteral("Чек.Вводим предмет операции - ") + predmet.trimmed().left(blank + 1).trimmed());
            m_d.setParam(1212, *object);
        }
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
        m_lastCode = registered < 0 ? -registered : 0;
        line(QStringLiteral("Чек.Регистрируем товар в чек,если  ошибка то ее номер - ") +
             QString::number(registered));
        debug(QStringLiteral("Регистрировали товар в чек "));
        if (registered != 0)
            return refused(QStringLiteral("строка %1, товар %2").arg(row).arg(quoted(name)));
        return std::nullopt;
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

    // The cell holds the code text; the register converted it to tag 1162 before the receipt was
    // opened (prepare).
    void markingB(int row)
    {
        const QByteArray tag = m_tags.value(row);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        m_d.setParam(1162, tag);
        line(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") + receipt::ByteToString(tag));
        debug(QStringLiteral("Ввели маркировку товара - "));
    }

    // FFD 1.2: the position carries the checked code, its planned status, the check's result and
    // the measurement unit; no tag 1162.
    void markingFfd12(int row)
    {
        const CheckedCode &c = m_checked[row];
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, c.code);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, c.status);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, c.result);
        m_d.setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, c.unit);
        line(QStringLiteral("Чек.Вводим код маркировки (ФФД 1.2) - ") + markText(c.code) +
             QStringLiteral(", статус ") + QString::number(c.status) + QStringLiteral(", результат проверки ") +
             QString::number(c.result));
        debug(QStringLiteral("Ввели маркировку товара - "));
    }

    // A named row with a marking code.
    bool isMarked(int row) const
    {
        return !m_grid.cell(row, receipt::ColName).trimmed().isEmpty() &&
               !m_grid.cell(row, receipt::ColMark).trimmed().isEmpty();
    }

    // The code of a marked row as scanned. A row without it (pasted, its marking cell edited, a
    // sale stored before) gives what its cell still holds: the normalized code, or in the byte
    // form of tag 1162 the GTIN and serial number written back as "01…21…".
    QString codeOf(int row) const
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

    // A marking check stopped the receipt before anything fiscal: the codes accepted so far leave
    // the register's table, the cashier reads the row, the code and the reason.
    PrintResult markingStopped(int row, const QString &code, const QString &why, int errorCode)
    {
        try {
            m_d.clearMarkingCodeValidationResult();
        } catch (const zarvel::Error &) {
        }
        const QString text = kNotSent + QStringLiteral(": строка %1, код маркировки %2 не прошел проверку ККМ (%3).")
                                            .arg(row)
                                            .arg(quoted(markText(code)), why);
        report(text, !automatic());
        return notPrintedResult(text, 0, errorCode);
    }

    // Why a check could not be made, from its answers.
    static QString uncheckedReason(int offlineError, int onlineError, const QString &onlineText)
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

    static bool markingUnreachable(int code)
    {
        return code == fiscal::libfptr::ERROR_MARKING_SERVER_CONNECTION ||
               code == fiscal::libfptr::ERROR_MARKING_BLOCKED || code == fiscal::libfptr::ERROR_MARKING_EXCHANGE ||
               code == fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT;
    }

    // FFD 1.2: every marking code is checked by the register (the fiscal storage and the marking
    // system) before the receipt is opened, one at a time; a code is accepted only when the check
    // passed whole, or when it could not be made and selling without it is allowed.
    std::optional<PrintResult> checkCodes()
    {
        using fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT;
        const std::optional<Libfptr> type = m_intent.receiptType;
        // Goods leave the shop with a sale (and a return of a purchase), come back with a return.
        const bool leaving = type == Libfptr::LIBFPTR_RT_SELL || type == Libfptr::LIBFPTR_RT_BUY_RETURN;
        const int limitMs = m_ctx.markingTimeoutMs ? qMax(0, m_ctx.markingTimeoutMs()) : kDefaultMarkingTimeoutMs;
        const QString separator = m_form.E_delimitter().trimmed();
        for (int i = 1; i < m_grid.RowCount(); ++i) {
            if (!isMarked(i))
                continue;
            const QString code = codeOf(i);
            if (code.isEmpty())
                return markingStopped(i, m_grid.cell(i, receipt::ColMark).trimmed(),
                                      QStringLiteral("код не прочитан из ячейки маркировки"), 0);
            const Money quantity = m_form.MyStrtocurr(separator, m_grid.cell(i, receipt::ColQuantity));
            const bool weighed = quantity.raw() % Money::Scale != 0;
            CheckedCode c;
            c.code = code;
            c.status = leaving ? (weighed ? fiscal::LIBFPTR_MES_DRY_FOR_SALE : fiscal::LIBFPTR_MES_PIECE_SOLD)
                               : (weighed ? fiscal::LIBFPTR_MES_DRY_RETURN : fiscal::LIBFPTR_MES_PIECE_RETURN);
            c.unit = weighed ? fiscal::LIBFPTR_IU_KILOGRAM : fiscal::LIBFPTR_IU_PIECE;
            line(QStringLiteral("Чек.Проверяем код маркировки строки %1 - %2, статус %3")
                     .arg(i)
                     .arg(markText(code))
                     .arg(c.status));

            m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
            m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, code);
            m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, c.status);
            m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
            m_d.setParam(Libfptr::LIBFPTR_PARAM_MARKING_WAIT_FOR_VALIDATION_RESULT, true);
            if (weighed) {
                m_d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, toAmount(quantity));
                m_d.setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, c.unit);
            }
            if (const int begun = m_d.beginMarkingCodeValidation(); begun != 0) {
                const QString why = m_d.errorDescription();
                m_d.cancelMarkingCodeValidation();
                return markingStopped(i, code, why, -begun);
            }
            // The answer, with a pause between the questions, for at most the time limit.
            int waitedMs = 0;
            for (;;) {
                if (const int asked = m_d.getMarkingCodeValidationStatus(); asked != 0) {
                    const QString why = m_d.errorDescription();
                    m_d.cancelMarkingCodeValidation();
                    return markingStopped(i, code, why, -asked);
                }
                if (m_d.getParamBool(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY))
                    break;
                if (waitedMs >= limitMs) {
                    m_d.cancelMarkingCodeValidation();
                    return markingStopped(
                        i, code,
                        QStringLiteral("Истёк таймаут проверки КМ: нет ответа за %1 с").arg((limitMs + 999) / 1000),
                        ERROR_MARKING_CHECK_TIMEOUT);
                }
                const int ms = qMin(kMarkingPollMs, limitMs - waitedMs);
                if (m_ctx.pause)
                    m_ctx.pause(ms);
                waitedMs += ms;
            }
            c.result = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT);
            const int offlineError = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR);
            const int onlineError = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR);
            const QString onlineText =
                m_d.getParamString(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION);
            line(QStringLiteral("Чек.Результат проверки кода маркировки строки %1 - %2 (ошибка ФН %3, ошибка "
                                "системы маркировки %4)")
                     .arg(i)
                     .arg(c.result)
                     .arg(offlineError)
                     .arg(onlineError));

            const bool fnNegative = (c.result & fiscal::kMarkingCheckedByFn) && !(c.result & fiscal::kMarkingFnPositive);
            const bool statusNegative =
                (c.result & fiscal::kMarkingStatusReceived) && !(c.result & fiscal::kMarkingStatusPositive);
            if (c.result != fiscal::kMarkingAllPassed) {
                if (fnNegative || statusNegative) {
                    // Rejected: never sold.
                    const QString why = !onlineText.isEmpty() ? onlineText
                                        : fnNegative ? QStringLiteral("код не прошел проверку ФН")
                                                     : QStringLiteral("статус кода не подтвержден системой маркировки");
                    m_d.declineMarkingCode();
                    return markingStopped(i, code, QStringLiteral("код отклонен: ") + why, 0);
                }
                const QString why = uncheckedReason(offlineError, onlineError, onlineText);
                const bool allowed = m_ctx.markingAllowOffline && m_ctx.markingAllowOffline();
                bool accepted = false;
                if (allowed) {
                    accepted = automatic() ||
                               m_ctx.dialogs.askYesNo(
                                   QStringLiteral("Код маркировки не проверен"),
                                   QStringLiteral("Строка %1, код маркировки %2 не проверен ККМ (%3).\nПродать товар "
                                                  "без проверки?")
                                       .arg(i)
                                       .arg(quoted(markText(code)), why));
                    m_ctx.protocols.writelogAlways(
                        QStringLiteral("Строка %1, код маркировки %2 не проверен (%3): %4")
                            .arg(i)
                            .arg(quoted(markText(code)), why,
                                 accepted ? (automatic() ? QStringLiteral("продаем без проверки (allow_offline=1)")
                                                         : QStringLiteral("кассир продает без проверки"))
                                          : QStringLiteral("кассир отказался продавать без проверки")));
                }
                if (!accepted) {
                    m_d.declineMarkingCode();
                    const int code421 = markingUnreachable(onlineError) ? onlineError : 0;
                    return markingStopped(i, code,
                                          QStringLiteral("код не проверен: ") + why +
                                              (allowed ? QString()
                                                       : QStringLiteral("; продажа без проверки не разрешена")),
                                          code421);
                }
            }
            if (const int taken = m_d.acceptMarkingCode(); taken != 0)
                return markingStopped(i, code, m_d.errorDescription(), -taken);
            m_checked.insert(i, c);
        }
        return std::nullopt;
    }

    // Before the receipt closes every check of its codes must have its answer.
    std::optional<PrintResult> waitForChecks()
    {
        const int limitMs = m_ctx.markingTimeoutMs ? qMax(0, m_ctx.markingTimeoutMs()) : kDefaultMarkingTimeoutMs;
        int waitedMs = 0;
        for (;;) {
            const int asked = m_d.checkMarkingCodeValidationsReady();
            m_lastCode = asked < 0 ? -asked : 0;
            if (asked != 0)
                return refused(QStringLiteral("проверка кодов маркировки"));
            if (m_d.getParamBool(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY))
                return std::nullopt;
            if (waitedMs >= limitMs) {
                m_lastCode = fiscal::libfptr::ERROR_MARKING_CHECK_TIMEOUT;
                return stopBeforeClose(QStringLiteral("Чек не напечатан: проверка кодов маркировки не завершена за %1 с.")
                                           .arg((limitMs + 999) / 1000),
                                       !automatic());
            }
            const int ms = qMin(kMarkingPollMs, limitMs - waitedMs);
            if (m_ctx.pause)
                m_ctx.pause(ms);
            waitedMs += ms;
        }
    }

    PrintResult closing()
    {
        const QChar sep = m_form.systemSeparator();

        m_d.setParam(Libfptr::LIBFPTR_PARAM_SUM, toAmount(Money::parse(m_form.e_sum_plusnds().trimmed(), sep)));
        line(QStringLiteral("Подбиваем в кассе - ") + m_form.e_sum_plusnds());
        const int totalled = m_d.receiptTotal();
        m_lastCode = totalled < 0 ? -totalled : 0;
        debug(QStringLiteral("Подбили в кассе - fptr.receiptTotal - код ошибки - "));
        if (totalled != 0)
            return refused(QStringLiteral("итог чека ") + quoted(m_form.e_sum_plusnds().trimmed()));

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
            const int payment = m_d.payment();
            m_lastCode = payment < 0 ? -payment : 0;
            if (payment != 0)
                return refused(QStringLiteral("оплата ") + quoted(m_form.moneyText(*paid)));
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
        m_d.setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, toKopecks(Money::parse(m_form.e_sumnds(), sep)));
        debug(QStringLiteral("Ввели сумму НДС чека - "));
        const int taxed = m_d.receiptTax();
        m_lastCode = taxed < 0 ? -taxed : 0;
        if (taxed != 0)
            return refused(QStringLiteral("НДС чека ") + quoted(m_form.e_sumnds().trimmed()));

        if (m_ffd12 && !m_checked.isEmpty()) {
            if (std::optional<PrintResult> stopped = waitForChecks())
                return *stopped;
        }

        line(QStringLiteral("Чек.Закрываем чек"));
        m_closeCalled = true;
        const int closed = m_d.closeReceipt();
        m_closeCode = closed < 0 ? -closed : 0;
        // The register's reason is kept for the cashier in case it does not close the receipt.
        QString closeDescription;
        if (closed != 0 || otladka())
            closeDescription = m_d.errorDescription();
        if (otladka())
            message(closeDescription);
        line(QStringLiteral("Чек.Закрываем документ чека"));

        // The cashier stays in the loop until the register answers; with nobody watching the
        // checks pause and give up at the limit, and the outcome is settled by the document.
        UnattendedRetry retry(m_ctx);
        while (m_d.checkDocumentClosed() < 0) {
            const QString why = m_d.errorDescription();
            if (!automatic()) {
                message(why);
                continue;
            }
            if (!retry.again())
                return settle(QStringLiteral("ККМ не ответила на проверку закрытия чека (") + why +
                              QStringLiteral(")."));
        }
        if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
            return notClosed(closeDescription);
        // The document is made; with nobody watching its paper copy is continued before the next
        // document.
        if (!m_d.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED))
            continuePaperCopy(m_d, m_ctx, [this] { return automatic(); });

        m_d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        const int queried = m_d.fnQueryData();
        const QString sign = m_d.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        const int number = m_d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
        if (otladka()) {
            message(QStringLiteral("Fiscal Sign = ") + sign);
            message(QStringLiteral("Fiscal Document Number = ") + QString::number(number));
            message(m_d.errorDescription());
        }
        if (queried != 0)
            return settle(QStringLiteral("ККМ не сообщила данные документа (") + m_d.errorDescription() +
                          QStringLiteral(")."));
        if (number != m_expected)
            return settle(QString());
        return printed(number, sign);
    }

    PrintResult printed(qint64 number, const QString &sign)
    {
        line(QStringLiteral("Чек.Закрыли документ чека"));
        line(QStringLiteral("Счетчик ККМ- ") + QString::number(number));
        if (!automatic())
            message(kSentMessage);
        return printedResult(number, sign);
    }

    // From closeReceipt on: the register's last fiscal document tells what became of the receipt.
    PrintResult settle(const QString &what)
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
            report(text, !automatic());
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
        report(text, !automatic());
        PrintResult unknown = unknownResult(text, m_expected);
        unknown.errorCode = r.errorCode;
        return unknown;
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

    // Cancels the open receipt. True when the register holds none afterwards; `text` says what
    // became of it.
    bool cancelOpen(QString *text)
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

    // Before closeReceipt nothing fiscal is made: the receipt is not printed. One left open
    // (the register stopped answering) is cancelled before the next document.
    PrintResult stopBeforeClose(const QString &text, bool show)
    {
        QString outcome;
        cancelOpen(&outcome);
        const QString full = text + QLatin1Char(' ') + outcome;
        report(full, show);
        return notPrintedResult(full, m_expected, m_lastCode);
    }

    // The register refused a command of the receipt (`what`: the row or the step).
    PrintResult refused(const QString &what)
    {
        const QString why = m_d.errorDescription();
        return stopBeforeClose(QStringLiteral("Чек не напечатан: ККМ отказала (") + what + QStringLiteral("): ") +
                                   why + QLatin1Char('.'),
                               !automatic());
    }

    // The register did not close the receipt: cancel it and say so.
    PrintResult notClosed(const QString &closeDescription)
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
            report(text, !automatic());
            return notPrintedResult(text, m_expected, m_closeCode);
        }
        // The receipt could not be cancelled: whether the register closed it after all is
        // settled by its document.
        return settle(text);
    }

    // The driver failed (or, in a receipt that passed the check, a value did not convert).
    PrintResult failed(const QString &what)
    {
        const QString prefix = QStringLiteral("Сбой драйвера ККМ при печати чека (") + what + QStringLiteral(").");
        if (m_closeCalled)
            return settle(prefix);
        PrintResult r;
        if (!m_openCalled) {
            const QString text = prefix + QStringLiteral(" Чек не открыт.");
            report(text, !automatic());
            r = notPrintedResult(text, m_expected);
        } else if (m_cancelTried) {
            const QString text = prefix + QStringLiteral(" Открытый чек будет отменен перед следующим документом.");
            report(text, !automatic());
            r = notPrintedResult(text, m_expected);
        } else {
            m_lastCode = 0;
            r = stopBeforeClose(prefix, !automatic());
        }
        // The component failed, not the receipt: it may go through once the driver works again.
        r.unavailable = true;
        return r;
    }

    // Into both protocols always (whether or not they are shown); to the cashier when `show`.
    void report(const QString &text, bool show)
    {
        line(text);
        m_ctx.protocols.writelogAlways(text);
        if (show)
            message(text);
    }

    PrintingContext &m_ctx;
    receipt::ReceiptForm &m_form;
    FiscalDriver &m_d;
    const ReceiptTable &m_grid;
    QHash<int, QByteArray> m_tags; // mode B: tag 1162 of each row, converted before opening
    // FFD 1.2: the checked code of each marked row, as its position carries it.
    struct CheckedCode {
        QString code;
        int status = 0;
        int result = 0;
        int unit = 0;
    };
    QHash<int, CheckedCode> m_checked;
    bool m_ffd12 = false; // the register works by FFD 1.2: marked goods go the new way
    qint64 m_expected = 0;         // the fiscal document number the receipt gets
    PrintIntent m_intent;          // what the caller recorded before the receipt was opened
    int m_lastCode = 0;  // the code of the last refused command before closeReceipt
    int m_closeCode = 0; // the code closeReceipt was refused with
    bool m_openCalled = false;
    bool m_closeCalled = false;
    bool m_cancelTried = false;
};

std::optional<Libfptr> receiptTypeConstant(const QString &text)
{
    if (const TextConstant *rt = findText(kReceiptTypes, text.trimmed()))
        return rt->value;
    return std::nullopt;
}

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

PrintResult ReceiptPrinter::PrintFR(const QString &receiptType, const QString &operationNumber,
                                    const ReceiptTable &grid)
{
    if (m_busy)
        return notPrintedResult(kNotSent + QStringLiteral(": идет печать другого документа."));
    const QScopedValueRollback busy(m_busy, true);

    const QStringList problems = receiptProblems(receiptType, grid);
    if (!problems.isEmpty()) {
        QStringList shown = problems.mid(0, kMaxProblemsShown);
        if (problems.size() > kMaxProblemsShown)
            shown.append(QStringLiteral("… и еще %1").arg(problems.size() - kMaxProblemsShown));
        const QString text = kNotSent + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
        m_ctx.protocols.writelogAlways(text);
        m_ctx.dialogs.showMessage(kNotSent + QStringLiteral(", исправьте чек:\n") + shown.join(QLatin1Char('\n')));
        return notPrintedResult(text);
    }
    // A correction receipt is printed through the driver's own test program: nothing is sent.
    const TextConstant *rt = findText(kReceiptTypes, receiptType.trimmed());
    if (rt - kReceiptTypes >= kOrdinaryReceiptTypes) {
        if (receiptType.trimmed() == QString::fromUtf8(kSellCorrection))
            m_ctx.dialogs.showMessage(kCorrectionMessage);
        const QString text = kNotSent + QStringLiteral(": ") + kCorrectionMessage.trimmed();
        m_ctx.protocols.writelogAlways(text);
        return notPrintedResult(text);
    }
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver) {
        const QString text = kNotSent + QStringLiteral(": нет связи с ККМ.");
        m_ctx.protocols.writelogAlways(text);
        if (!(m_ctx.chbx_auto && m_ctx.chbx_auto()))
            m_ctx.dialogs.showMessage(text);
        PrintResult r = notPrintedResult(text);
        r.unavailable = true;
        return r;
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

PrintResult ReceiptPrinter::printWriteOff()
{
    const QScopedValueRollback busy(m_busy, true);
    // Each write-off is built afresh: the goods of an earlier one must not print again.
    m_nonfiscal.btn_clear_nonfiscdocClick();
    m_nonfiscal.setEdit1(kWriteOffTitle);
    btn_make_nonfiscdocClick();
    m_ctx.dialogs.processEvents();

    const QString notPrinted = QStringLiteral("Списание не напечатано");
    const bool automatic = m_ctx.chbx_auto && m_ctx.chbx_auto();
    auto stop = [&](const QString &why, bool begun, int code = 0) {
        const QString text = notPrinted + QStringLiteral(": ") + why;
        m_ctx.protocols.session(text);
        m_ctx.protocols.writelogAlways(text);
        if (!automatic)
            m_ctx.dialogs.showMessage(text);
        PrintResult r = begun ? unknownResult(text, 0) : notPrintedResult(text, 0, code);
        r.errorCode = code;
        return r;
    };
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver) {
        PrintResult r = stop(QStringLiteral("нет связи с ККМ."), false);
        r.unavailable = true;
        return r;
    }
    PrintIntent intent;
    intent.writeOff = true;
    if (m_ctx.beforeOpen && !m_ctx.beforeOpen(intent))
        return stop(QStringLiteral("документ не записан в журнал перед печатью."), false);
    bool begun = false;
    try {
        if (const int opened = driver->beginNonfiscalDocument(); opened != 0)
            return stop(QStringLiteral("ККМ не открыла документ (") + driver->errorDescription() +
                            QStringLiteral(")."),
                        false, -opened);
        begun = true;
        for (int i = 1; i < m_nonfiscal.RowCount(); ++i) {
            driver->setParam(Libfptr::LIBFPTR_PARAM_TEXT, cutUtf8(m_nonfiscal.cell(i).trimmed()));
            driver->printText();
        }
        const int ended = driver->endNonfiscalDocument();
        const QString endWhy = driver->errorDescription();
        if (driver->checkDocumentClosed() < 0)
            return stop(QStringLiteral("ККМ не ответила на проверку документа (") + driver->errorDescription() +
                            QStringLiteral(")."),
                        true);
        if (!driver->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
            return stop(QStringLiteral("ККМ не закрыла документ (") + (ended != 0 ? endWhy : QString()) +
                            QStringLiteral(")."),
                        true, ended < 0 ? -ended : 0);
        if (!driver->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED))
            continuePaperCopy(*driver, m_ctx, [automatic] { return automatic; });
    } catch (const zarvel::Error &e) {
        PrintResult r = stop(QStringLiteral("сбой драйвера ККМ (") + e.message() + QStringLiteral(")."), begun);
        r.unavailable = !begun;
        return r;
    }
    m_ctx.dialogs.processEvents();
    PrintResult r;
    r.status = PrintStatus::Printed;
    return r;
}

PrintResult ReceiptPrinter::btn_print_checkClick()
{
    if (m_busy)
        return notPrintedResult(kNotSent + QStringLiteral(": идет печать другого документа."));
    Protocols &log = m_ctx.protocols;
    if (m_ctx.switchAutoOff)
        m_ctx.switchAutoOff();
    log.writelog(QStringLiteral("Выключаем автомат"));
    if (m_ctx.Timer_printcheck)
        m_ctx.Timer_printcheck->setEnabled(false);

    if ((m_ctx.chbx_test && m_ctx.chbx_test()) || m_ctx.form.e_itogo() == QStringLiteral("0")) {
        log.writelog(QStringLiteral("Отмена.Включен тест - режим для отладки автомата."));
        return notPrintedResult(QStringLiteral("Отмена.Включен тест - режим для отладки автомата."));
    }
    if (m_ctx.printOnScreen) {
        PrintResult result;
        {
            const QScopedValueRollback busy(m_busy, true);
            result = m_ctx.printOnScreen();
        }
        if (log.chbx_protokol())
            log.writelog(QStringLiteral("Печатаем в ручном режиме"));
        return result;
    }
    log.writelog(QStringLiteral("Подключаем ККМ"));
    PrintResult result;
    {
        // The session start may show a message box: no second print may start meanwhile.
        const QScopedValueRollback busy(m_busy, true);
        if (!m_ctx.session.driverinitial()) {
            log.writelog(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер "));
            return notPrintedResult(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер "));
        }
    }

    if (!(m_ctx.WriteOffReceipt && m_ctx.WriteOffReceipt()))
        result = PrintFR(m_ctx.form.cb_type_check().text(), m_ctx.form.e_numberoper(), m_ctx.form.vrtgrd1());
    else
        result = printWriteOff();
    if (log.chbx_protokol())
        log.writelog(QStringLiteral("Печатаем в ручном режиме"));
    {
        const QScopedValueRollback busy(m_busy, true);
        m_ctx.dialogs.processEvents();
        m_ctx.session.disconnect_kkm();
    }
    return result;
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
