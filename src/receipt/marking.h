#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zarvel {
class Dialogs;
class Protocols;
} // namespace zarvel

namespace zarvel::receipt {

// Marking codes. The input is the marking code as scanned, trimmed by the add command.

// The cell text of a MarkMake that failed.
QString markFailureText(); // "Что Вертун - мастер, не получается..."
// The message box MarkMake shows when it fails.
QString markParseErrorMessage(); // "Ошибка разбора штрих-кода"
// The group separator (character 29).
inline constexpr QChar kGroupSeparator = QChar(29);

// The pure conversion behind MarkMake: the tag 1162 values (type code 68, 77, the GTIN as six
// big-endian bytes, the serial's character codes), or nothing when the GTIN text is empty or not a
// decimal integer. Not for the empty code (MarkMake answers " " before converting).
std::optional<QList<int>> markValues(const QString &code);

// The tag 1162 byte list of a marking code as decimal numbers joined by ",", " " for the empty
// code, or markFailureText() after showing markParseErrorMessage() through `dialogs`. On success
// writes the two session protocol lines "Сформирован массив длиной<n>" and "Массив<list>"
// (Protocols writes only while chbx_protokol is ticked).
QString MarkMake(const QString &code, Dialogs &dialogs, Protocols &protocols);

// The normalized marking code: the code up to and including the first "21", the serial (at most
// 13 characters, up to the first "91"), then one group separator. The empty code stays empty.
QString MakeShkod(const QString &code);

// A byte array as text for the log: each byte's value plus 48 as one character code.
QString ByteToString(const QByteArray &bytes);

// Printing's reading of a mode-A marking cell (marking mode A): the trimmed cell split at
// "," into whole numbers. Nothing when a part is not a whole number (printing's conversion error),
// when a value lies outside 0..255, or when there are more than 32 values (the two cases the Part
// leaves open: a tag of bytes cannot hold them, so the receipt is refused).
std::optional<QByteArray> tag1162FromCell(const QString &cell);

} // namespace zarvel::receipt
