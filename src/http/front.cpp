#include "http/front.h"

#include "http/framerules.h"

#include <QMetaObject>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zarvel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

constexpr std::size_t kReadChunk = 4096;
// After an early refusal the rest of what the client sends is read and dropped for a moment (up to
// the body limit and this much more), so that closing does not reset the connection before a
// client that sends its whole body first has read the answer. Nothing of it is kept.
constexpr std::size_t kLingerExtraBytes = 64 * 1024;
constexpr int kLingerMs = 2000;
constexpr int kAcceptRetryMs = 100;

struct Counters {
    std::atomic<qint64> accepted{0}, open{0}, evicted{0}, turnedAway{0}, timedOut{0}, refused{0}, refusedAuth{0},
        requests{0}, bytesRead{0};
};

// What an answer from the routes' thread needs to reach the network thread: the context while it
// runs, nothing once the front stops.
struct Outbox {
    std::mutex mutex;
    asio::io_context *context = nullptr;
};

class Session;

// The network side of a front. Lives on the network thread but for its construction and end.
struct Net {
    // Declared first, destroyed last: handlers still queued hold sessions that close their sockets.
    asio::io_context context;
    Routes &routes;
    FrontSettings settings;
    BoundAddress bound;
    QObject *front = nullptr; // the routes' thread
    Counters counters;
    std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> acceptRetry;
    std::list<Session *> sessions; // oldest activity first
    std::unordered_map<std::string, int> perPeer;

    Net(Routes &r, FrontSettings s) : routes(r), settings(std::move(s)) {}
    void accept();
    void onAccept(beast::error_code ec, tcp::socket socket);
    bool makeRoom(const std::string &peer);
    bool evictOldestWaiting(const std::string *peer);
    void closeAll();
};

class SessionLink;

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(Net &net, tcp::socket socket, std::string peer)
        : m_net(net), m_stream(std::move(socket)), m_buffer(std::size_t(net.settings.maxHeaderBytes) + 64 * 1024),
          m_peer(std::move(peer))
    {
    }
    void start(std::list<Session *>::iterator place)
    {
        m_place = place;
        ++m_net.perPeer[m_peer];
        ++m_net.counters.open;
        readStart();
    }
    // Waiting for a request to begin (or in the middle of its headers): may be closed for room.
    bool waiting() const { return m_phase == Phase::Waiting; }
    const std::string &peer() const { return m_peer; }
    void close();
    void deliver(Response response);

private:
    enum class Phase { Waiting, Busy, Closed };
    void touch() { m_net.sessions.splice(m_net.sessions.end(), m_net.sessions, m_place); }
    void counted(std::size_t consumed, std::size_t bufferedBefore)
    {
        m_net.counters.bytesRead += qint64(consumed + m_buffer.size()) - qint64(bufferedBefore);
    }
    void readStart();
    void onFirstBytes(beast::error_code ec, std::size_t n);
    void readHeader();
    void onHeader(beast::error_code ec, std::size_t n);
    void onBody(beast::error_code ec, std::size_t n, std::size_t before);
    void hand();
    void watch();
    void onWatch(beast::error_code ec, std::size_t n);
    void refuse(const Refusal &refusal);
    void write(const Response &response, bool keepAlive);
    void onWritten(beast::error_code ec, bool keepAlive);
    void linger();
    bool timedOut(const beast::error_code &ec)
    {
        if (ec != beast::error::timeout)
            return false;
        ++m_net.counters.timedOut;
        return true;
    }

    Net &m_net;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::string m_peer;
    std::list<Session *>::iterator m_place;
    Phase m_phase = Phase::Waiting;
    std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
    Request m_request;
    unsigned m_version = 11;
    bool m_keepAlive = false;
    bool m_watching = false;
    bool m_writing = false;
    bool m_resumeAfterWatch = false;
    bool m_lingering = false;
    std::shared_ptr<SessionLink> m_link;
    std::unique_ptr<std::array<char, 16384>> m_scratch;
    std::size_t m_lingerLeft = 0;
    std::optional<asio::steady_timer> m_lingerEnd;
};

class SessionLink : public Responder::Link {
public:
    SessionLink(std::weak_ptr<Session> session, std::shared_ptr<Outbox> outbox)
        : m_session(std::move(session)), m_outbox(std::move(outbox))
    {
    }
    void send(Response response) override
    {
        if (m_answered.exchange(true))
            return;
        const std::lock_guard lock(m_outbox->mutex);
        if (!m_outbox->context)
            return;
        asio::post(*m_outbox->context, [session = m_session, response = std::move(response)]() mutable {
            if (const std::shared_ptr<Session> s = session.lock())
                s->deliver(std::move(response));
        });
    }
    bool open() const override { return !m_answered && !m_gone && !m_session.expired(); }
    void setGone() { m_gone = true; }

private:
    std::weak_ptr<Session> m_session;
    std::shared_ptr<Outbox> m_outbox;
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_gone{false};
};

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

