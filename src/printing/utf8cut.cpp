#include "printing/utf8cut.h"

#include <QByteArray>

namespace zarvel::printing {

QString cutUtf8(const QString &text, int maxBytes)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return text;
    qsizetype end = qMax(maxBytes, 0);
    // Step back over continuation bytes (10xxxxxx) to the start of the character that was split.
    while (end > 0 && (quint8(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(bytes.constData(), end);
}

} // namespace zarvel::printing
