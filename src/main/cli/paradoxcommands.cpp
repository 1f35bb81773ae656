// pxdump TABLE [--filter EXPR]: the canonical dump of a Paradox table.
// last-cheque DBFOLDER: the greatest ChequeNumber of DBFOLDER/TranzT.DB.
#include "main/cli/cli.h"

#include "cashdb/paradoxdump.h"
#include "cashdb/paradoxscan.h"
#include "cashdb/paradoxtable.h"
#include "core/error.h"

namespace zarvel::cli {

int pxdumpCommand(const QStringList &args)
{
    QString table;
    QString filter;
    bool haveFilter = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--filter") && i + 1 < args.size()) {
            filter = args.at(++i);
            haveFilter = true;
        } else if (table.isEmpty() && !args.at(i).startsWith(QLatin1String("--"))) {
            table = args.at(i);
        } else {
            err(QStringLiteral("usage: zarvel-cli pxdump TABLE [--filter EXPR]\n"));
            return 2;
        }
    }
    if (table.isEmpty()) {
        err(QStringLiteral("usage: zarvel-cli pxdump TABLE [--filter EXPR]\n"));
        return 2;
    }

    try {
        cashdb::ParadoxTable t;
        t.setTableName(table);
        t.open();
        if (haveFilter) {
            // Set on the open table, a filter that does not parse reports why.
            t.setFilter(filter);
            t.setFiltered(true);
        }
        cashdb::dumpParadoxTable(t, [](const QByteArray &chunk) { outBytes(chunk); });
        return 0;
    } catch (const Error &e) {
        err(e.message() + QLatin1Char('\n'));
        return 1;
    }
}

int lastChequeCommand(const QStringList &args)
{
    if (args.size() != 1) {
        err(QStringLiteral("usage: zarvel-cli last-cheque DBFOLDER\n"));
        return 2;
    }
    try {
        out(QString::number(cashdb::greatestChequeNumber(args.first())) + QLatin1Char('\n'));
        return 0;
    } catch (const Error &e) {
        err(e.message() + QLatin1Char('\n'));
        return 1;
    }
}

} // namespace zarvel::cli
