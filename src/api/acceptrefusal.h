#pragma once

#include "api/apiserver.h"
#include "receipt/money.h"

#include <optional>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::api {

// What printing would refuse, refused when the API accepts it (422 "unprintable", the first
// problem's field named as the request names it: "items[2].quantity", "receipt_type",
// "correction"...; every problem in "problems"), so that 202 means "will print unless the register
// fails". Nothing when it may be sent.
std::optional<ApiReply> receiptRefusal(const receipt::ReceiptForm &form);
// The same for the sum of a cash movement (field "sum").
std::optional<ApiReply> cashRefusal(receipt::Money sum);

} // namespace zarvel::api
