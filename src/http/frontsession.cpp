// One connection of a front: its requests read, checked, handed to the routes and answered.
#include "http/frontnet.h"

#include <QMetaObject>

#include <limits>

namespace zarvel::http::net {

using std::chrono::milliseconds;

void Session::readStart()
{
    m_phase = Phase::Waiting;
    m_parser.reset();
    touch();
    if (m_buffer.size() > 0) {
        readHeader();
        return;
    }
    m_stream.expires_after(milliseconds(m_net.settings.idleMs));
    m_stream.async_read_some(m_buffer.prepare(kReadChunk),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onFirstBytes(ec, n); });
}

void Session::onFirstBytes(beast::error_code ec, std::size_t n)
{
    m_net.counters.bytesRead += qint64(n);
    if (ec) {
        timedOut(ec);
        close();
        return;
    }
    m_buffer.commit(n);
    readHeader();
}

void Session::readHeader()
{
    m_parser.emplace();
    m_parser->header_limit(std::uint32_t(m_net.settings.maxHeaderBytes));
    // No limit while the headers are read: a Content-Length over it is answered by the front's own
    // checks, after the credential (401 before 413); the limit is set for the body read itself.
    // (Beast 1.74 compares the length with an empty optional as if over it: the largest number
    // stands for "none".)
    m_parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    m_stream.expires_after(milliseconds(m_net.settings.headerMs));
    const std::size_t before = m_buffer.size();
    bhttp::async_read_header(m_stream, m_buffer, *m_parser,
                             [self = shared_from_this(), before](beast::error_code ec, std::size_t n) {
                                 self->counted(n, before);
                                 self->onHeader(ec, n);
                             });
}

void Session::onHeader(beast::error_code ec, std::size_t)
{
    if (m_phase == Phase::Closed)
        return;
    if (ec) {
        if (timedOut(ec) || ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
            ec == asio::error::operation_aborted || ec == asio::error::connection_reset)
            close();
        else if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
            refuse(Refusal{431, QStringLiteral("headers_too_large"),
                           QStringLiteral("the request line and headers are over %1 bytes").arg(m_net.settings.maxHeaderBytes)});
        else
            refuse(Refusal{400, QStringLiteral("bad_request"), QString::fromStdString(ec.message())});
        return;
    }
    m_phase = Phase::Busy;
    touch();
    const auto &head = m_parser->get();
    m_version = head.version();
    m_keepAlive = m_parser->keep_alive();
    Request r;
    r.method = QByteArray(head.method_string().data(), qsizetype(head.method_string().size()));
    r.target = QByteArray(head.target().data(), qsizetype(head.target().size()));
    for (const auto &field : head)
        r.headers.append({QByteArray(field.name_string().data(), qsizetype(field.name_string().size())),
                          QByteArray(field.value().data(), qsizetype(field.value().size()))});
    r.peer = QString::fromStdString(m_peer);
    const boost::optional<std::uint64_t> length = m_parser->content_length();
    r.hasBody = m_parser->chunked() || (length && *length > 0);
    std::optional<Refusal> refusal;
    if (!readTarget(r.target, r))
        refusal = Refusal{400, QStringLiteral("bad_request"), QStringLiteral("the request target is not a path")};
    if (!refusal)
        refusal = checkFrame(r, int(m_version), m_net.settings, m_net.bound);
    if (!refusal)
        refusal = m_net.routes.admit(r);
    if (!refusal)
        refusal = checkBody(r, length ? std::optional<quint64>(*length) : std::nullopt, m_net.settings);
    if (refusal) {
        refuse(*refusal);
        return;
    }
    m_request = std::move(r);
    if (!m_request.hasBody) {
        hand();
        return;
    }
    m_parser->body_limit(std::uint64_t(m_net.settings.maxBodyBytes));
    m_stream.expires_after(milliseconds(m_net.settings.bodyMs));
    const std::size_t before = m_buffer.size();
    bhttp::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this(), before](beast::error_code e, std::size_t n) {
        self->onBody(e, n, before);
    });
}

void Session::onBody(beast::error_code ec, std::size_t n, std::size_t before)
{
    counted(n, before);
    if (m_phase == Phase::Closed)
        return;
    if (ec == bhttp::error::body_limit) {
        refuse(Refusal{413, QStringLiteral("too_large"),
                       QStringLiteral("the body is larger than %1 bytes").arg(m_net.settings.maxBodyBytes)});
        return;
    }
    if (ec) {
        timedOut(ec);
        close();
        return;
    }
    const std::string &body = m_parser->get().body();
    m_request.body = QByteArray(body.data(), qsizetype(body.size()));
    hand();
}

void Session::hand()
{
    ++m_net.counters.requests;
    m_link = std::make_shared<SessionLink>(weak_from_this(), m_net.outbox);
    Routes *routes = &m_net.routes;
    QMetaObject::invokeMethod(
        m_net.front,
        [routes, request = std::move(m_request), responder = Responder(m_link)] { routes->handle(request, responder); },
        Qt::QueuedConnection);
    m_request = Request();
    m_stream.expires_never();
    watch();
}

