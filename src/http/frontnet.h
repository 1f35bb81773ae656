#pragma once

// The network side of a front, shared by front.cpp (the listener and its connections) and
// frontsession.cpp (one connection's requests): for the http library's own files only.
#include "http/framerules.h"
#include "http/frontrequest.h"
#include "http/frontsettings.h"

#include <QObject>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zarvel::http::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;

inline constexpr std::size_t kReadChunk = 4096;
// After an early refusal the rest of what the client sends is read and dropped for a moment (up to
// the body limit and this much more), so that closing does not reset the connection before a
// client that sends its whole body first has read the answer. Nothing of it is kept.
inline constexpr std::size_t kLingerExtraBytes = 64 * 1024;
inline constexpr int kLingerMs = 2000;
inline constexpr int kAcceptRetryMs = 100;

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

} // namespace zarvel::http::net
