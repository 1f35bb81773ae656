#include "http/jsonresponse.h"

#include <QJsonDocument>

namespace zarvel::http {

Response jsonResponse(int status, const QJsonObject &body, const QByteArray &challenge)
{
    Response r;
    r.status = status;
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    r.headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    if (status == 401 && !challenge.isEmpty())
        r.headers.append(std::pair<QByteArray, QByteArray>("WWW-Authenticate", challenge));
    return r;
}

} // namespace zarvel::http
