#include "sales/registertext.h"

#include "core/error.h"
#include "fiscal/fiscaldriver.h"

namespace zarvel::sales {

QString registerErrorText(fiscal::FiscalDriver &driver, int code)
{
    QString text;
    try {
        text = driver.errorDescription();
    } catch (const Error &e) {
        text = e.message();
    }
    return code != 0 ? text + QStringLiteral(" (код ") + QString::number(code) + QLatin1Char(')') : text;
}

} // namespace zarvel::sales
