#pragma once

#include "http/frontrequest.h"
#include "http/frontsettings.h"

#include <QHostAddress>
#include <QObject>
#include <memory>

namespace zarvel::http {

// The HTTP front of a listener: takes connections and reads requests on a network thread of its
// own (Boost.Beast's parser, so a request's frame is read by a well-kept library), holds every
// client to the limits (connections in all and per address, idle, header, body and write
// time-outs, header and body sizes), checks the frame and asks the routes to admit the headers
// before a body is read, so a request without a credential or with a body too large is refused
// without reading it. Whole requests go to the routes on the thread of this QObject; answers come
// back through a Responder. `Connection: close` and HTTP/1.0 close after the answer.
//
// When a new connection finds no room, the connection that has waited longest for a request is
// closed to make room (one in the middle of a request never is); with none waiting the new one is
// closed. So idle sockets, however many, never keep a client out.
class Front : public QObject {
    Q_OBJECT
public:
    Front(Routes &routes, FrontSettings settings, QObject *parent = nullptr);
    // Stops the network thread; answers not yet sent are dropped.
    ~Front() override;

    // Listens on the address; the port taken (for port 0 the one the system gave), or 0 and why.
    quint16 listen(const QHostAddress &address, quint16 port, QString *why);
    // Takes no new connection; those open are answered and closed after their request.
    void stopAccepting();
    bool accepting() const;
    FrontStats stats() const;
    const FrontSettings &settings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace zarvel::http
