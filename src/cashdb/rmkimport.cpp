#include "cashdb/rmkimport.h"

#include "cashdb/chequeindex.h"
#include "core/error.h"

#include <cmath>

namespace zarvel::cashdb {

namespace importlog {
QString sale(const QString &name)
{
    return QStringLiteral("Продажа, внесли данные по товару ") + name;
}
QString writeOff(const QString &name)
{
    return QStringLiteral("Списание, внесли данные по товару ") + name;
}
QString returned(const QString &name)
{
    return QStringLiteral("Внесли данные по товару ") + name;
}
QString pickupReturn(const QString &name)
{
    return QStringLiteral("Возврат, внесли данные по товару ") + name;
}
} // namespace importlog

namespace {

int typeOf(const QStringList &row)
{
    return row.at(Sg2TranzType).toInt();
}

qint64 wholeNumber(const QString &text)
{
    const std::optional<qint64> n = parseWholeNumber(text);
    if (!n)
        throw ConvertError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
    return *n;
}

bool marksWriteOff(const QString &quantityText, QChar separator)
{
    const std::optional<double> q = readNumberText(quantityText, separator);
    if (!q)
        throw ConvertError(QStringLiteral("\"%1\" is an invalid float").arg(quantityText));
    return std::nearbyint(*q * 10000.0) >= kWriteOffQuantity * 10000.0;
}

void logLine(RmkImport &import, const QString &text)
{
    ImportAction a;
    a.kind = ImportAction::Kind::Log;
    a.text = text;
    import.actions << a;
}

// One row of a closed receipt (`row` is its index in the work grid).
void processRow(RmkImport &import, int row, QChar separator, ImportFlavor flavor,
                const std::function<QString(qint64)> &lookup)
{
    const QList<QStringList> &grid = import.sg2;
    const QStringList &r = grid.at(row);
    if (typeOf(r) != tranz::WareLine)
        return;
    const bool hasNext = row + 1 < grid.size();
    if (hasNext && typeOf(grid.at(row + 1)) == tranz::DropsWareLine)
        return;

    import.lastWareCode = r.at(Sg2WareCode);
    import.lastWareName = lookup(wholeNumber(import.lastWareCode));
    ImportAction position;
    position.kind = ImportAction::Kind::Position;
    position.wareCode = import.lastWareCode;
    position.wareName = import.lastWareName;
    position.price = r.at(Sg2PriceWD);

    const QString docKind = r.at(Sg2DocKindCode);
    if (docKind == QLatin1String("1")) {
        position.typeCheckIndex = 0;
        position.quantity = r.at(Sg2Quantity);
        import.actions << position;
        ++import.positions;
        if (hasNext && typeOf(grid.at(row + 1)) == tranz::WriteOffOrDiscount &&
            marksWriteOff(grid.at(row + 1).at(Sg2Quantity), separator))
            import.writeOff = true;
        logLine(import, import.writeOff ? importlog::writeOff(position.wareName)
                                        : importlog::sale(position.wareName));
    } else if (docKind == QLatin1String("2")) {
        position.typeCheckIndex = 1;
        position.quantity = MyCase(r.at(Sg2Quantity), separator);
        logLine(import, flavor == ImportFlavor::Pickup ? importlog::pickupReturn(position.wareName)
                                                       : importlog::returned(position.wareName));
        import.actions << position;
        ++import.positions;
    }

    // The payment rule: the record before the first ware line is the receipt's 42.
    if (infoSetsPaymentKind(r.at(Sg2Info)) && row > 0)
        import.paymentKind = int(wholeNumber(grid.at(row - 1).at(Sg2Info)));
}

} // namespace

void walkRmkRecords(RmkImport &import, QChar separator, ImportFlavor flavor,
                    const std::function<QString(qint64 code)> &lookup)
{
    bool inside = false;
    bool closedAny = false;
    bool abandoned = false;
    int start = -1;
    for (int i = 0; i < import.sg2.size(); ++i) {
        switch (typeOf(import.sg2.at(i))) {
        case tranz::OpensReceipt:
            start = i;
            inside = true;
            abandoned = false;
            break;
        case tranz::Abandons:
            if (inside)
                abandoned = true;
            inside = false;
            break;
        case tranz::ClosesReceipt:
            if (!inside)
                break;
            // Processed once: a later 55 without a new 42 adds nothing.
            inside = false;
            closedAny = true;
            for (int row = start; row <= i; ++row)
                processRow(import, row, separator, flavor, lookup);
            break;
        default:
            break;
        }
    }
    if (inside)
        import.state = ReceiptState::Open;
    else if (closedAny)
        import.state = ReceiptState::Closed;
    else if (abandoned)
        import.state = ReceiptState::Abandoned;
    else
        import.state = import.sg2.isEmpty() ? ReceiptState::Absent : ReceiptState::Unopened;
}

RmkImport importRmkReceipt(const QString &dbFolder, qint64 number, QChar separator, ImportFlavor flavor,
                           WareNames *names)
{
    RmkImport import;
    import.number = number;
    try {
        const QList<TranzRecord> records = tranzRecordsOfCheque(dbFolder, number);
        import.sg2.reserve(records.size());
        for (const TranzRecord &r : records)
            import.sg2 << sg2Row(r, separator);
        std::optional<WareNames> own;
        if (!names)
            names = &own.emplace(dbFolder);
        walkRmkRecords(import, separator, flavor, [names](qint64 code) { return names->storedName(code); });
    } catch (const Error &e) {
        import.error = e.message();
    }
    return import;
}

} // namespace zarvel::cashdb
