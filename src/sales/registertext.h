#pragma once

#include <QString>

namespace zarvel::fiscal {
class FiscalDriver;
}

namespace zarvel::sales {

// The register's own words for its last answer, with the vendor's code when there is one
// ("Нет бумаги (код 44)"); a failing component's message when even that cannot be read.
QString registerErrorText(fiscal::FiscalDriver &driver, int code);

} // namespace zarvel::sales
