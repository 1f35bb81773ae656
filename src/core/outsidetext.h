#pragma once

#include <QString>
#include <QStringView>

namespace zarvel {

// A value that came from outside (a client's path, a header) made fit for one protocol line:
// control characters, line and paragraph separators, the byte-order mark and the backslash written
// as escapes ("\n", "\x7f", "\u2028", "\\"), so that no value can end a line or forge one, and
// cut to `maxChars` characters with "…" when longer.
QString outsideText(QStringView text, qsizetype maxChars = 200);

} // namespace zarvel
