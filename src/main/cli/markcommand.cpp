#include "main/cli/cli.h"

#include "receipt/markcell.h"

namespace zarvel::cli {

// zarvel-cli mark [--normalized] CODE
// Prints the marking cell the add command would store for CODE, then one newline: the tag 1162
// byte list by default (chbx_mark ticked), the normalized code with --normalized (its group
// separator written as the raw byte 29). A failed conversion prints the failure text and the
// message "Ошибка разбора штрих-кода" on standard error and exits with status 1.
int markCommand(const QStringList &args)
{
    bool normalized = false;
    QStringList rest;
    bool optionsDone = false;
    for (const QString &a : args) {
        if (!optionsDone && a == QLatin1String("--normalized"))
            normalized = true;
        else if (!optionsDone && a == QLatin1String("--"))
            optionsDone = true;
        else
            rest.append(a);
    }
    if (rest.size() != 1) {
        err(QStringLiteral("usage: zarvel-cli mark [--normalized] CODE\n"));
        return 2;
    }
    const receipt::MarkCell result = receipt::markCell(rest.first(), !normalized);
    if (!result.ok) {
        QString text = result.cell + QLatin1Char('\n');
        for (const QString &m : result.messages)
            text += m + QLatin1Char('\n');
        err(text);
        return 1;
    }
    out(result.cell + QLatin1Char('\n'));
    return 0;
}

} // namespace zarvel::cli
