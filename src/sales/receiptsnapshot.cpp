#include "sales/receiptsnapshot.h"

#include "receipt/receiptform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zarvel::sales {

using receipt::ListId;
using receipt::ReceiptTable;

namespace {

// The amount fields and the number columns of the receipt: kept in the journal with "." as the
// decimal separator whatever the computer's settings, so a sale journaled under one locale prints
// under another.
const char *const kAmountFields[] = {"e_sumclient", "e_sum_beznal", "e_sum_avans", "e_itogo", "e_sumnds", "e_sum_plusnds"};
constexpr int kNumberColumns[] = {receipt::ColQuantity, receipt::ColPrice, receipt::ColSum, receipt::ColSumNds,
                                  receipt::ColSumPlusNds};
const QString kNumbersKey = QStringLiteral("numbers");
const QString kLocaleFree = QStringLiteral("locale-free");

bool isNumberColumn(int column)
{
    return std::find(std::begin(kNumberColumns), std::end(kNumberColumns), column) != std::end(kNumberColumns);
}

} // namespace

QString withSeparator(const QString &text, QChar to)
{
    QString t = text;
    for (QChar &c : t) {
        if (c == QLatin1Char(',') || c == QLatin1Char('.'))
            c = to;
    }
    return t;
}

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
    const QString amounts[] = {form.e_sumclient(), form.e_sum_beznal(), form.e_sum_avans(),
                               form.e_itogo(),     form.e_sumnds(),     form.e_sum_plusnds()};
    for (size_t i = 0; i < std::size(kAmountFields); ++i)
        o[QLatin1String(kAmountFields[i])] = withSeparator(amounts[i], QLatin1Char('.'));
    o[kNumbersKey] = kLocaleFree;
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
    QJsonArray scanned, measures;
    bool anyScanned = false, anyMeasure = false;
    const ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        QJsonArray cells;
        for (int c = 0; c < ReceiptTable::ColCount; ++c)
            cells.append(isNumberColumn(c) ? withSeparator(grid.cell(i, c), QLatin1Char('.')) : grid.cell(i, c));
        rows.append(cells);
        scanned.append(grid.scannedMark(i));
        anyScanned = anyScanned || !grid.scannedMark(i).isEmpty();
        measures.append(grid.markMeasure(i));
        anyMeasure = anyMeasure || !grid.markMeasure(i).isEmpty();
    }
    o[QStringLiteral("rows")] = rows;
    // The marking codes as scanned, which a register working by FFD 1.2 checks and sells.
    if (anyScanned)
        o[QStringLiteral("scanned_marks")] = scanned;
    // How a marked row's quantity is counted: weighed ("kg") or a part of a package ("N/D").
    if (anyMeasure)
        o[QStringLiteral("mark_measures")] = measures;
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
    // The numbers with this computer's separator (a snapshot written before they were kept
    // locale-free holds the separator of the computer that wrote it: either is read).
    const QChar separator = form.systemSeparator();
    const auto amount = [&](const char *key) {
        return withSeparator(o.value(QLatin1String(key)).toString(), separator);
    };
    form.setE_sumclient(amount("e_sumclient"));
    form.setE_sum_beznal(amount("e_sum_beznal"));
    form.setE_sum_avans(amount("e_sum_avans"));
    form.setE_itogo(amount("e_itogo"));
    form.setE_sumnds(amount("e_sumnds"));
    form.setE_sum_plusnds(amount("e_sum_plusnds"));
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
    const QJsonArray measures = o.value(QStringLiteral("mark_measures")).toArray();
    for (const QJsonValue &row : rows) {
        ReceiptTable::Row cells;
        const QJsonArray a = row.toArray();
        for (int c = 0; c < ReceiptTable::ColCount; ++c)
            cells[size_t(c)] = isNumberColumn(c) ? withSeparator(a.at(c).toString(), separator) : a.at(c).toString();
        const int r = grid.appendRow(std::move(cells));
        grid.setScannedMark(r, scanned.at(r - 1).toString());
        grid.setMarkMeasure(r, measures.at(r - 1).toString());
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
    s.total = withSeparator(form.e_itogo(), QLatin1Char('.'));
    s.positions = form.vrtgrd1().namedRowCount();
    s.receipt = captureReceipt(form, writeOff);
    return s;
}

} // namespace zarvel::sales
