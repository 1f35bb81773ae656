#pragma once

#include "api/receiptrequest.h"
#include "printing/cashmovement.h"
#include "receipt/money.h"

#include <QByteArray>
#include <QString>

namespace zarvel::api {

// Cash put into the drawer or taken out of it, as the selling program sends it.
struct CashRequest {
    printing::CashMovement movement = printing::CashMovement::In;
    receipt::Money sum;
    // Hex SHA-256 of the movement and the sum: two bodies of the same movement have the same hash,
    // whatever their spelling ("100.5", "100,50", 100.5).
    QString hash;
};

// Reads a JSON body {"type": "in" | "out", "sum": number or text with "." or ","}. Throws
// RequestError ("bad_json", "bad_field", "unknown_field") naming the field. What the register
// would refuse of the sum is not checked here (printing::cashSumProblem: the API's 422).
CashRequest parseCashRequest(const QByteArray &body);

} // namespace zarvel::api
