#pragma once

// The saved cashier report: the head (`Memo4`) and then the report lines (`Memo1`), one line each,
// every line ended by CR LF, in Windows-1251, the code page the spreadsheet of a Russian Windows
// reads a ";"-separated file in, whatever the code page of the machine that writes it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zarvel::cashdb {

class CashReport;

struct Cp1251Text {
    QByteArray bytes;
    qsizetype replaced = 0; // characters Windows-1251 cannot hold, written as '?'
};

// The text in Windows-1251; a character the code page has no byte for becomes '?'.
Cp1251Text toWindows1251(QStringView text);

// The bytes of the file: every line of `head`, then every line of `lines`, each ended by CR LF.
Cp1251Text cashReportFileBytes(const QStringList &head, const QStringList &lines);
Cp1251Text cashReportFileBytes(const CashReport &report);

// Writes the file atomically: a failed write leaves an existing file as it was and throws
// zarvel::Error with the reason. Returns the number of characters written as '?'.
qsizetype writeCashReportFile(const QString &path, const CashReport &report);

// "Отчет сохранен в файл " + the path, the message after a save.
QString cashReportSavedText(const QString &path);
// The second message when characters were replaced, empty when none were.
QString cashReportReplacedText(qsizetype replaced);

} // namespace zarvel::cashdb
