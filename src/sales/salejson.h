#pragma once

#include "sales/salesjournal.h"

#include <QJsonObject>

namespace zarvel::sales {

// A sale as `zarvel-cli journal --json` and the local API give it: id, source, key, content_hash,
// path, archive_path, receipt_type, total, positions, state, reason, expected_number,
// document_number, fiscal_sign, attempts, created, updated, printed (local times
// "yyyy-MM-ddTHH:mm:ss.zzz", empty when not yet).
QJsonObject saleJson(const Sale &sale);

} // namespace zarvel::sales
