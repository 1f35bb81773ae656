#pragma once

// The JSON object of what a load built, shared by the commands that load a receipt headless:
// {"params": {...}, "rows": [[10 cell texts]...], "totals": {...}, "messages": [...], "log": [...]},
// every value the text the window would show.

#include <QJsonObject>
#include <QStringList>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::cli {

// `messages`: the texts of the message boxes in order; `log`: the texts given to writelog, without
// their time stamps.
QJsonObject receiptLoadJson(const receipt::ReceiptForm &form, const QStringList &messages,
                            const QStringList &log);

} // namespace zarvel::cli
