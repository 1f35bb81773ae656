#include "api/acceptrefusal.h"

#include "printing/cashmovement.h"
#include "printing/receiptproblems.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <QJsonArray>

namespace zarvel::api {

namespace {

// The request's name of a receipt field printing names by the window's name.
QString requestField(const QString &field)
{
    if (field == QLatin1String("cb_type_check"))
        return QStringLiteral("receipt_type");
    if (field == QLatin1String("cb_type_raschet"))
        return QStringLiteral("payment_method");
    if (field == QLatin1String("e_itogo") || field.isEmpty())
        return QStringLiteral("items");
    return field; // "correction"
}

// The item field of a grid column (a row's "Сумма" is its price × quantity).
QString itemField(int column)
{
    switch (column) {
    case receipt::ColName:
        return QStringLiteral("name");
    case receipt::ColQuantity:
        return QStringLiteral("quantity");
    case receipt::ColPredmet:
        return QStringLiteral("payment_object");
    case receipt::ColNds:
        return QStringLiteral("vat");
    case receipt::ColMark:
        return QStringLiteral("marking");
    default:
        return QStringLiteral("price");
    }
}

QString fieldOf(const printing::ReceiptProblem &p)
{
    // Grid row r is items[r - 1]: every item adds one row, in order.
    if (p.row >= 1 && p.column >= 0)
        return QStringLiteral("items[%1].").arg(p.row - 1) + itemField(p.column);
    if (p.row >= 1)
        return QStringLiteral("items[%1]").arg(p.row - 1);
    return requestField(p.field);
}

ApiReply unprintable(const QString &field, const QString &detail, const QStringList &all)
{
    ApiReply r;
    r.status = 422;
    r.body = errorBody(QStringLiteral("unprintable"), field + QStringLiteral(": ") + detail);
    r.body[QStringLiteral("field")] = field;
    r.body[QStringLiteral("problems")] = QJsonArray::fromStringList(all);
    return r;
}

} // namespace

std::optional<ApiReply> receiptRefusal(const receipt::ReceiptForm &form)
{
    const QList<printing::ReceiptProblem> problems = printing::receiptProblems(form, form.cb_type_check().text());
    if (problems.isEmpty())
        return std::nullopt;
    QStringList all;
    for (const printing::ReceiptProblem &p : problems)
        all.append(fieldOf(p) + QStringLiteral(": ") + p.text);
    return unprintable(fieldOf(problems.first()), problems.first().text, all);
}

std::optional<ApiReply> cashRefusal(receipt::Money sum)
{
    const QString problem = printing::cashSumProblem(sum);
    if (problem.isEmpty())
        return std::nullopt;
    return unprintable(QStringLiteral("sum"), problem, {QStringLiteral("sum: ") + problem});
}

} // namespace zarvel::api
