#pragma once

#include <QString>
#include <QStringList>

namespace zarvel::receipt {

// What the add command would store in the marking cell (column 6) for a marking code typed into
// `e_mark`, with `chbx_mark` ticked (the tag 1162 byte list of MarkMake) or not (the normalized code
// of MakeShkod). Runs the add command itself on a fresh receipt, so the answer is the stored cell.
struct MarkCell {
    QString cell;
    bool ok = true;       // false when MarkMake failed (the cell holds its failure text)
    QStringList messages; // the message boxes shown on the way ("Ошибка разбора штрих-кода")
};
MarkCell markCell(const QString &code, bool chbxMark);

} // namespace zarvel::receipt
