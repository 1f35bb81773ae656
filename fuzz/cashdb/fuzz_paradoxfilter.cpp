// Parses the input as a record filter over a table of a number, a text and a logical column, and
// evaluates it on a record.
#include "cashdb/paradoxfilter.h"
#include "core/error.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace zarvel::cashdb;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ParadoxFilter filter = ParadoxFilter::parse(text, [](const QString &name) {
            ParadoxFilter::Column c;
            if (name.compare(QLatin1String("ChequeNumber"), Qt::CaseInsensitive) == 0)
                c = {0, ParadoxFilter::ColumnClass::Number};
            else if (name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                c = {1, ParadoxFilter::ColumnClass::Text};
            else if (name.compare(QLatin1String("IsRet"), Qt::CaseInsensitive) == 0)
                c = {2, ParadoxFilter::ColumnClass::Logical};
            return c;
        });
        (void)filter.accepts([](int column) -> QVariant {
            switch (column) {
            case 0:
                return 5;
            case 1:
                return QStringLiteral("Молоко");
            default:
                return true;
            }
        });
    } catch (const zarvel::Error &) {
    }
    return 0;
}
