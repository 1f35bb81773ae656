#pragma once

// The import of one receipt of the workstation by its number: the receipt's records copied into
// the work grid `sg2`, then the record walk (42 opens, 11 ware line, 12 drops the line before it,
// 87 after a sale line with a quantity of 99 or more marks a write-off, 56 abandons, 55 closes),
// giving the positions to add, the lines to log, the write-off flag and the payment kind. The
// result is a plan; the receipt library's side applies it to the receipt being composed.
//
// Each closed receipt with the number is processed once, in table order (a second 55 without a
// new 42 adds nothing); an error while reading ends the walk where it happened and what was
// found before it stays in the plan.

#include "cashdb/rmkrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zarvel::cashdb {

// Which command imports: the import by number and the automatic pickup log a returned ware
// differently.
enum class ImportFlavor { ByNumber, Pickup };

// One step of the walk, in order.
struct ImportAction {
    enum class Kind { Log, Position };
    Kind kind = Kind::Log;
    QString text; // the log line (Kind::Log)

    // Kind::Position: the fields of the manual entry, then the add command.
    QString wareCode;       // E_warecode
    QString wareName;       // E_warename, as stored; e_tovar takes it
    QString price;          // e_price (PriceWD)
    QString quantity;       // e_quantity
    int typeCheckIndex = 0; // cb_type_check: 0 sale receipt, 1 return receipt
};

// How the receipt's records end.
enum class ReceiptState {
    Absent,    // no record with the number
    Closed,    // at least one receipt with the number was closed (55) and processed
    Open,      // a 42 without its 55 yet: the workstation is still writing it
    Abandoned, // the last receipt with the number was abandoned (56), none closed
    Unopened,  // records with the number, but no 42 that a 55 closes
};

struct RmkImport {
    qint64 number = 0;
    QList<QStringList> sg2;         // the work grid, one row per record
    QList<ImportAction> actions;    // positions and log lines in order
    int positions = 0;              // positions added
    bool writeOff = false;          // WriteOffReceipt
    std::optional<int> paymentKind; // from the payment rule; 1 cash, 2 non-cash
    QString lastWareCode;           // E_warecode after the walk
    QString lastWareName;           // E_warename after the walk
    ReceiptState state = ReceiptState::Absent;
    std::optional<QString> error; // the failure that ended the import
};

// The import of receipt `number` from `dbFolder`. Numbers are written with `separator`. Never
// throws: a failure is in `error`. `names` (optional) is a ware-name cache to reuse.
RmkImport importRmkReceipt(const QString &dbFolder, qint64 number, QChar separator, ImportFlavor flavor,
                           WareNames *names = nullptr);

// The walk alone, over work-grid rows (for the import above and its tests). `lookup` gives the
// stored name of a ware code and may throw zarvel::Error.
void walkRmkRecords(RmkImport &import, QChar separator, ImportFlavor flavor,
                    const std::function<QString(qint64 code)> &lookup);

// The texts the import logs.
namespace importlog {
QString sale(const QString &name);         // "Продажа, внесли данные по товару "
QString writeOff(const QString &name);     // "Списание, внесли данные по товару "
QString returned(const QString &name);     // "Внесли данные по товару "
QString pickupReturn(const QString &name); // "Возврат, внесли данные по товару "
inline constexpr const char16_t *cash = u"способ оплаты - налично ";
inline constexpr const char16_t *nonCash = u"способ оплаты - безналично ";
inline constexpr const char16_t *dataError = u"Ошибка в данных РМК";
inline constexpr const char16_t *printTimerStarted = u"Запустили таймер печати чека";
} // namespace importlog

} // namespace zarvel::cashdb
