#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace zarvel::http {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A request as the front hands it to the routes: its frame already checked (one Host that names
// this listener, no conflicting lengths, each single header once), its headers admitted by the
// routes, its body read within the limits.
struct Request {
    QByteArray method;  // as sent: "GET", "POST", ...
    QByteArray target;  // as sent: "/v1/receipts/12?wait=5"
    QString path;       // the target's path, percent-decoded
    QList<std::pair<QString, QString>> query; // decoded
    HeaderList headers; // as sent, in their order
    QByteArray body;
    QString peer; // the client's address
    bool hasBody = false; // a Content-Length above 0 or a chunked body

    // The first header of that name (names compared without case); empty when none.
    QByteArray header(QByteArrayView name) const;
    int headerCount(QByteArrayView name) const;
};

struct Response {
    int status = 200;
    HeaderList headers;
    QByteArray body;
};

// Why the front or the routes refuse a request before its body is read.
struct Refusal {
    int status = 400;
    QString error;  // the code the client reads ("unauthorized", "too_large", ...)
    QString detail; // what is wrong, in a sentence
};

// The way back to the client of one request, usable from the routes' thread at any later time:
// the first `send` answers, later ones do nothing; one whose client went away does nothing either.
class Responder {
public:
    struct Link {
        virtual ~Link() = default;
        virtual void send(Response response) = 0;
        virtual bool open() const = 0;
    };

    Responder() = default;
    explicit Responder(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    void send(Response response) const
    {
        if (m_link)
            m_link->send(std::move(response));
    }
    // The client is still connected and has not been answered.
    bool open() const { return m_link && m_link->open(); }

private:
    std::shared_ptr<Link> m_link;
};

// One set of routes a listener serves (the local API; another listener serves its own set).
class Routes {
public:
    virtual ~Routes() = default;
    // Called on the front's network thread once the headers are read, before the body: answers
    // why the request is refused (a missing or wrong credential), or nothing. It reads only what
    // does not change while the front serves.
    virtual std::optional<Refusal> admit(const Request &headers) const = 0;
    // The answer of a refusal in this listener's own error form (network thread too).
    virtual Response refusalResponse(const Refusal &refusal) const = 0;
    // Called on the thread of the front's QObject with the whole request; answers through the
    // responder now or later.
    virtual void handle(const Request &request, Responder responder) = 0;
};

} // namespace zarvel::http
