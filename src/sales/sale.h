#pragma once

#include "core/error.h"
#include "printing/printresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace zarvel::sales {

// Where a sale is in its life. Only Done means "on the register".
//   Loaded   - the receipt is built and kept here; not yet sent (or sent and known not printed)
//   Printing - the receipt is about to be sent; `expectedNumber` is the number the register's
//              document gets if it is made
//   Unknown  - sent, but the register could not say whether it made the document
//   Done     - the register made the document (`documentNumber`, `fiscalSign`)
//   Failed   - the register did not print it (refused, cancelled); `reason` says why. Final.
//   Test     - passed without the register (test mode or a total of "0"). Final.
//   Open     - its source is not finished yet (a receipt still open at the cashier workstation):
//              nothing to print until it is; `created` is when the program first saw it so.
//   Held     - sent to a register (or fiscal storage) that has been replaced since: whether it was
//              made there no register can tell. Never printed again automatically; the cashier
//              decides ("Печатать сейчас", "Отметить напечатанным", "Снять с очереди").
enum class SaleState { Loaded, Printing, Unknown, Done, Failed, Test, Open, Held };

// "loaded", "printing", "unknown", "done", "failed", "test", "open", "held": the texts stored and
// shown.
QString saleStateText(SaleState state);
std::optional<SaleState> saleStateFromText(const QString &text);
// Printing and Unknown: the register has to be asked before the sale may be printed again.
inline bool needsSettling(SaleState s)
{
    return s == SaleState::Printing || s == SaleState::Unknown;
}
// Loaded, Printing, Unknown: the sale still waits for its receipt.
inline bool isPending(SaleState s)
{
    return s == SaleState::Loaded || needsSettling(s);
}

// What document a sale makes on the register: a receipt (a write-off too, by its flag), a
// correction receipt, cash put into the drawer or taken out of it.
enum class SaleKind { Receipt, Correction, CashIn, CashOut };

// "receipt", "correction", "cash_in", "cash_out": the texts stored and shown.
QString saleKindText(SaleKind kind);
std::optional<SaleKind> saleKindFromText(const QString &text);
// A fiscal document (a receipt or a correction), read back by its number; cash in and out are not.
inline bool isFiscalKind(SaleKind kind)
{
    return kind == SaleKind::Receipt || kind == SaleKind::Correction;
}

// One sale: one document that must reach the register exactly once.
struct Sale {
    qint64 id = 0;
    SaleKind kind = SaleKind::Receipt;
    QString source;      // kind of source: "file" (exchange folder), "rmk" (cashier database),
                         // "manual" (the cashier's print), "cli" (the command line)
    QString key;         // what identifies the sale in its source: the exchange file's name; for
                         // the cashier database the folder and the receipt number
    QString contentHash; // hex SHA-256 of the source's content (the exchange file's bytes)
    QString path;        // where it was read from (the exchange file's full path)
    QString archivePath; // where the exchange file was moved (empty: not moved)
    QString receiptType; // text of cb_type_check
    QString total;       // text of e_itogo; of cash in or out, the sum
    int positions = 0;   // named rows of the receipt
    QByteArray receipt;  // the receipt as loaded (ReceiptSnapshot), to print it from here
    SaleState state = SaleState::Loaded;
    QString reason;            // why it failed or is unknown, as the cashier reads it
    qint64 expectedNumber = 0; // Printing/Unknown: the document number it gets if made
    printing::PrintIntent intent; // what the register makes if the print went through (type,
                                  // total, write-off), recorded with `expectedNumber`
    qint64 documentNumber = 0; // Done: the register's fiscal document number
    QString fiscalSign;        // Done: its fiscal sign
    int attempts = 0;          // how many times it was sent to the register
    QDateTime created;         // loaded
    QDateTime updated;         // last change of state
    QDateTime printed;         // Done: when the outcome was recorded
    qint64 fileSize = -1;      // the exchange file's size when it was taken (-1: not recorded)
    qint64 fileTimeMs = 0;     // and its modification time (ms since the epoch, UTC)
};

// Who an exchange file was when its sale was taken: without reading the file again, a file that
// stays in the folder is known as that sale's own.
struct FileIdentity {
    qint64 saleId = 0;
    QString key; // the file's name
    qint64 size = 0;
    qint64 timeMs = 0;
    bool archived = false; // the sale's file was moved to the archive
};

// A journal that cannot be used: missing folder, damaged file, locked by another copy, a failed
// write. The message is the cashier's.
class JournalError : public Error {
public:
    using Error::Error;
};

} // namespace zarvel::sales