void Net::accept()
{
    if (!acceptor || !acceptor->is_open())
        return;
    acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void Net::onAccept(beast::error_code ec, tcp::socket socket)
{
    if (ec == asio::error::operation_aborted)
        return;
    if (ec) {
        // Out of descriptors or a client gone before it was taken: a pause, then the next one.
        acceptRetry.emplace(context, milliseconds(kAcceptRetryMs));
        acceptRetry->async_wait([this](beast::error_code e) {
            if (!e)
                accept();
        });
        return;
    }
    beast::error_code endpointError;
    const tcp::endpoint remote = socket.remote_endpoint(endpointError);
    const std::string peer = endpointError ? std::string() : remote.address().to_string();
    if (!makeRoom(peer)) {
        ++counters.turnedAway;
        beast::error_code ignored;
        socket.close(ignored);
        accept();
        return;
    }
    ++counters.accepted;
    auto session = std::make_shared<Session>(*this, std::move(socket), peer);
    sessions.push_back(session.get());
    session->start(std::prev(sessions.end()));
    accept();
}

bool Net::makeRoom(const std::string &peer)
{
    if (const auto it = perPeer.find(peer); it != perPeer.end() && it->second >= settings.maxPerPeer) {
        if (!evictOldestWaiting(&peer))
            return false;
    }
    if (int(sessions.size()) >= settings.maxConnections)
        return evictOldestWaiting(nullptr);
    return true;
}

bool Net::evictOldestWaiting(const std::string *peer)
{
    for (Session *s : sessions) {
        if (s->waiting() && (!peer || s->peer() == *peer)) {
            s->close();
            ++counters.evicted;
            return true;
        }
    }
    return false;
}

void Net::closeAll()
{
    if (acceptor) {
        beast::error_code ignored;
        acceptor->close(ignored);
    }
    if (acceptRetry)
        acceptRetry->cancel();
    while (!sessions.empty())
        sessions.front()->close();
}

} // namespace

struct Front::Impl {
    std::unique_ptr<Net> net;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread thread;
    std::atomic<bool> accepting{false};
};

Front::Front(Routes &routes, FrontSettings settings, QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    d->net = std::make_unique<Net>(routes, std::move(settings));
    d->net->front = this;
}

Front::~Front()
{
    Net &net = *d->net;
    {
        const std::lock_guard lock(net.outbox->mutex);
        net.outbox->context = nullptr;
    }
    if (d->thread.joinable()) {
        asio::post(net.context, [&net] {
            net.closeAll();
            net.context.stop();
        });
        d->work.reset();
        d->thread.join();
    }
}

quint16 Front::listen(const QHostAddress &address, quint16 port, QString *why)
{
    Net &net = *d->net;
    if (d->thread.joinable()) {
        *why = QStringLiteral("уже слушает");
        return 0;
    }
    beast::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address.toString().toStdString(), ec);
    if (ec) {
        *why = QStringLiteral("%1 — не IP-адрес").arg(address.toString());
        return 0;
    }
    tcp::acceptor acceptor(net.context);
    const tcp::endpoint endpoint(ip, port);
    acceptor.open(endpoint.protocol(), ec);
#ifndef _WIN32
    if (!ec)
        acceptor.set_option(asio::socket_base::reuse_address(true), ec); // on Windows it would share the port
#endif
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *why = QString::fromStdString(ec.message());
        return 0;
    }
    const quint16 bound = acceptor.local_endpoint().port();
    net.acceptor.emplace(std::move(acceptor));
    net.bound = BoundAddress{address.toString(), address == QHostAddress::Any || address == QHostAddress::AnyIPv4 ||
                                                     address == QHostAddress::AnyIPv6};
    {
        const std::lock_guard lock(net.outbox->mutex);
        net.outbox->context = &net.context;
    }
    d->work.emplace(net.context.get_executor());
    d->accepting = true;
    asio::post(net.context, [&net] { net.accept(); });
    d->thread = std::thread([&net] { net.context.run(); });
    return bound;
}

void Front::stopAccepting()
{
    if (!d->accepting.exchange(false))
        return;
    Net &net = *d->net;
    asio::post(net.context, [&net] {
        if (net.acceptor) {
            beast::error_code ignored;
            net.acceptor->close(ignored);
        }
    });
}

bool Front::accepting() const
{
    return d->accepting;
}

FrontStats Front::stats() const
{
    const Counters &c = d->net->counters;
    FrontStats s;
    s.accepted = c.accepted;
    s.open = c.open;
    s.evicted = c.evicted;
    s.turnedAway = c.turnedAway;
    s.timedOut = c.timedOut;
    s.refused = c.refused;
    s.refusedAuth = c.refusedAuth;
    s.requests = c.requests;
    s.bytesRead = c.bytesRead;
    return s;
}

const FrontSettings &Front::settings() const
{
    return d->net->settings;
}

} // namespace zarvel::http
