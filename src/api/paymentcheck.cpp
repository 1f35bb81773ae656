#include "api/paymentcheck.h"

#include "api/receiptrequest.h"
#include "receipt/money.h"
#include "receipt/receiptform.h"

namespace zarvel::api {

using receipt::Money;

namespace {

Money fieldAmount(const QString &text, QChar separator)
{
    return Money::tryParse(text.trimmed(), separator).value_or(Money());
}

} // namespace

QString paymentProblem(const ReceiptRequest &request, const receipt::ReceiptForm &form)
{
    if (!request.cash && !request.card && !request.advance)
        return QString(); // none given: the receipt's rules decide them
    const QChar sep = form.systemSeparator();
    const struct {
        const char *name;
        const std::optional<Money> &given;
        const QString &field;
    } payments[] = {{"cash", request.cash, form.e_sumclient()},
                    {"card", request.card, form.e_sum_beznal()},
                    {"advance", request.advance, form.e_sum_avans()}};
    for (const auto &p : payments) {
        const Money kept = fieldAmount(p.field, sep);
        if (p.given && kept.raw() != p.given->raw())
            return QStringLiteral("%1 %2 does not fit this receipt (its rules make it %3)")
                .arg(QLatin1String(p.name), p.given->toString(QLatin1Char('.')), kept.toString(QLatin1Char('.')));
    }
    const qint64 total = fieldAmount(form.e_itogo(), sep).raw();
    const qint64 cash = fieldAmount(form.e_sumclient(), sep).raw();
    const qint64 other = fieldAmount(form.e_sum_beznal(), sep).raw() + fieldAmount(form.e_sum_avans(), sep).raw();
    const QString totalText = Money::fromRaw(total).toString(QLatin1Char('.'));
    if (cash + other < total)
        return QStringLiteral("the payments add up to %1, less than the total %2")
            .arg(Money::fromRaw(cash + other).toString(QLatin1Char('.')), totalText);
    if (other > total)
        return QStringLiteral("card and advance add up to %1, more than the total %2")
            .arg(Money::fromRaw(other).toString(QLatin1Char('.')), totalText);
    return QString();
}

} // namespace zarvel::api
