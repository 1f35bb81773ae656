#pragma once

#include "api/apiserver.h"

namespace zarvel::api {

// A sale whose outcome is final: done, failed, or passed without the register.
bool isFinal(sales::SaleState s);
// An answer with the error body.
ApiReply error(int status, const QString &code, const QString &detail);

} // namespace zarvel::api
