// A marking code as scanned (any bytes, read as UTF-8): MarkMake, MakeShkod, the add command's
// cell, printing's reading of the byte list, and Money's parser on the same text.
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "receipt/markcell.h"
#include "receipt/marking.h"
#include "receipt/money.h"

#include <cstdint>
#include <cstdlib>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString code = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    ManualClock clock;
    Protocols protocols(clock);
    protocols.setChbx_protokol(true);
    HeadlessDialogs dialogs;
    const QString list = MarkMake(code, dialogs, protocols);
    if (code.isEmpty()) {
        check(list == QStringLiteral(" "));
    } else if (list == markFailureText()) {
        check(dialogs.messages.size() == 1);
    } else {
        check(dialogs.messages.isEmpty());
        check(list.startsWith(QStringLiteral("68,77,")));
        // Every value is a byte; a list printing can read whenever it fits the tag.
        const QStringList parts = list.split(QLatin1Char(','));
        for (const QString &p : parts) {
            bool ok = false;
            const int v = p.toInt(&ok);
            check(ok && v >= 0 && v <= 255);
        }
        if (parts.size() <= 32)
            check(tag1162FromCell(list).has_value());
        check(protocols.mmo1().size() == 2);
    }

    const QString normalized = MakeShkod(code);
    if (code.isEmpty())
        check(normalized.isEmpty());
    else
        check(normalized.endsWith(kGroupSeparator));

    const MarkCell cell = markCell(code, true);
    check(cell.cell == MarkMake(code.trimmed(), dialogs, protocols));
    (void)ByteToString(code.toUtf8());

    // Money: whatever parses prints back to a text that parses to the same value.
    for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        if (const auto m = Money::tryParse(code, sep)) {
            const QString text = m->toString(sep);
            const auto again = Money::tryParse(text, sep);
            check(again.has_value() && *again == *m);
        }
    }
    return 0;
}
