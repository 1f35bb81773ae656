#pragma once

#include <QString>
#include <QStringList>

namespace zarvel::cli {

// Plain output of the headless tool: text is written as UTF-8 bytes, exactly as given.
void out(const QString &text);
void err(const QString &text);
void outBytes(const QByteArray &bytes);

// One subcommand: `args` are the words after its name. Returns the exit status.
using Command = int (*)(const QStringList &args);

int markCommand(const QStringList &args);
int pxdumpCommand(const QStringList &args);
int lastChequeCommand(const QStringList &args);
int registerCommand(const QStringList &args);
// register --settings <command>: the register of the working folder's "[driver]" settings.
int registerWithSettings(const QString &command, bool json);
int reportCommand(const QStringList &args);
int loadCommand(const QStringList &args);
int printCommand(const QStringList &args);
int cashCommand(const QStringList &args);
int autoCommand(const QStringList &args);
int journalCommand(const QStringList &args);
int importCommand(const QStringList &args);
int serveCommand(const QStringList &args);

} // namespace zarvel::cli
