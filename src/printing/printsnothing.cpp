#include "printing/printsnothing.h"

#include "receipt/receiptform.h"

namespace zarvel::printing {

QString PrintsNothing::reason() const
{
    switch (why) {
    case TestMode:
        return QStringLiteral("Тестовый режим: чек не передан в ККМ");
    case ZeroTotal:
        return QStringLiteral("ИТОГО = 0: чек не передан в ККМ");
    case Prints:
        break;
    }
    return QString();
}

PrintsNothing printsNothing(bool testMode, const QString &total)
{
    if (testMode)
        return {PrintsNothing::TestMode};
    if (total == QStringLiteral("0"))
        return {PrintsNothing::ZeroTotal};
    return {};
}

PrintsNothing printsNothing(bool testMode, const receipt::ReceiptForm &form)
{
    return printsNothing(testMode, form.e_itogo());
}

} // namespace zarvel::printing
