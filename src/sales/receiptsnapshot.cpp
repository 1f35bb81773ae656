#include "sales/receiptsnapshot.h"

#include "receipt/receiptform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::sales {

using receipt::ListId;
using receipt::ReceiptTable;

QString receiptEmail(const QByteArray &bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    return doc.isObject() ? doc.object().value(QStringLiteral("email")).toString() : QString();
}

QByteArray captureReceipt(const receipt::ReceiptForm &form, bool writeOff, const QString &email)
{
    QJsonObject o;
    if (!email.isEmpty())
        o[QStringLiteral("email")] = email;
    o[QStringLiteral("se_otdel")] = form.se_otdel();
    for (const ListId id : receipt::kAllLists)
        o[receipt::listName(id)] = form.list(id).text();
    o[QStringLiteral("e_sumclient")] = form.e_sumclient();
    o[QStringLiteral("e_sum_beznal")] = form.e_sum_beznal();
    o[QStringLiteral("e_sum_avans")] = form.e_sum_avans();
    o[QStringLiteral("e_itogo")] = form.e_itogo();
    o[QStringLiteral("e_sumnds")] = form.e_sumnds();
    o[QStringLiteral("e_sum_plusnds")] = form.e_sum_plusnds();
    o[QStringLiteral("e_numberoper")] = form.e_numberoper();
    o[QStringLiteral("WriteOffReceipt")] = writeOff;
    // How printing reads the rows: kept with the sale, so that it prints as it was composed.
    o[QStringLiteral("chbx_mark")] = form.chbx_mark();
    o[QStringLiteral("chbx_sno")] = form.chbx_sno();
    o[QStringLiteral("E_delimitter")] = form.E_delimitter();
    if (const std::optional<receipt::Correction> &c = form.correction())
        o[QStringLiteral("correction")] = QJsonObject{{QStringLiteral("type"), c->type},
                                                      {QStringLiteral("date"), c->date.toString(Qt::ISODate)},
                                                      {QStringLiteral("order_number"), c->orderNumber}};
    QJsonArray rows;
    QJsonArray scanned;
    bool anyScanned = false;
    const ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        QJsonArray cells;
        for (const QString &cell : grid.row(i))
            cells.append(cell);
        rows.append(cells);
        scanned.append(grid.scannedMark(i));
        anyScanned = anyScanned || !grid.scannedMark(i).isEmpty();
    }
    o[QStringLiteral("rows")] = rows;
    // The marking codes as scanned, which a register working by FFD 1.2 checks and sells.
    if (anyScanned)
        o[QStringLiteral("scanned_marks")] = scanned;
    // Qt's JSON reader drops a U+FEFF written as such at the start of a string (it takes it for a
    // byte-order mark), so a text beginning with one would come back without it. Written as the
    // escape "\ufeff" it is kept; those bytes can stand only inside a string, and snapshots
    // written before read as they did.
    QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    json.replace("\xEF\xBB\xBF", "\\ufeff");
    return json;
}

bool restoreReceipt(receipt::ReceiptForm &form, const QByteArray &bytes, bool *ok)
{
    *ok = false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
    for (const QJsonValue &row : rows) {
        if (!row.isArray() || row.toArray().size() != ReceiptTable::ColCount)
            return false;
    }
    receipt::ReceiptForm::Batch batch(form);
    form.setSe_otdel(o.value(QStringLiteral("se_otdel")).toInt(form.se_otdel()));
    for (const ListId id : receipt::kAllLists)
        form.setListText(id, o.value(receipt::listName(id)).toString());
    form.setE_sumclient(o.value(QStringLiteral("e_sumclient")).toString());
    form.setE_sum_beznal(o.value(QStringLiteral("e_sum_beznal")).toString());
    form.setE_sum_avans(o.value(QStringLiteral("e_sum_avans")).toString());
    form.setE_itogo(o.value(QStringLiteral("e_itogo")).toString());
    form.setE_sumnds(o.value(QStringLiteral("e_sumnds")).toString());
    form.setE_sum_plusnds(o.value(QStringLiteral("e_sum_plusnds")).toString());
    form.setE_numberoper(o.value(QStringLiteral("e_numberoper")).toString());
    if (o.contains(QStringLiteral("chbx_mark")))
        form.setChbx_mark(o.value(QStringLiteral("chbx_mark")).toBool());
    if (o.contains(QStringLiteral("chbx_sno")))
        form.setChbx_sno(o.value(QStringLiteral("chbx_sno")).toBool());
    if (o.contains(QStringLiteral("E_delimitter")))
        form.setE_delimitter(o.value(QStringLiteral("E_delimitter")).toString());
    std::optional<receipt::Correction> correction;
    if (const QJsonObject c = o.value(QStringLiteral("correction")).toObject(); !c.isEmpty()) {
        correction = receipt::Correction{c.value(QStringLiteral("type")).toInt(-1),
                                         QDate::fromString(c.value(QStringLiteral("date")).toString(), Qt::ISODate),
                                         c.value(QStringLiteral("order_number")).toString()};
    }
    form.setCorrection(correction);
    ReceiptTable &grid = form.vrtgrd1();
    grid.setRowCount(1);
    const QJsonArray scanned = o.value(QStringLiteral("scanned_marks")).toArray();
    for (const QJsonValue &row : rows) {
        ReceiptTable::Row cells;
        const QJsonArray a = row.toArray();
        for (int c = 0; c < ReceiptTable::ColCount; ++c)
            cells[size_t(c)] = a.at(c).toString();
        const int r = grid.appendRow(std::move(cells));
        grid.setScannedMark(r, scanned.at(r - 1).toString());
    }
    *ok = true;
    return o.value(QStringLiteral("WriteOffReceipt")).toBool();
}

SaleKind saleKindOf(const receipt::ReceiptForm &form)
{
    return form.correction() && receipt::isCorrectionTypeText(form.cb_type_check().text()) ? SaleKind::Correction
                                                                                          : SaleKind::Receipt;
}

Sale saleOfReceipt(const receipt::ReceiptForm &form, bool writeOff, const QString &source, const QString &key,
                   const QString &contentHash, const QString &path)
{
    Sale s;
    s.kind = saleKindOf(form);
    s.source = source;
    s.key = key;
    s.contentHash = contentHash;
    s.path = path;
    s.receiptType = form.cb_type_check().text();
    s.total = form.e_itogo();
    s.positions = form.vrtgrd1().namedRowCount();
    s.receipt = captureReceipt(form, writeOff);
    return s;
}

} // namespace zarvel::sales