// While the routes work on a request, what the client sends next is read (kept for the next
// request, up to the buffer's size) so that a client that went away is seen.
void Session::watch()
{
    if (m_watching || m_phase == Phase::Closed || m_buffer.max_size() - m_buffer.size() < kReadChunk)
        return;
    m_watching = true;
    m_stream.async_read_some(m_buffer.prepare(kReadChunk),
                             [self = shared_from_this()](beast::error_code ec, std::size_t n) { self->onWatch(ec, n); });
}

void Session::onWatch(beast::error_code ec, std::size_t n)
{
    m_watching = false;
    m_net.counters.bytesRead += qint64(n);
    if (m_phase == Phase::Closed)
        return;
    if (!ec)
        m_buffer.commit(n);
    if (m_lingering) {
        if (ec && ec != asio::error::operation_aborted)
            close();
        else
            linger();
        return;
    }
    if (m_resumeAfterWatch && (!ec || ec == asio::error::operation_aborted)) {
        m_resumeAfterWatch = false;
        readStart();
        return;
    }
    if (ec) {
        timedOut(ec);
        if (m_link)
            m_link->setGone();
        m_keepAlive = false;
        if (!m_writing)
            close();
        return;
    }
    if (!m_writing)
        watch();
}

void Session::deliver(Response response)
{
    if (m_phase != Phase::Busy || m_writing)
        return;
    write(response, m_keepAlive);
}

void Session::refuse(const Refusal &refusal)
{
    ++m_net.counters.refused;
    if (refusal.status == 401)
        ++m_net.counters.refusedAuth;
    m_phase = Phase::Busy;
    write(m_net.routes.refusalResponse(refusal), false);
}

void Session::write(const Response &response, bool keepAlive)
{
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>();
    res->version(m_version);
    res->result(unsigned(response.status));
    for (const auto &[name, value] : response.headers)
        res->set(beast::string_view(name.constData(), std::size_t(name.size())),
                 beast::string_view(value.constData(), std::size_t(value.size())));
    res->body().assign(response.body.constData(), std::size_t(response.body.size()));
    res->keep_alive(keepAlive);
    res->prepare_payload();
    m_writing = true;
    m_stream.expires_after(milliseconds(m_net.settings.writeMs));
    bhttp::async_write(m_stream, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
        self->onWritten(ec, keepAlive);
    });
}

void Session::onWritten(beast::error_code ec, bool keepAlive)
{
    m_writing = false;
    m_link.reset();
    if (m_phase == Phase::Closed)
        return;
    if (ec) {
        timedOut(ec);
        close();
        return;
    }
    if (!keepAlive || !m_keepAlive) {
        linger();
        return;
    }
    if (m_watching) {
        // The watch's read ends first (it is cancelled: the next request gets its own time-out).
        m_resumeAfterWatch = true;
        beast::error_code ignored;
        m_stream.socket().cancel(ignored);
        return;
    }
    readStart();
}

// The answer is out: the sending side is shut, and what the client still sends is read and
// dropped (up to the body limit and a little more), then left unread, until the client closes or
// the linger time is over; only then is the socket closed, so that a client still sending has read
// the answer before the connection is reset. A lingering connection may be closed for room.
void Session::linger()
{
    beast::error_code ignored;
    if (!m_lingering) {
        m_lingering = true;
        m_phase = Phase::Waiting;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_lingerLeft = std::size_t(m_net.settings.maxBodyBytes) + kLingerExtraBytes;
        m_lingerEnd.emplace(m_stream.get_executor(), milliseconds(kLingerMs));
        m_lingerEnd->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec)
                self->close();
        });
        m_stream.expires_never();
    }
    if (m_watching) {
        m_stream.socket().cancel(ignored); // the watch ends, then the dropping reads go on
        return;
    }
    m_buffer.clear();
    if (m_lingerLeft == 0)
        return; // nothing more is read: the time-out closes
    if (!m_scratch)
        m_scratch = std::make_unique<std::array<char, 16384>>();
    const std::size_t n = std::min(m_scratch->size(), m_lingerLeft);
    m_stream.async_read_some(asio::buffer(m_scratch->data(), n), [self = shared_from_this()](beast::error_code ec, std::size_t got) {
        self->m_net.counters.bytesRead += qint64(got);
        if (ec) {
            self->close(); // the client closed: all is said
            return;
        }
        self->m_lingerLeft -= got;
        self->linger();
    });
}

void Session::close()
{
    if (m_phase == Phase::Closed)
        return;
    m_phase = Phase::Closed;
    if (m_link)
        m_link->setGone();
    if (m_lingerEnd)
        m_lingerEnd->cancel();
    m_net.sessions.erase(m_place);
    if (--m_net.perPeer[m_peer] <= 0)
        m_net.perPeer.erase(m_peer);
    --m_net.counters.open;
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.close();
}

} // namespace zarvel::http::net
