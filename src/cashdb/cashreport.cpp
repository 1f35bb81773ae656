#include "cashdb/cashreport.h"

#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxfield.h"
#include "cashdb/paradoxheader.h"
#include "cashdb/paradoxtable.h"
#include "cashdb/rmkrecords.h"
#include "core/error.h"

#include <QFile>
#include <QSet>

#include <climits>
#include <cmath>
#include <map>

namespace zarvel::cashdb {

namespace {

const QString kCash = QStringLiteral("нал.");
const QString kNonCash = QStringLiteral("безнал.");

QString operationText(CashOperation op)
{
    switch (op) {
    case CashOperation::Sale:
        return QStringLiteral("ПРОДАЖА");
    case CashOperation::Return:
        return QStringLiteral("ВОЗВРАТ");
    case CashOperation::SaleDiscount:
        return QStringLiteral("ПРОДАЖА (скидка)");
    case CashOperation::WriteOff:
        return QStringLiteral("Списание");
    }
    return QString();
}

QString dayText(qint64 day)
{
    return day > 0 ? QDate::fromJulianDay(day).toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString timeText(qint32 ms)
{
    return ms >= 0 ? QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("hh:mm")) : QString();
}

// A column of "TranzT.DB" the report reads, found by name in the header.
struct ScanColumn {
    const char *name;
    int offset = -1;
    quint8 type = 0;
};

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

bool isIntegerType(quint8 t)
{
    return t == PxShort || t == PxLong || t == PxAutoInc;
}

bool isNumberType(quint8 t)
{
    return t == PxNumber || t == PxCurrency || isIntegerType(t);
}

void checkCancel(const CashReportControl &control)
{
    if (control.cancel && control.cancel->load(std::memory_order_relaxed))
        throw CashReportCancelled();
}

void reportProgress(const CashReportControl &control, int perMille)
{
    if (control.progress)
        control.progress(qBound(0, perMille, 1000));
}

} // namespace

QString paymentText(RmkPayment payment)
{
    switch (payment) {
    case RmkPayment::Cash:
        return kCash;
    case RmkPayment::NonCash:
        return kNonCash;
    case RmkPayment::None:
        break;
    }
    return QString();
}

QString dateEditText(QDate date)
{
    return date.toString(QStringLiteral("dd.MM.yyyy"));
}

QStringList cashGridTitles()
{
    return {QString(),
            QStringLiteral("N чека в БД"),
            QStringLiteral("Операция"),
            QStringLiteral("Дата, время"),
            QStringLiteral("Кол-во"),
            QStringLiteral("Цена"),
            QStringLiteral("Сумма"),
            QStringLiteral("Оплата"),
            QStringLiteral("Код товара"),
            QStringLiteral("Наименование товара")};
}

// ---- numbers ------------------------------------------------------------------------------

namespace {

// The value as ten-thousandths when its 15-digit text is exactly that decimal.
bool exactTenThousandths(double value, qint64 *raw)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e11)
        return false;
    const double scaled = value * 10000.0;
    const qint64 n = std::llround(scaled);
    if (double(n) / 10000.0 != value)
        return false;
    *raw = n;
    return true;
}

} // namespace

Money readerNumberMoney(double value)
{
    qint64 raw = 0;
    if (exactTenThousandths(value, &raw))
        return Money::fromRaw(raw);
    return Money::parse(numberText(value, QLatin1Char('.')), QLatin1Char('.'));
}

Money amountInKopecks(Money price, Money quantity)
{
    // The product of two ten-thousandths counts is in units of 10^-8; a kopeck is 10^6 of them.
    qint64 product = 0;
    if (qMulOverflow(price.raw(), quantity.raw(), &product))
        throw ConvertError(QStringLiteral("Сумма %1 × %2 слишком велика")
                               .arg(price.toString(QLatin1Char(',')), quantity.toString(QLatin1Char(','))));
    constexpr qint64 kKopeck = 1000000;
    qint64 kopecks = product / kKopeck;
    const qint64 rest = product % kKopeck; // same sign as product
    const qint64 twice = 2 * (rest < 0 ? -rest : rest);
    if (twice > kKopeck || (twice == kKopeck && (kopecks % 2) != 0))
        kopecks += product < 0 ? -1 : 1;
    return Money::fromRaw(kopecks * 100);
}

