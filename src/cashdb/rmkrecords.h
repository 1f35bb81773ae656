#pragma once

// What the cashier workstation's records mean to this program: the event codes of "TranzT.DB"
// (`TranzType`, `DocKindCode`, `Info`), the text form of the values the import and the cashier
// report work with, `MyCase` (the quantity of a returned ware) and the ware names of "SprT.DB"
// (`GetNameWare` and the per-calculation cache `WareNames`).

#include "cashdb/paradoxtable.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>

#include <memory>
#include <optional>

namespace zarvel::cashdb {

// Values of `TranzType`.
namespace tranz {
inline constexpr int OpensReceipt = 42;       // the receipt's records run from here
inline constexpr int WareLine = 11;           // one position
inline constexpr int DropsWareLine = 12;      // the ware line directly before it is not taken
inline constexpr int WriteOffOrDiscount = 87; // after a sale line: Quantity >= 99 marks a write-off
inline constexpr int Abandons = 56;           // the open receipt is abandoned
inline constexpr int ClosesReceipt = 55;      // closes the receipt the last 42 opened
} // namespace tranz

// Values of `DocKindCode` on a ware line.
namespace dockind {
inline constexpr int Sale = 1;
inline constexpr int Return = 2;
} // namespace dockind

// Values of `Info`: the payment kind of a receipt.
namespace payment {
inline constexpr int Cash = 1;
inline constexpr int NonCash = 2;
} // namespace payment

// The `Quantity` of an 87 record from which on the receipt is a write-off.
inline constexpr double kWriteOffQuantity = 99.0;

// File names of the workstation's tables and their paths in a database folder.
QString tranzTablePath(const QString &dbFolder);
QString waresTablePath(const QString &dbFolder);

// The columns of one "TranzT.DB" record that this program reads.
struct TranzRecord {
    qint64 recNo = 0; // record number in chain order
    qint64 id = 0;
    QDate tranzDate;
    QTime tranzTime;
    int tranzType = 0;
    qint64 chequeNumber = 0;
    qint64 seller = 0;
    qint64 wareCode = 0;
    double price = 0;
    double quantity = 0;
    double summ = 0;
    double priceWD = 0;
    double summWD = 0;
    qint64 chequeType = 0;
    qint64 info = 0;
    int docKindCode = 0;
};

// Reads the current record of an open "TranzT.DB". Throws zarvel::Error for a table without one
// of these columns.
TranzRecord readTranzRecord(const ParadoxTable &table);

// The text of a number as the window writes it: at most 15 significant digits, `separator` as the
// decimal separator ("1,5", "-0,25", "1E-5").
QString numberText(double value, QChar separator);
// A number text in `separator` read back; nullopt for a text that is no number.
std::optional<double> readNumberText(const QString &text, QChar separator);

// A quantity as the receipt writes it: the shortest text with at most four decimals, rounded
// halfway to even, in `separator` ("3", "0,5", "1234567,125").
QString quantityText(double value, QChar separator);

// The quantity of a returned ware: the workstation stores it negative; the result is the
// magnitude as quantity text, for any size and with fractions ("-3" gives "3", "-0,5" gives
// "0,5"). A text that is no number gives "0".
QString MyCase(const QString &text, QChar separator);

// The work-grid row of a record (`sg2`): TranzType, DocKindCode, WareCode, Price, Quantity, Summ,
// Info, "time1", ChequeNumber, "", PriceWD, SummWD; numbers in `separator`.
enum Sg2Column {
    Sg2TranzType = 0,
    Sg2DocKindCode = 1,
    Sg2WareCode = 2,
    Sg2Price = 3,
    Sg2Quantity = 4,
    Sg2Summ = 5,
    Sg2Info = 6,
    Sg2Time = 7,
    Sg2ChequeNumber = 8,
    Sg2Empty = 9,
    Sg2PriceWD = 10,
    Sg2SummWD = 11,
    Sg2ColumnCount = 12,
};
QStringList sg2Row(const TranzRecord &record, QChar separator);

// The payment rule of a ware line: when the text of its `Info` sorts before "9" (character by
// character), the receipt's payment kind becomes the previous record's `Info`.
bool infoSetsPaymentKind(const QString &infoText);

// A number typed by the cashier (a receipt number, a ware code): trimmed, whole, no other
// characters. nullopt otherwise.
std::optional<qint64> parseWholeNumber(const QString &text);

// Ware names of "SprT.DB", each code looked up once. The table is opened at the first lookup and
// stays open until the object goes; each new code is found with an equality filter on `Code`,
// and after many distinct codes the rest of the names are read in one pass. Meant for one
// calculation (an import, a report): names changed at the workstation meanwhile are not seen.
class WareNames {
public:
    explicit WareNames(QString dbFolder);
    ~WareNames();
    WareNames(const WareNames &) = delete;
    WareNames &operator=(const WareNames &) = delete;

    // `Name` of the first ware with this code as stored (untrimmed), empty when there is none.
    // Throws zarvel::Error when the table cannot be read.
    QString storedName(qint64 code);
    // The trimmed name.
    QString name(qint64 code) { return storedName(code).trimmed(); }

    // Lookups that read the table (for tests and benchmarks).
    int tableReads() const { return m_reads; }

private:
    void openTable();
    void readAll();

    QString m_dbFolder;
    std::unique_ptr<ParadoxTable> m_table;
    QHash<qint64, QString> m_names;
    bool m_all = false;
    int m_reads = 0;
};

// `GetNameWare`: the trimmed `Name` of the ware `code` in `dbFolder`/"SprT.DB", empty when no
// ware has that code. `code` is the code as text; a text that is no whole number throws
// zarvel::Error, as does a table that cannot be read. The table is opened and closed here.
QString GetNameWare(const QString &dbFolder, const QString &code);

} // namespace zarvel::cashdb
