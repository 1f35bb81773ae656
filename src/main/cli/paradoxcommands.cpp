#include "main/cli/cli.h"

namespace zarvel::cli {

int pxdumpCommand(const QStringList &)
{
    err(QStringLiteral("not available yet\n"));
    return 2;
}

int lastChequeCommand(const QStringList &)
{
    err(QStringLiteral("not available yet\n"));
    return 2;
}

} // namespace zarvel::cli