QString CashNumber::text(QChar separator) const
{
    if (m_isFixed)
        return Money::fromRaw(m_fixed).toString(separator);
    // A value that is a decimal of at most four places has the same text as a Money; the general
    // 15-digit conversion is many times slower.
    qint64 raw = 0;
    if (exactTenThousandths(m_reader, &raw))
        return Money::fromRaw(raw).toString(separator);
    return numberText(m_reader, separator);
}

// ---- the report's texts -------------------------------------------------------------------

QString CashReport::gridText(qint64 row, int column) const
{
    const CashReportLine &l = gridLine(row);
    switch (column) {
    case ColLineNumber:
        return QString::number(row + 1);
    case ColCheque:
        return QString::number(l.chequeNumber);
    case ColOperation:
        return operationText(l.operation);
    case ColDateTime:
        return dayText(l.day) + QLatin1Char(' ') + timeText(l.timeMs);
    case ColQuantity:
        return l.quantity.text(m_separator);
    case ColPrice:
        return l.price.text(m_separator);
    case ColAmount:
        return l.amount.text(m_separator);
    case ColPayment:
        return paymentText(l.gridPayment);
    case ColWareCode:
        return QString::number(l.wareCode);
    case ColWareName:
        return wareName(l);
    default:
        return QString();
    }
}

QStringList CashReport::gridRowTexts(qint64 row) const
{
    QStringList texts;
    texts.reserve(CashGridColumns);
    for (int c = 0; c < CashGridColumns; ++c)
        texts.append(gridText(row, c));
    return texts;
}

QString CashReport::lineText(qint64 line) const
{
    const CashReportLine &l = m_lines[size_t(line)];
    const QString n = QString::number(l.chequeNumber);
    const QString dt = dayText(l.day) + QLatin1Char(' ') + timeText(l.timeMs);
    const QString q = l.quantity.text(m_separator);
    const QString p = l.price.text(m_separator);
    const QString s = l.amount.text(m_separator);
    const QString pay = paymentText(l.payment);
    const QString c = QString::number(l.wareCode);
    if (l.operation == CashOperation::Sale) {
        return QStringLiteral("ПРОДАЖА ") + n + QStringLiteral(" ;") + dt + QStringLiteral(" ;") + q +
               QLatin1Char(';') + p + QLatin1Char(';') + s + QStringLiteral("; ") + pay + QLatin1Char(';') +
               c + QStringLiteral(" ; ") + wareName(l);
    }
    QString kind;
    switch (l.operation) {
    case CashOperation::Return:
        kind = QStringLiteral("ВОЗВРАТ ");
        break;
    case CashOperation::SaleDiscount:
        kind = QStringLiteral("Прод.скидка ");
        break;
    default:
        kind = QStringLiteral("Списание ");
        break;
    }
    return kind + n + QStringLiteral(" ; ") + dt + QStringLiteral(" ;") + q + QLatin1Char(';') + p +
           QLatin1Char(';') + s + QStringLiteral("; ") + pay + QStringLiteral(" ;") + c +
           QStringLiteral(" ; ") + wareName(l);
}

QStringList CashReport::memo1() const
{
    QStringList out;
    out.reserve(qsizetype(m_lines.size()));
    for (size_t i = 0; i < m_lines.size(); ++i)
        out.append(lineText(qint64(i)));
    return out;
}

bool CashReport::replacedByDiscount(size_t gridRow) const
{
    if (gridRow + 1 >= m_grid.size())
        return false;
    const CashReportLine &l = m_lines[size_t(m_grid[gridRow])];
    const CashReportLine &next = m_lines[size_t(m_grid[gridRow + 1])];
    return l.operation == CashOperation::Sale && next.operation == CashOperation::SaleDiscount &&
           next.workRow == l.workRow + 1;
}

