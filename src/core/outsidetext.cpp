#include "core/outsidetext.h"

namespace zarvel {

namespace {

bool escaped(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || c == 0xfeff || c == u'\\' ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069); // the direction overrides too
}

} // namespace

QString outsideText(QStringView text, qsizetype maxChars)
{
    QString out;
    out.reserve(qMin(text.size(), maxChars) + 8);
    for (const QChar qc : text) {
        if (out.size() >= maxChars) {
            out += QChar(0x2026);
            return out;
        }
        const char16_t c = qc.unicode();
        if (!escaped(c)) {
            out += qc;
        } else if (c == u'\\') {
            out += QLatin1String("\\\\");
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c <= 0xff) {
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace zarvel
