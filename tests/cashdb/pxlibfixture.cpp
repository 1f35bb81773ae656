/*
 * Writes and reads Paradox tables through pxlib for the tests. Two functions return fixed column
 * layouts; writeTable takes rows from a list or from a callback by index, packs each row field by
 * field into one record buffer, appends it and closes the file. readTable opens a file, copies the
 * column descriptions and code page into a Table and turns every stored value into a QVariant by
 * column type, freeing each value pxlib returns. Both install an error handler that ignores
 * pxlib's reports, so failures show only through return codes.
 */
#include "pxlibfixture.h"

#include <QDate>
#include <QDateTime>
#include <QStringEncoder>

extern "C" {
#include <paradox.h>
}

#include <cstdlib>
#include <cstring>
#include <vector>

namespace pxfixture {

namespace {

// Brace-initializes Column in declared order: name, type, width.
Column col(const char *name, int type, int width)
{
    return {QString::fromLatin1(name), type, width};
}

// Does nothing with the report, so errors reach the caller only as negative return values or null
// pointers.
void quietErrors(pxdoc_t *, int, const char *, void *)
{
}

} // namespace

// Column order and widths fix the record layout, since writeTable lays fields out in list order.
QList<Column> tranzTColumns()
{
    QList<Column> c = {
        col("ID", pxfAutoInc, 4),      col("TranzCount", pxfLong, 4),   col("TranzDate", pxfDate, 4),
        col("TranzTime", pxfTime, 4),  col("TranzHour", pxfShort, 2),   col("TranzType", pxfShort, 2),
        col("POSNumber", pxfShort, 2), col("ChequeNumber", pxfLong, 4), col("Seller", pxfLong, 4),
        col("WareCode", pxfLong, 4),   col("WareMark", pxfAlpha, 20),   col("AspectScheme", pxfLong, 4)};
    // The loop adds AspectValue1 through AspectValue5 as longs between AspectScheme and Price.
    for (int i = 1; i <= 5; ++i)
        c << col(QStringLiteral("AspectValue%1").arg(i).toLatin1().constData(), pxfLong, 4);
    c << col("Price", pxfNumber, 8) << col("Quantity", pxfNumber, 8) << col("Summ", pxfNumber, 8)
      << col("PriceWD", pxfNumber, 8) << col("SummWD", pxfNumber, 8) << col("ChequeType", pxfLong, 4)
      << col("IsRet", pxfLogical, 1) << col("IMID", pxfLong, 4) << col("ECRSession", pxfLong, 4)
      << col("Info", pxfLong, 4) << col("InfoStr", pxfAlpha, 40) << col("Identif", pxfAlpha, 30)
      << col("Currency", pxfLong, 4) << col("TranzCountRef", pxfLong, 4) << col("PrnOnECR", pxfShort, 2)
      << col("ECRNumber", pxfShort, 2) << col("PosID", pxfShort, 2) << col("PosNumb", pxfShort, 2)
      << col("Education", pxfLogical, 1) << col("SummDiscPos", pxfNumber, 8)
      << col("SummDiscRec", pxfNumber, 8) << col("DocKindCode", pxfLong, 4) << col("CommentCode", pxfLong, 4)
      << col("Saved", pxfLogical, 1);
    return c;
}

// Picture and Description are width-11 graphic and memo columns; writeTable's switch has no case
// for them, so their bytes stay zero.
QList<Column> sprTColumns()
{
    return {col("ID", pxfAutoInc, 4),
            col("Code", pxfLong, 4),
            col("Mark", pxfAlpha, 20),
            col("ParentID", pxfLong, 4),
            col("Name", pxfAlpha, 100),
            col("Text", pxfAlpha, 100),
            col("Price", pxfNumber, 8),
            col("Quantity", pxfNumber, 8),
            col("QuantityOut", pxfNumber, 8),
            col("MinPrice", pxfNumber, 8),
            col("MaxDiscount", pxfNumber, 8),
            col("AspectSchemeID", pxfLong, 4),
            col("IntDiscSchmID", pxfLong, 4),
            col("ExtDiscSchmCode", pxfLong, 4),
            col("IsWare", pxfLong, 4),
            col("HierLevel", pxfLong, 4),
            col("Life", pxfDate, 4),
            col("Flags", pxfLong, 4),
            col("QuantityPrec", pxfNumber, 8),
            col("Series", pxfAlpha, 30),
            col("Certificat", pxfAlpha, 30),
            col("ECRDevID", pxfLong, 4),
            col("TaxGroupID", pxfLong, 4),
            col("ScaleLPDevID", pxfLong, 4),
            col("ScaleLPLoaded", pxfLogical, 1),
            col("ScaleLPWareCode", pxfLong, 4),
            col("DiscountType", pxfShort, 2),
            col("DiscountValue", pxfNumber, 8),
            col("AspectType", pxfShort, 2),
            col("RcpPrnDevID", pxfLong, 4),
            col("Picture", pxfGraphic, 11),
            col("Description", pxfMemoBLOb, 11)};
}

// The lambda holds rows by reference, which holds because the callback is only used within this
// call.
bool writeTable(const QString &path, const QList<Column> &columns, const QList<QVariantList> &rows,
                const Options &options)
{
    return writeTable(
        path, columns, rows.size(), [&rows](qint64 i) { return rows[i]; }, options);
}

bool writeTable(const QString &path, const QList<Column> &columns, qint64 count,
                const std::function<QVariantList(qint64)> &rowAt, const Options &options)
{
    pxdoc_t *px = PX_new2(quietErrors, nullptr, nullptr, nullptr);
    if (!px)
        return false;
    // pxlib takes ownership of the field array and the names.
    auto *f = static_cast<pxfield_t *>(std::malloc(sizeof(pxfield_t) * size_t(columns.size())));
    for (int i = 0; i < columns.size(); ++i) {
        f[i].px_fname = strdup(columns[i].name.toLatin1().constData());
        f[i].px_ftype = char(columns[i].type);
        f[i].px_flen = columns[i].width;
        f[i].px_fdc = 0;
    }
    const QByteArray file = path.toLocal8Bit();
    // On a failed create only the document is deleted; there is no open file to close.
    if (PX_create_file(px, f, int(columns.size()), file.constData(), pxfFileTypNonIndexDB) < 0) {
        PX_delete(px);
        return false;
    }
    // Block size and code page go into the header after the file exists and before any record is
    // put.
    px->px_head->px_maxtablesize = options.blockKb;
    px->px_head->px_doscodepage = options.codePage;
    // The encoder name is built from the code page number, so 866 gives "CP866".
    QStringEncoder encoder(QStringLiteral("CP%1").arg(options.codePage).toLatin1().constData());

    const int recordSize = PX_get_recordsize(px);
    // One buffer serves every row; clearing it first leaves missing or null fields as zero bytes.
    QByteArray record(recordSize, '\0');
    bool ok = true;
    for (qint64 n = 0; n < count; ++n) {
        const QVariantList row = rowAt(n);
        record.fill('\0');
        char *p = record.data();
        for (int i = 0; i < columns.size(); ++i) {
            const Column &c = columns[i];
            // A row shorter than the column list leaves its trailing fields null.
            const QVariant v = i < row.size() ? row[i] : QVariant();
            if (!v.isNull()) {
                switch (c.type) {
                case pxfAlpha: {
                    QByteArray bytes = encoder.encode(v.toString());
                    // Encoded text is cut at width bytes; shorter text leaves the rest of the
                    // field zero.
                    bytes.truncate(c.width);
                    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
                    break;
                }
                case pxfShort:
                    PX_put_data_short(px, p, 2, short(v.toInt()));
                    break;
                case pxfLong:
                case pxfAutoInc:
                // Time values are stored straight from v.toInt() as 4-byte longs, with no
                // conversion.
                case pxfTime:
                    PX_put_data_long(px, p, 4, v.toInt());
                    break;
                case pxfDate: {
                    const QDate d = v.toDate();
                    // The date is encoded by pxlib itself, and the value it allocates is freed
                    // with the document's allocator.
                    pxval_t *val = PX_make_date(px, d.year(), d.month(), d.day());
                    PX_put_data_long(px, p, 4, int(val->value.lval));
                    px->free(px, val);
                    break;
                }
                case pxfTimestamp: {
                    const QDateTime t = v.toDateTime();
                    pxval_t *val = PX_make_timestamp(px, t.date().year(), t.date().month(), t.date().day(),
                                                     t.time().hour(), t.time().minute(), t.time().second());
                    PX_put_data_double(px, p, 8, val->value.dval);
                    px->free(px, val);
                    break;
                }
                case pxfNumber:
                case pxfCurrency:
                    PX_put_data_double(px, p, 8, v.toDouble());
                    break;
                case pxfLogical:
                    PX_put_data_byte(px, p, 1, v.toBool() ? 1 : 0);
                    break;
                default:
                    break;
                }
            }
            // Moving by width after every column, null or not, keeps each field at its fixed
            // offset.
            p += c.width;
        }
        // The first rejected record stops the loop; the file is still closed and false returned.
        if (PX_put_record(px, record.data()) < 0) {
            ok = false;
            break;
        }
    }
    PX_close(px);
    PX_delete(px);
    return ok;
}

bool readTable(const QString &path, Table *out)
{
    pxdoc_t *px = PX_new2(quietErrors, nullptr, nullptr, nullptr);
    if (!px)
        return false;
    const QByteArray file = path.toLocal8Bit();
    if (PX_open_file(px, file.constData()) < 0) {
        PX_delete(px);
        return false;
    }
    out->columns.clear();
    out->rows.clear();
    out->codePage = px->px_head->px_doscodepage;
    const int n = PX_get_num_fields(px);
    pxfield_t *fields = PX_get_fields(px);
    for (int i = 0; i < n; ++i)
        out->columns << Column{QString::fromLatin1(fields[i].px_fname), int(uchar(fields[i].px_ftype)),
                               fields[i].px_flen};
    const int records = PX_get_num_records(px);
    bool ok = true;
    for (int r = 0; r < records; ++r) {
        // A failed record ends reading with false; rows read before it stay in out.
        pxval_t **values = PX_retrieve_record(px, r);
        if (!values) {
            ok = false;
            break;
        }
        QVariantList row;
        for (int i = 0; i < n; ++i) {
            pxval_t *v = values[i];
            QVariant value;
            if (!v->isnull) {
                switch (out->columns[i].type) {
                case pxfDate: {
                    // Dates and timestamps come back as text from pxlib and are parsed with the
                    // matching Qt format strings.
                    char *text = PX_date2string(px, v->value.lval, "Y-m-d");
                    value = QDate::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd"));
                    px->free(px, text);
                    break;
                }
                case pxfTimestamp: {
                    char *text = PX_timestamp2string(px, v->value.dval, "Y-m-d H:i:s");
                    value = QDateTime::fromString(QString::fromLatin1(text),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                    px->free(px, text);
                    break;
                }
                case pxfShort:
                case pxfLong:
                case pxfAutoInc:
                case pxfTime:
                case pxfLogical:
                    // Short, long, autoincrement, time and logical values all come back as qint64
                    // taken from lval.
                    value = qint64(v->value.lval);
                    break;
                case pxfNumber:
                case pxfCurrency:
                    value = v->value.dval;
                    break;
                default:
                    // Any other type, alpha included, comes back as raw bytes of the stored
                    // length, not decoded by code page.
                    value = QByteArray(v->value.str.val, v->value.str.len);
                    break;
                }
            }
            row << value;
            // Only non-null values of the types not listed carry a separate string buffer, which
            // is freed before the value itself.
            if (v->type != pxfShort && v->type != pxfLong && v->type != pxfAutoInc && v->type != pxfTime &&
                v->type != pxfLogical && v->type != pxfDate && v->type != pxfNumber &&
                v->type != pxfCurrency && v->type != pxfTimestamp && !v->isnull && v->value.str.val)
                px->free(px, v->value.str.val);
            px->free(px, v);
        }
        // The pointer array is freed only after every value in it.
        px->free(px, values);
        out->rows << row;
    }
    PX_close(px);
    PX_delete(px);
    return ok;
}

} // namespace pxfixture