std::vector<CashDay> CashReport::days() const
{
    std::map<qint64, CashDay> byDay;
    for (size_t g = 0; g < m_grid.size(); ++g) {
        if (replacedByDiscount(g))
            continue;
        const CashReportLine &l = m_lines[size_t(m_grid[g])];
        const bool sale = l.operation == CashOperation::Sale || l.operation == CashOperation::SaleDiscount;
        const bool ret = l.operation == CashOperation::Return;
        if (!sale && !ret)
            continue;
        CashDay &d = byDay[l.day];
        d.date = l.day > 0 ? QDate::fromJulianDay(l.day) : QDate();
        (sale ? d.sales : d.returns) += l.amountValue;
    }
    std::vector<CashDay> out;
    out.reserve(byDay.size());
    for (const auto &[day, d] : byDay)
        out.push_back(d);
    return out;
}

// ---- reading the period -------------------------------------------------------------------

void scanCashWorkRows(const QString &dbFolder, QDate from, QDate to, const CashReportControl &control,
                      const std::function<void(const CashWorkRow &)> &sink)
{
    QFile file;
    openParadoxFile(file, dbFolder.isEmpty() ? QString() : tranzTablePath(dbFolder));
    const ParadoxHeader h = readReadableHeader(file);

    enum {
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
        Count
    };
    ScanColumn cols[Count] = {{"TranzType"},    {"DocKindCode"}, {"WareCode"},  {"Price"},
                              {"Quantity"},     {"Summ"},        {"TranzDate"}, {"TranzTime"},
                              {"ChequeNumber"}, {"Info"},        {"PriceWD"},   {"SummWD"}};
    for (ScanColumn &sc : cols) {
        if (const ParadoxColumn *c = findColumn(h, QLatin1String(sc.name))) {
            sc.offset = c->offset;
            sc.type = c->type;
        }
    }
    for (int i = 0; i < Count; ++i) {
        const ScanColumn &sc = cols[i];
        bool fits = false;
        switch (i) {
        case TranzDate:
            fits = sc.type == PxDate;
            break;
        case TranzTime:
            fits = sc.type == PxTime;
            break;
        case Price:
        case Quantity:
        case Summ:
        case PriceWD:
        case SummWD:
            fits = isNumberType(sc.type);
            break;
        default:
            fits = isIntegerType(sc.type);
            break;
        }
        if (sc.offset < 0 || !fits)
            throw Error(QStringLiteral("Field '%1' not found").arg(QLatin1String(sc.name)));
    }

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
            if (type == tranz::OpensReceipt) {
                const qint64 info = readInteger(cols[Info], r);
                payment = info == payment::Cash      ? RmkPayment::Cash
                          : info == payment::NonCash ? RmkPayment::NonCash
                                                     : RmkPayment::None;
            }
            const qint64 day = decodeJulianDay(r + cols[TranzDate].offset);
            if (day == 0 || day < fromDay || day > toDay)
                continue;
            CashWorkRow w;
            w.tranzType = type;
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
            sink(w);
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

// ---- ware names ---------------------------------------------------------------------------

QHash<qint32, QString> lookUpWareNames(const QString &dbFolder, const QList<qint32> &codes)
{
    QHash<qint32, QString> names;
    if (codes.isEmpty())
        return names;
    if (dbFolder.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    WareNames wares(dbFolder);
    for (qint32 code : codes)
        names.insert(code, wares.name(code));
    return names;
}

// ---- the receipt walk ---------------------------------------------------------------------

class CashReportBuilder {
public:
    explicit CashReportBuilder(CashReport &report) : m_report(report) {}

    // Takes the next record of the period. A receipt's records are kept from its 42 to its 55;
    // at the 55 they are processed, rule by rule, and let go.
    void feed(const CashWorkRow &w)
    {
        const qint64 index = m_report.m_workRows++;
        if (w.tranzType == tranz::OpensReceipt) {
            m_receipt.clear();
            m_first = index;
            m_open = true;
            m_receipt.push_back(w);
        } else if (m_open) {
            m_receipt.push_back(w);
            if (w.tranzType == tranz::ClosesReceipt) {
                // A receipt closed in the period, opened in it too; a 56 before the 55 does not
                // keep it out of the report.
                for (qint64 r = m_first; r <= index; ++r)
                    processRow(r);
                m_receipt.clear();
                m_open = false;
            }
        }
    }

    QList<qint32> wareCodes() const
    {
        QSet<qint32> codes;
        for (const CashReportLine &l : m_report.m_lines)
            codes.insert(l.wareCode);
        return QList<qint32>(codes.cbegin(), codes.cend());
    }

private:
    // Rows are numbered across the period (the work grid's rows); the receipt holds m_first on.
    const CashWorkRow &row(qint64 r) const { return m_receipt[size_t(r - m_first)]; }
    bool exists(qint64 r) const { return r >= m_first && r < m_first + qint64(m_receipt.size()); }
    RmkPayment paymentOf(qint64 r) const { return exists(r) ? row(r).payment : RmkPayment::None; }

    // The quantity text of a row is "0"; a quantity of 99,99 marks a write-off.
    static bool isZero(double v) { return v == 0.0; }
    static bool isWriteOffMark(double v) { return numberText(v, QLatin1Char('.')) == QLatin1String("99.99"); }

    void add(qint64 r, CashOperation op, CashNumber q, CashNumber p, CashNumber s, Money amount,
             qint32 wareCode)
    {
        const CashWorkRow &w = row(r);
        CashReportLine l;
        l.operation = op;
        l.payment = w.payment;
        l.gridPayment = paymentOf(r + 1);
        l.chequeNumber = w.chequeNumber;
        l.wareCode = wareCode;
        l.day = qint32(w.day);
        l.timeMs = w.timeMs;
        l.quantity = q;
        l.price = p;
        l.amount = s;
        l.amountValue = amount;
        l.workRow = r;
        m_report.m_lines.push_back(l);
        m_report.m_grid.push_back(qint64(m_report.m_lines.size()) - 1);
    }

    // Removes the grid row of the ware line before `r`. Only a row that line produced goes: a
    // line that was never reported (a sale without a payment kind) leaves the rows of earlier
    // lines alone.
    void dropRowOf(qint64 r)
    {
        if (m_report.m_grid.empty())
            return;
        const CashReportLine &last = m_report.m_lines[size_t(m_report.m_grid.back())];
        if (last.workRow == r - 1)
            m_report.m_grid.pop_back();
    }

    void processRow(qint64 r)
    {
        const CashWorkRow &w = row(r);
        if (w.tranzType == tranz::WareLine && w.docKindCode == dockind::Sale) {
            if (w.payment != RmkPayment::None && exists(r + 1) && !isZero(w.quantity)) {
                add(r, CashOperation::Sale, CashNumber::fromReader(w.quantity),
                    CashNumber::fromReader(w.price), CashNumber::fromReader(w.summ),
                    readerNumberMoney(w.summ), w.wareCode);
            }
        } else if (w.tranzType == tranz::DropsWareLine) {
            dropRowOf(r);
        } else if (w.tranzType == tranz::WareLine && w.docKindCode == dockind::Return) {
            const Money q = returnedQuantity(w.quantity);
            const Money p = readerNumberMoney(w.price);
            const Money s = amountInKopecks(p, q);
            add(r, CashOperation::Return, CashNumber::fromMoney(q), CashNumber::fromReader(w.price),
                CashNumber::fromMoney(s), s, w.wareCode);
        } else if (w.tranzType == tranz::WriteOffOrDiscount && w.docKindCode == dockind::Sale &&
                   exists(r - 1)) {
            const CashWorkRow &before = row(r - 1);
            if (isZero(before.price))
                return;
            if (!isWriteOffMark(w.quantity)) {
                if (isZero(before.quantity))
                    return;
                const Money q = readerNumberMoney(before.quantity);
                const Money p = readerNumberMoney(before.priceWD);
                const Money s = amountInKopecks(p, q);
                add(r, CashOperation::SaleDiscount, CashNumber::fromReader(before.quantity),
                    CashNumber::fromReader(before.priceWD), CashNumber::fromMoney(s), s, w.wareCode);
            } else {
                // A write-off: the sale row before it leaves the grid, its line stays in the file.
                dropRowOf(r);
                if (isZero(before.quantity))
                    return;
                const Money q = readerNumberMoney(before.quantity);
                const Money p = readerNumberMoney(before.priceWD);
                const Money s = amountInKopecks(p, q);
                add(r, CashOperation::WriteOff, CashNumber::fromReader(before.quantity),
                    CashNumber::fromReader(before.priceWD), CashNumber::fromMoney(s), s, w.wareCode);
            }
        }
    }

    // The quantity of a returned ware (`MyCase`): the magnitude of the stored quantity.
    static Money returnedQuantity(double stored)
    {
        const QChar sep = QLatin1Char('.');
        return Money::parse(MyCase(numberText(stored, sep), sep), sep);
    }

    CashReport &m_report;
    std::vector<CashWorkRow> m_receipt; // the open receipt's records
    qint64 m_first = 0;                 // row number of its 42
    bool m_open = false;
};

// Names, totals and memos of a report whose lines are in place.
void finishCashReport(CashReport &report, CashReportBuilder &builder, const CashReportInput &input,
                      const WareNameLookup &names, const CashReportControl &control)
{
    report.m_separator = input.separator;
    checkCancel(control);
    // Every ware name once for the whole report.
    const QList<qint32> codes = builder.wareCodes();
    if (!codes.isEmpty()) {
        report.m_names = names(input.dbFolder, codes);
        checkCancel(control);
    }
    reportProgress(control, 980);

    CashTotals &t = report.m_totals;
    for (size_t g = 0; g < report.m_grid.size(); ++g) {
        // A discounted sale counts once, at its discounted amount: its "ПРОДАЖА (скидка)" row
        // stands for it in the totals (both rows stay in the grid and the file).
        if (report.replacedByDiscount(g))
            continue;
        const CashReportLine &l = report.m_lines[size_t(report.m_grid[g])];
        const bool cash = l.gridPayment == RmkPayment::Cash;
        if (l.operation == CashOperation::Sale || l.operation == CashOperation::SaleDiscount) {
            t.sales += l.amountValue;
            if (cash)
                t.cash += l.amountValue;
        } else if (l.operation == CashOperation::Return) {
            t.returns += l.amountValue;
            if (cash)
                t.cash -= l.amountValue;
        }
    }
    t.revenue = t.sales - t.returns;
    t.noncash = t.revenue - t.cash;

    const QChar sep = input.separator;
    const QStringList totalLines = {QStringLiteral("Продажи = ") + t.sales.toString(sep),
                                    QStringLiteral("Возвраты = ") + t.returns.toString(sep),
                                    QStringLiteral("Выручка = ") + t.revenue.toString(sep),
                                    QStringLiteral("Наличными = ") + t.cash.toString(sep),
                                    QStringLiteral("Безналично = ") + t.noncash.toString(sep)};
    report.m_memo3 =
        QStringList{QStringLiteral("c ") + input.fromText + QStringLiteral(" по ") + input.toText} +
        totalLines;
    report.m_memo4 =
        QStringList{input.title,
                    QStringLiteral("Период : ") + input.fromText + QStringLiteral(" - ") + input.toText,
                    QStringLiteral(" ")} +
        totalLines;
    reportProgress(control, 1000);
}

CashReport buildCashReport(const std::vector<CashWorkRow> &rows, const CashReportInput &input,
                           const WareNameLookup &names, const CashReportControl &control)
{
    CashReport report;
    CashReportBuilder builder(report);
    for (const CashWorkRow &w : rows)
        builder.feed(w);
    finishCashReport(report, builder, input, names, control);
    return report;
}

CashReport computeCashReport(const CashReportInput &input, const CashReportControl &control,
                             const WareNameLookup &names)
{
    CashReport report;
    CashReportBuilder builder(report);
    scanCashWorkRows(input.dbFolder, input.from, input.to, control,
                     [&builder](const CashWorkRow &w) { builder.feed(w); });
    finishCashReport(report, builder, input, names, control);
    return report;
}

} // namespace zarvel::cashdb
