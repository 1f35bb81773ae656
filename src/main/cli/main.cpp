#include "main/cli/cli.h"

#include <QCoreApplication>
#include <cstdio>

namespace zarvel::cli {

void outBytes(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void out(const QString &text)
{
    outBytes(text.toUtf8());
}

void err(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace zarvel::cli

namespace {

struct Entry {
    const char *name;
    zarvel::cli::Command run;
    const char *usage;
};

const Entry kCommands[] = {
    {"mark", zarvel::cli::markCommand, "mark [--normalized] CODE"},
    {"pxdump", zarvel::cli::pxdumpCommand, "pxdump TABLE [--filter EXPR]"},
    {"last-cheque", zarvel::cli::lastChequeCommand, "last-cheque DBFOLDER"},
    {"register", zarvel::cli::registerCommand, "register DIR|--settings <command> [--json]"},
    {"report", zarvel::cli::reportCommand,
     "report DBDIR --from YYYY-MM-DD --to YYYY-MM-DD [--title TEXT] [--out FILE] [--decimal-separator C] "
     "[--json]"},
    {"load", zarvel::cli::loadCommand,
     "load FILE [--encoding utf-8|cp1251] [--decimal-separator C] [--sno] [--mark] [--json]"},
    {"print", zarvel::cli::printCommand, "print FILE --register DIR [load options] [--json]"},
    {"cash", zarvel::cli::cashCommand, "cash in|out SUM --register DIR [--key KEY] [--wait SECONDS] [--json]"},
    {"auto", zarvel::cli::autoCommand, "auto --exchange DIR --archive DIR | --rmk DBDIR [--register DIR] [--until-idle]"},
    {"journal", zarvel::cli::journalCommand, "journal [--day YYYY-MM-DD] [--json]"},
    {"import", zarvel::cli::importCommand, "import DBDIR NUMBER [--decimal-separator C] --json"},
    {"serve", zarvel::cli::serveCommand, "serve [--register DIR] [--port N]"},
};

int usage()
{
    QString text = QStringLiteral("usage: zarvel-cli <command> ... | --version\ncommands:\n");
    for (const Entry &e : kCommands)
        text += QStringLiteral("  ") + QString::fromUtf8(e.usage) + QLatin1Char('\n');
    zarvel::cli::err(text);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The window's names: the same application data folder (the journal of sales, the emulator).
    QCoreApplication::setApplicationName(QStringLiteral("zarvel_simple"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zarvel"));
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    if (name == QLatin1String("--version") && args.isEmpty()) {
        zarvel::cli::out(QStringLiteral("zarvel-cli " ZARVEL_VERSION "\n"));
        return 0;
    }
    for (const Entry &e : kCommands) {
        if (name == QLatin1String(e.name))
            return e.run(args);
    }
    return usage();
}
