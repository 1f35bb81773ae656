#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zarvel {
class Dialogs;
}

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

// The exchange file: one sale per file, written by another program into the exchange folder.
// Eight header lines (department, payment type, tax system, receipt type, payment method, cash,
// card, advance), then one ";"-separated goods line per receipt row. UTF-8 or Windows-1251.

// Names the directory search takes: "obmen_" and anything after it.
inline QString exchangePattern()
{
    return QStringLiteral("obmen_*");
}

// The operation number in a file name (without its folder): the text after the first "_" up to
// and including the first "." after it; the part of that before its first "_". Empty when there is
// none: "obmen_12_345.csv" gives "12", "obmen_123.csv" gives "".
QString operationNumber(const QString &fileName);

// The file's lines: bytes as UTF-8 (rg1 = 0, or anything but 1) or Windows-1251 (rg1 = 1); lines
// end at CR LF, LF or CR; a final line end starts no further line. A UTF-8 byte-order mark at the
// start is dropped.
QStringList exchangeLines(const QByteArray &bytes, int rg1);

// A header line as it is applied: trimmed, then every ";" removed.
QString headerValue(const QString &line);

// The fields a goods line sets, by index (0 name, 1 quantity, 2 price, 3 payment object, 4 VAT
// rate, 5 marking code); an unset field keeps what the entry control holds.
using GoodsFields = std::array<std::optional<QString>, 6>;
// Splits one goods line: fields separated by ";", each trimmed; an empty field takes the whole
// trimmed remainder of the line, unless that remainder is only separators and blanks (padding is
// never a value); fields after the sixth are ignored; the text after the last ";" sets the price,
// payment object, VAT rate or marking code when that is the next field.
GoodsFields splitGoodsLine(const QString &line);
// The seventh field of a goods line: how a marked good's quantity is counted (empty for pieces,
// "кг" for a weighed good, "1/2" for a part of a package; receipt/markmeasure.h). Empty when the
// line has no seventh field.
QString goodsMeasureField(const QString &line);

// A file the load refuses for its content: a header line 1 that is no whole number, a list text
// that is no entry of its list, a number that is none, a correction without its basis
// (exchangecontent.h). Nothing of the file is applied; the message names the line and the text.
class ExchangeContentError : public ConvertError {
public:
    using ConvertError::ConvertError;
};

// Applies the lines of an exchange file to the receipt (load steps 9 to 11 without the events):
// header lines 1 to 8 (and 9 to 11 of a correction: ReceiptForm::setCorrection), then one add per
// goods line (blank lines skipped). Amounts, quantities and prices are written in the receipt's
// system separator whichever of "," and "." the file used. A header line 1 that is neither empty
// nor a whole number, or any of exchangecontent.h's contentProblems, raises ExchangeContentError
// before anything is applied. The receipt should be cleared before.
void applyExchangeLines(receipt::ReceiptForm &form, const QStringList &lines);

// The hex SHA-256 of an exchange file's bytes: with its name, what makes a sale the same sale.
QString contentHash(const QByteArray &bytes);

// The time stamp of archive names: "YY_DD_MM_hh_mm_zzz".
QString archiveTimeStamp(const QDateTime &t);
// The moved file's name: time stamp, "_", the exchange file's name, ".txt".
QString archiveName(const QDateTime &t, const QString &fileName);
// The moved file's name when the register did not print the sale: "..._ОШИБКА.txt".
QString failedArchiveName(const QString &archiveName);
// The archive copy: "obmen_archive_" + time stamp + ".csv".
QString archiveCopyName(const QDateTime &t);
// The archive copy's content (UTF-8): department, payment type, tax system, receipt type,
// payment method, cash, card, receipt total, for a correction its three lines of basis (type,
// day, order's number), then one line per named row (name, quantity, price,
// payment object, VAT, marking cell, each trimmed and followed by ";"). Lines end in CR LF.
QByteArray archiveCopy(const receipt::ReceiptForm &form);

} // namespace zarvel::exchange
