#include "http/front.h"

#include "http/frontnet.h"

#include <thread>

namespace zarvel::http {

using namespace net;
using std::chrono::milliseconds;

namespace net {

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

} // namespace net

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
