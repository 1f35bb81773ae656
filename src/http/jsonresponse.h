#pragma once

#include "http/frontrequest.h"

#include <QJsonObject>

namespace zarvel::http {

// A JSON answer that no cache keeps; a 401 carries `challenge` (WWW-Authenticate) when given.
Response jsonResponse(int status, const QJsonObject &body, const QByteArray &challenge = {});

} // namespace zarvel::http
