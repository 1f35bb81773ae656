#include "main/cli/receiptjson.h"

#include "receipt/codelists.h"
#include "receipt/receiptform.h"

#include <QJsonArray>

namespace zarvel::cli {

QJsonObject receiptLoadJson(const receipt::ReceiptForm &form, const QStringList &messages,
                            const QStringList &log)
{
    using receipt::ListId;
    QJsonObject params;
    params.insert(QStringLiteral("se_otdel"), QString::number(form.se_otdel()));
    params.insert(QStringLiteral("cb_sposob"), form.list(ListId::cb_sposob).text());
    params.insert(QStringLiteral("cb_sno"), form.list(ListId::cb_sno).text());
    params.insert(QStringLiteral("cb_type_check"), form.list(ListId::cb_type_check).text());
    params.insert(QStringLiteral("cb_type_raschet"), form.list(ListId::cb_type_raschet).text());
    params.insert(QStringLiteral("e_sumclient"), form.e_sumclient());
    params.insert(QStringLiteral("e_sum_beznal"), form.e_sum_beznal());
    params.insert(QStringLiteral("e_sum_avans"), form.e_sum_avans());
    params.insert(QStringLiteral("e_numberoper"), form.e_numberoper());

    QJsonArray rows;
    const receipt::ReceiptTable &t = form.vrtgrd1();
    for (int r = 1; r < t.RowCount(); ++r) {
        QJsonArray cells;
        for (int c = 0; c < receipt::ReceiptTable::ColCount; ++c)
            cells.append(t.cell(r, c));
        rows.append(cells);
    }

    QJsonObject totals;
    totals.insert(QStringLiteral("e_itogo"), form.e_itogo());
    totals.insert(QStringLiteral("e_sumnds"), form.e_sumnds());
    totals.insert(QStringLiteral("e_sum_plusnds"), form.e_sum_plusnds());

    QJsonObject o;
    o.insert(QStringLiteral("params"), params);
    o.insert(QStringLiteral("rows"), rows);
    o.insert(QStringLiteral("totals"), totals);
    o.insert(QStringLiteral("messages"), QJsonArray::fromStringList(messages));
    o.insert(QStringLiteral("log"), QJsonArray::fromStringList(log));
    return o;
}

} // namespace zarvel::cli
