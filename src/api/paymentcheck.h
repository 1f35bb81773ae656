#pragma once

#include <QString>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::api {

struct ReceiptRequest;

// Why the payments a caller gave do not fit the receipt once it is loaded and totalled, or an
// empty text. The receipt's rules fill the payment fields from the total for a payment type of
// cash or card; a payment the caller named must not be replaced by that: it is refused (422), so
// that no receipt is printed with payments the caller did not send. Also refused: payments below
// the total, or card and advance above it (only cash may exceed it: the change).
QString paymentProblem(const ReceiptRequest &request, const receipt::ReceiptForm &form);

} // namespace zarvel::api
