#pragma once

#include "http/frontrequest.h"
#include "http/frontsettings.h"

#include <optional>

namespace zarvel::http {

// The address a listener is bound to, as the Host check reads it.
struct BoundAddress {
    QString address; // "127.0.0.1", "::1"
    bool any = false; // 0.0.0.0 or ::: every address of the computer
};

// The checks of a request's frame made from its headers alone, before the routes see it and
// before its body is read. Each answers the refusal or nothing.

// Each single header at most once; no Transfer-Encoding beside a Content-Length; HTTP/1.1 names a
// Host; the Host is this listener's (DNS rebinding: a page of another site that makes its name
// point at 127.0.0.1 still sends its own name).
std::optional<Refusal> checkFrame(const Request &headers, int version, const FrontSettings &settings,
                                  const BoundAddress &bound);
// The host part of a Host header names this listener: the bound address, "localhost", a name of
// `extraHosts`, or when bound to every address any IP address.
bool hostAllowed(QByteArrayView host, const FrontSettings &settings, const BoundAddress &bound);
// After the routes admitted the headers: the body is not over the limit (413) and is JSON (415).
std::optional<Refusal> checkBody(const Request &headers, std::optional<quint64> contentLength,
                                 const FrontSettings &settings);
// "application/json", any case, with parameters or none.
bool isJsonContentType(QByteArrayView value);
// The origin-form target ("/path?query") read into the request's path and query; false when it
// is not one.
bool readTarget(const QByteArray &target, Request &request);

} // namespace zarvel::http
