#pragma once

#include "main/cli/headlessdesk.h"
#include "printing/printresult.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace zarvel::cli {

// "printed", "not-printed", "unknown", "waiting".
QString statusText(printing::PrintStatus s);

// A print of the desk (`print`: the cashier's print of the loaded receipt, a cash movement...; none
// when nothing was loaded), waited for until `waitSeconds` have passed; a sale the register could
// not take by then is taken off the queue, so that "not printed" stays true.
std::optional<printing::PrintResult> printAndWait(HeadlessDesk &h, int waitSeconds,
                                                  const std::function<printing::PrintResult()> &print);

// "print" of the JSON answer: status, the document or the reason, the sale. `loaded` false and
// `messages`: nothing was loaded, the messages say why.
QJsonObject printJson(const std::optional<printing::PrintResult> &result, bool loaded, const QStringList &messages);

} // namespace zarvel::cli
