#include "cashdb/paradoxdump.h"

namespace zarvel::cashdb {

QString escapeDumpText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray paradoxDump(ParadoxTable &table)
{
    QByteArray all;
    dumpParadoxTable(table, [&all](const QByteArray &chunk) { all += chunk; });
    return all;
}

} // namespace zarvel::cashdb
