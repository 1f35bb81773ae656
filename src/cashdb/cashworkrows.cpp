#include "cashdb/cashworkrows.h"

#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxfield.h"
#include "cashdb/paradoxheader.h"
#include "cashdb/rmkrecords.h"
#include "core/error.h"

#include <QFile>

#include <array>
#include <climits>
#include <cmath>

namespace zarvel::cashdb {

QString paymentText(RmkPayment payment)
{
    switch (payment) {
    case RmkPayment::Cash:
        return QStringLiteral("нал.");
    case RmkPayment::NonCash:
        return QStringLiteral("безнал.");
    case RmkPayment::None:
        break;
    }
    return QString();
}

namespace {

// The columns of "TranzT.DB" the report reads.
enum WorkColumn {
    TranzType,
    DocKindCode,
    WareCode,
    Price,
    Quantity,
    Summ,
    TranzDate,
    TranzTime,
    ChequeNumber,
    Info,
    PriceWD,
    SummWD,
    WorkColumnCount
};

// A column the report reads, found by name in the header.
struct ScanColumn {
    const char *name;
    int offset = -1;
    quint8 type = 0;
};
using WorkColumns = std::array<ScanColumn, WorkColumnCount>;

bool isIntegerType(quint8 t)
{
    return t == PxShort || t == PxLong || t == PxAutoInc;
}

bool isNumberType(quint8 t)
{
    return t == PxNumber || t == PxCurrency || isIntegerType(t);
}

// Whether a column of type `type` can stand for work column `column`.
bool fits(int column, quint8 type)
{
    switch (column) {
    case TranzDate:
        return type == PxDate;
    case TranzTime:
        return type == PxTime;
    case Price:
    case Quantity:
    case Summ:
    case PriceWD:
    case SummWD:
        return isNumberType(type);
    default:
        return isIntegerType(type);
    }
}

// The work columns in the table's header; throws "Field '<name>' not found" for the first one
// missing or of a type the report cannot read.
WorkColumns findWorkColumns(const ParadoxHeader &h)
{
    WorkColumns cols = {{{"TranzType"},
                         {"DocKindCode"},
                         {"WareCode"},
                         {"Price"},
                         {"Quantity"},
                         {"Summ"},
                         {"TranzDate"},
                         {"TranzTime"},
                         {"ChequeNumber"},
                         {"Info"},
                         {"PriceWD"},
                         {"SummWD"}}};
    for (int i = 0; i < WorkColumnCount; ++i) {
        ScanColumn &sc = cols[size_t(i)];
        const ParadoxColumn *c = findColumn(h, QLatin1String(sc.name));
        if (!c || !fits(i, c->type))
            throw Error(QStringLiteral("Field '%1' not found").arg(QLatin1String(sc.name)));
        sc.offset = c->offset;
        sc.type = c->type;
    }
    return cols;
}

qint64 readInteger(const ScanColumn &c, const uchar *record)
{
    const uchar *p = record + c.offset;
    switch (c.type) {
    case PxShort:
        return decodeShort(p);
    case PxLong:
    case PxAutoInc:
    case PxTime:
    case PxDate:
        return decodeLong(p);
    case PxNumber:
    case PxCurrency: {
        const double d = decodeNumber(p);
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? std::llround(d) : 0;
    }
    default:
        return 0;
    }
}

double readDouble(const ScanColumn &c, const uchar *record)
{
    const uchar *p = record + c.offset;
    switch (c.type) {
    case PxNumber:
    case PxCurrency:
        return decodeNumber(p);
    case PxShort:
        return decodeShort(p);
    case PxLong:
    case PxAutoInc:
        return decodeLong(p);
    default:
        return 0;
    }
}

// The payment kind a 42 record sets for the records after it.
RmkPayment paymentOfOpening(const WorkColumns &cols, const uchar *r)
{
    const qint64 info = readInteger(cols[Info], r);
    return info == payment::Cash      ? RmkPayment::Cash
           : info == payment::NonCash ? RmkPayment::NonCash
                                      : RmkPayment::None;
}

CashWorkRow workRow(const WorkColumns &cols, const uchar *r, qint32 tranzType, qint64 day, RmkPayment payment)
{
    CashWorkRow w;
    w.tranzType = tranzType;
    w.docKindCode = qint32(readInteger(cols[DocKindCode], r));
    w.wareCode = qint32(readInteger(cols[WareCode], r));
    w.chequeNumber = qint32(readInteger(cols[ChequeNumber], r));
    w.day = day;
    w.timeMs = decodeMsecsOfDay(r + cols[TranzTime].offset);
    w.payment = payment;
    w.price = readDouble(cols[Price], r);
    w.quantity = readDouble(cols[Quantity], r);
    w.summ = readDouble(cols[Summ], r);
    w.priceWD = readDouble(cols[PriceWD], r);
    return w;
}

} // namespace

void scanCashWorkRows(const QString &dbFolder, QDate from, QDate to, const CashReportControl &control,
                      const std::function<void(const CashWorkRow &)> &sink)
{
    QFile file;
    openParadoxFile(file, dbFolder.isEmpty() ? QString() : tranzTablePath(dbFolder));
    const ParadoxHeader h = readReadableHeader(file);
    const WorkColumns cols = findWorkColumns(h);

    const qint64 fromDay = from.isValid() ? from.toJulianDay() : LLONG_MAX;
    const qint64 toDay = to.isValid() ? to.toJulianDay() : LLONG_MIN;

    const qint64 total = qMax<qint64>(h.recordCount, 1);
    qint64 walked = 0;
    RmkPayment payment = RmkPayment::None;
    int lastPerMille = -1;
    BlockSet seen;
    checkCancel(control);
    const auto visit = [&](quint16, const uchar *record, qint64 count) {
        const uchar *r = record;
        for (qint64 i = 0; i < count; ++i, r += h.recordSize) {
            const qint32 type = qint32(readInteger(cols[TranzType], r));
            if (type == tranz::OpensReceipt)
                payment = paymentOfOpening(cols, r);
            const qint64 day = decodeJulianDay(r + cols[TranzDate].offset);
            if (day == 0 || day < fromDay || day > toDay)
                continue;
            sink(workRow(cols, r, type, day, payment));
        }
        walked += count;
        const int perMille = int(walked * 950 / total);
        if (perMille != lastPerMille) {
            lastPerMille = perMille;
            reportProgress(control, perMille);
        }
        checkCancel(control);
    };
    walkBlockChain(file, h, h.firstBlock, h.recordCount, seen, visit);
}

std::vector<CashWorkRow> readCashWorkRows(const QString &dbFolder, QDate from, QDate to,
                                          const CashReportControl &control)
{
    std::vector<CashWorkRow> rows;
    scanCashWorkRows(dbFolder, from, to, control, [&rows](const CashWorkRow &w) { rows.push_back(w); });
    return rows;
}

} // namespace zarvel::cashdb
