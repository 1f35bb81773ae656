#pragma once

#include "cashdb/paradoxtable.h"

#include <QByteArray>
#include <QString>

namespace zarvel::cashdb {

// The canonical dump of an open table from its current filter: a line of column names, then a line
// per record, values tab-separated in UTF-8 (integers in decimal, numbers as the shortest text that
// reads back to the same double, dates YYYY-MM-DD, times hh:mm:ss.zzz, logical true/false, memo as
// text, other binary values in lower-case hex, null as an empty field; tab, line feed, carriage
// return and backslash in text written as \t \n \r \\). `sink` receives the text in pieces.
template <typename Sink> void dumpParadoxTable(ParadoxTable &table, Sink &&sink);

// The escaped form of one text value of the dump.
QString escapeDumpText(const QString &text);

// The whole dump in memory (for tests and small tables).
QByteArray paradoxDump(ParadoxTable &table);

} // namespace zarvel::cashdb

template <typename Sink> void zarvel::cashdb::dumpParadoxTable(ParadoxTable &table, Sink &&sink)
{
    const auto &fields = table.fields();
    QString line;
    for (int i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char('\t');
        line += escapeDumpText(fields.at(i).name);
    }
    QByteArray chunk = (line + QLatin1Char('\n')).toUtf8();
    for (table.first(); !table.eof(); table.next()) {
        line.clear();
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                line += QLatin1Char('\t');
            line += escapeDumpText(ParadoxTable::displayText(table.value(i), fields.at(i).kind));
        }
        line += QLatin1Char('\n');
        chunk += line.toUtf8();
        if (chunk.size() >= (1 << 16)) {
            sink(chunk);
            chunk.clear();
        }
    }
    sink(chunk);
}
