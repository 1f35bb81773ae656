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

PrintResult printCashMovement(PrintingContext &ctx, CashMovement movement, receipt::Money sum)
{
    PrintLog log(ctx);
    const QString what = cashMovementCaption(movement) + QLatin1Char(' ') + ctx.form.moneyText(sum);
    const auto stop = [&](const QString &why, int code = 0) {
        const QString text = what + QStringLiteral(" не проведено: ") + why;
        log.report(text, !log.automatic());
        return notPrintedResult(text, 0, code);
    };
    fiscal::FiscalDriver *driver = ctx.session.driver();
    if (!driver) {
        PrintResult r = stop(QStringLiteral("нет связи с ККМ."));
        r.unavailable = true;
        return r;
    }
    PrintIntent intent;
    intent.total = toAmount(sum);
    if (ctx.beforeOpen && !ctx.beforeOpen(intent))
        return stop(QStringLiteral("документ не записан в журнал перед печатью."));
    bool sent = false;
    try {
        log.line(what);
        driver->setParam(Libfptr::LIBFPTR_PARAM_SUM, toAmount(sum));
        sent = true;
        const int r = movement == CashMovement::In ? driver->cashIncome() : driver->cashOutcome();
        if (r != 0)
            return stop(QStringLiteral("ККМ отказала (") + driver->errorDescription() + QStringLiteral(")."), -r);
    } catch (const zarvel::Error &e) {
        if (!sent) {
            PrintResult r = stop(QStringLiteral("сбой драйвера ККМ (") + e.message() + QStringLiteral(")."));
            r.unavailable = true;
            return r;
        }
        const QString text = QStringLiteral("Неизвестно, проведено ли: ") + what + QStringLiteral(" (сбой драйвера ККМ: ") +
                             e.message() + QStringLiteral("). Проверьте ленту ККМ.");
        log.report(text, !log.automatic());
        return unknownResult(text, 0);
    }
    ctx.protocols.writelogAlways(what + QStringLiteral(" проведено"));
    return printedResult(0, QString());
}

} // namespace zarvel::printing
