#include "printing/cashmovement.h"

#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printingcontext.h"
#include "printing/printlog.h"
#include "printing/registeramounts.h"
#include "receipt/receiptform.h"

namespace zarvel::printing {

using fiscal::Libfptr;

QString cashMovementCaption(CashMovement movement)
{
    return movement == CashMovement::In ? QStringLiteral("Внесение") : QStringLiteral("Выплата");
}

QString cashSumProblem(receipt::Money sum)
{
    // The register counts sums of up to ten digits of roubles.
    constexpr qint64 kMaxRoubles = 9999999999;
    if (sum.raw() <= 0)
        return QStringLiteral("сумма должна быть больше нуля");
    if (sum.raw() % (receipt::Money::Scale / 100) != 0)
        return QStringLiteral("сумма точнее копейки");
    if (sum.raw() / receipt::Money::Scale > kMaxRoubles)
        return QStringLiteral("сумма больше, чем считает ККМ");
    return QString();
}

namespace {

class CashMovementPrint {
public:
    CashMovementPrint(PrintingContext &ctx, CashMovement movement, receipt::Money sum)
        : m_ctx(ctx), m_movement(movement), m_sum(sum), m_log(ctx),
          m_what(cashMovementCaption(movement) + QLatin1Char(' ') + ctx.form.moneyText(sum))
    {
    }

    PrintResult print()
    {
        if (const QString problem = cashSumProblem(m_sum); !problem.isEmpty())
            return stop(problem + QLatin1Char('.'));
        fiscal::FiscalDriver *driver = m_ctx.session.driver();
        if (!driver)
            return unavailable(QStringLiteral("нет связи с ККМ."));
        PrintIntent intent;
        intent.total = toAmount(m_sum);
        intent.documentCounter = countBeforeMovement(*driver);
        if (intent.documentCounter < 0)
            return unavailable(QStringLiteral("ККМ не сообщила счетчик документов."));
        if (m_ctx.beforeOpen && !m_ctx.beforeOpen(intent))
            return stop(QStringLiteral("документ не записан в журнал перед печатью."));
        int code = 0;
        QString why;
        try {
            m_log.line(m_what);
            driver->setParam(Libfptr::LIBFPTR_PARAM_SUM, toAmount(m_sum));
        } catch (const zarvel::Error &e) {
            return unavailable(QStringLiteral("сбой драйвера ККМ (") + e.message() + QStringLiteral(")."));
        }
        try {
            const int r = m_movement == CashMovement::In ? driver->cashIncome() : driver->cashOutcome();
            if (r == 0)
                return made();
            code = -r;
            why = QStringLiteral("ККМ отказала (") + driver->errorDescription() + QStringLiteral(").");
        } catch (const zarvel::Error &e) {
            why = QStringLiteral("сбой драйвера ККМ (") + e.message() + QStringLiteral(").");
        }
        // The command was on its way: whatever it answered, the register's count of documents
        // tells whether it was made.
        const qint64 now = queryDocumentCounter(*driver);
        if (now > intent.documentCounter)
            return made();
        if (now >= 0)
            return stop(why, code);
        const QString text = QStringLiteral("Неизвестно, проведено ли: ") + m_what + QStringLiteral(" (") + why +
                             QStringLiteral(")");
        m_log.report(text, !m_log.automatic());
        PrintResult r = unknownResult(text, 0);
        r.errorCode = code;
        return r;
    }

private:
    // The register's count of documents before the movement itself: a closed shift is opened by
    // the register with a document of its own first. -1 when the register did not tell.
    static qint64 countBeforeMovement(fiscal::FiscalDriver &driver)
    {
        const RegisterStatus status = queryStatus(driver);
        if (!status.answered)
            return -1;
        const qint64 counter = queryDocumentCounter(driver);
        if (counter < 0)
            return -1;
        return status.shiftState == fiscal::LIBFPTR_SS_CLOSED ? counter + 1 : counter;
    }

    PrintResult made()
    {
        m_ctx.protocols.writelogAlways(m_what + QStringLiteral(" проведено"));
        return printedResult(0, QString());
    }

    PrintResult stop(const QString &why, int code = 0)
    {
        const QString text = m_what + QStringLiteral(" не проведено: ") + why;
        m_log.report(text, !m_log.automatic());
        return notPrintedResult(text, 0, code);
    }

    PrintResult unavailable(const QString &why)
    {
        PrintResult r = stop(why);
        r.unavailable = true;
        return r;
    }

    PrintingContext &m_ctx;
    const CashMovement m_movement;
    const receipt::Money m_sum;
    PrintLog m_log;
    const QString m_what;
};

} // namespace

PrintResult printCashMovement(PrintingContext &ctx, CashMovement movement, receipt::Money sum)
{
    return CashMovementPrint(ctx, movement, sum).print();
}

} // namespace zarvel::printing
