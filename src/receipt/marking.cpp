#include "receipt/marking.h"

#include "core/dialogs.h"
#include "core/protocols.h"

#include <limits>

namespace zarvel::receipt {

namespace {

// The system's Copy(s, index, count) on a byte string, positions from 1: an index below 1 counts
// as 1, a count that is not positive gives the empty text, a count past the end is cut.
QByteArray copyBytes(const QByteArray &s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QByteArray();
    return s.mid(index - 1, count);
}

QString copyText(const QString &s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    return s.mid(index - 1, count);
}

// The system's Pos: the position of the first occurrence counted from 1, 0 when missing.
template <typename S, typename N> qsizetype pos(const S &s, const N &needle)
{
    return s.indexOf(needle) + 1;
}

// A signed 64-bit decimal integer: an optional sign and at least one digit, nothing else.
std::optional<qint64> decimalInt64(const QByteArray &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    quint64 value = 0;
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const quint64 digit = quint64(c - '0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? qint64(0 - value) : qint64(value);
}

// Where the serial number ends (a position from 1, 0 when it runs to the end): at the first "91"
// (the verification key). A code with the short check code AI 93 instead (milk, water, tobacco
// blocks) has no "91": its serial ends at the first "93" after its start.
template <typename S, typename N> qsizetype serialEnd(const S &s, qsizetype p21, const N &ai91, const N &ai93)
{
    const qsizetype p91 = pos(s, ai91);
    if (p91 > 0)
        return p91;
    return p21 > 0 ? s.indexOf(ai93, p21 + 1) + 1 : 0;
}

} // namespace

QString markFailureText()
{
    return QStringLiteral("Что Вертун - мастер, не получается...");
}

QString markParseErrorMessage()
{
    return QStringLiteral("Ошибка разбора штрих-кода");
}

std::optional<QList<int>> markValues(const QString &code)
{
    // The system works on the code's bytes (UTF-8): positions, the 13-character cut and the serial's
    // character codes are bytes, so every value is a byte. Scanned codes are plain ASCII.
    const QByteArray s = code.toUtf8();
    const qsizetype p01 = pos(s, "01");
    const qsizetype p21 = pos(s, "21");
    const qsizetype p91 = serialEnd(s, p21, QByteArrayLiteral("91"), QByteArrayLiteral("93"));
    const QByteArray gtinText = copyBytes(s, p01 + 2, p21 - p01 - 2);
    const QByteArray serial = copyBytes(s, p21 + 2, p91 - p21 - 2).left(13);
    const std::optional<qint64> gtin = decimalInt64(gtinText);
    if (!gtin)
        return std::nullopt;
    // Upper-case hexadecimal with at least 8 digits (a negative number as its 16-digit two's
    // complement), then padded with "0" to 12 digits.
    QByteArray hex = QByteArray::number(quint64(*gtin), 16).toUpper();
    if (hex.size() < 8)
        hex = hex.rightJustified(8, '0');
    if (hex.size() < 12)
        hex = hex.rightJustified(12, '0');
    QList<int> values;
    values.reserve(2 + (hex.size() + 1) / 2 + serial.size());
    values << 0x44 << 0x4D;
    for (qsizetype i = 0; i < hex.size(); i += 2)
        values << hex.mid(i, 2).toInt(nullptr, 16);
    for (char c : serial)
        values << int(quint8(c));
    return values;
}

QString MarkMake(const QString &code, Dialogs &dialogs, Protocols &protocols)
{
    if (code.isEmpty())
        return QStringLiteral(" ");
    const std::optional<QList<int>> values = markValues(code);
    if (!values) {
        dialogs.showMessage(markParseErrorMessage());
        return markFailureText();
    }
    QString result;
    result.reserve(values->size() * 4);
    for (qsizetype i = 0; i < values->size(); ++i) {
        if (i > 0)
            result += QLatin1Char(',');
        result += QString::number(values->at(i));
    }
    protocols.session(QStringLiteral("Сформирован массив длиной") + QString::number(values->size()));
    protocols.session(QStringLiteral("Массив") + result);
    return result;
}

QString MakeShkod(const QString &code)
{
    if (code.isEmpty())
        return code;
    const qsizetype p21 = pos(code, QLatin1String("21"));
    const qsizetype p91 = serialEnd(code, p21, QStringLiteral("91"), QStringLiteral("93"));
    const QString head = copyText(code, 1, p21 + 1);
    const QString serial = copyText(code, p21 + 2, p91 - p21 - 2).left(13);
    return head + serial + kGroupSeparator;
}

QString ByteToString(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (char b : bytes)
        text += QChar(char16_t(quint8(b) + 48));
    return text;
}

std::optional<QByteArray> tag1162FromCell(const QString &cell)
{
    const QStringList parts = cell.trimmed().split(QLatin1Char(','));
    if (parts.size() > 32)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(parts.size());
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok, 10);
        if (!ok || value < 0 || value > 255)
            return std::nullopt;
        bytes.append(char(quint8(value)));
    }
    return bytes;
}

} // namespace zarvel::receipt
