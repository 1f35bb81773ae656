#include "main/cli/cli.h"

namespace zarvel::cli {

int registerCommand(const QStringList &)
{
    err(QStringLiteral("not available yet\n"));
    return 2;
}

} // namespace zarvel::cli
