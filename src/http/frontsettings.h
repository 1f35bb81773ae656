#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QtGlobal>

namespace zarvel::http {

// The limits and rules a listener holds its clients to.
struct FrontSettings {
    int maxConnections = 256; // open at once, all clients together
    int maxPerPeer = 64;      // open at once from one address
    int idleMs = 30'000;      // waiting for a request to begin
    int headerMs = 10'000;    // from a request's first byte to the end of its headers
    int bodyMs = 30'000;      // to read its body
    int writeMs = 30'000;     // to write an answer
    int maxHeaderBytes = 16 * 1024;
    qint64 maxBodyBytes = 1024 * 1024;
    bool jsonBodies = true; // a body must be "Content-Type: application/json" (415)
    // Names a Host header may give besides the bound address and "localhost" (`[api] hosts=`).
    QStringList extraHosts;
    // Headers that may be given once only (names in lower case).
    QList<QByteArray> singleHeaders = {"host", "authorization", "content-length", "content-type",
                                       "transfer-encoding"};
};

// What the front has done since it started (read from any thread).
struct FrontStats {
    qint64 accepted = 0;      // connections taken
    qint64 open = 0;          // connections open now
    qint64 evicted = 0;       // idle connections closed to make room
    qint64 turnedAway = 0;    // connections closed at once: no room and none idle
    qint64 timedOut = 0;      // connections closed for a time-out
    qint64 refused = 0;       // requests refused before the routes saw them
    qint64 refusedAuth = 0;   // of those, 401
    qint64 requests = 0;      // requests handed to the routes
    qint64 bytesRead = 0;     // every byte read from clients
};

} // namespace zarvel::http
