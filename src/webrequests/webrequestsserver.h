#pragma once

#include "http/front.h"
#include "receipt/receiptform.h"
#include "webrequests/resultcallbacks.h"
#include "webrequests/taskrunner.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace zarvel::api {
class ReceiptIntake;
}

namespace zarvel::webrequests {

// `[webrequests]` of the settings file: the listener of the Web Requests protocol.
struct WebRequestsSettings {
    bool enabled = false;
    int port = 16732;
    QString bind = QStringLiteral("127.0.0.1");
    QString user;
    QString password;       // this or passwordSha256 is required: the listener does not start without one
    QString passwordSha256; // the password's SHA-256 in hex (preferred: the file need not hold it)
    // Hosts a result may be posted to besides the loopback addresses (`callback_hosts=`, comma
    // separated; "*" any).
    QStringList callbackHosts;
    int maxConnections = 256; // `max_connections=`
    int maxPerClient = 64;    // `max_connections_per_client=`
};

// What the listener reads from and does to the rest of the program.
struct WebRequestsContext {
    std::function<sales::SalesJournal &()> journal;
    sales::Queue &queue;
    Protocols &protocols;
    const Clock &clock;
    Scheduler &scheduler;
    QChar systemSeparator;
    std::function<void(receipt::ReceiptForm &)> configureForm;
    std::function<bool()> testMode;
    std::function<void()> requestPrint;
    QString serverVersion;
};

// One answer: status and JSON body.
struct WebReply {
    int status = 200;
    QJsonObject body;
};

// The register vendor's "Web Requests" HTTP service on a listener of its own, so that web shops
// and back offices that print through it print here unchanged: requests of tasks queued under the
// client's uuid (POST /api/v2/requests, 201; 409 for a uuid taken; 420 for what cannot be read or
// done, naming the field), their state and results (GET /api/v2/requests/{uuid}), taken off before
// they begin (DELETE), the queue's state, the server's, and the register's status operations
// (/api/v2/operations/query...). Every task goes the one road (TaskRunner).
//
// Basic authentication on every path: the user and password compared in constant time (their
// SHA-256), never written anywhere. The HTTP front holds clients to the same limits as the local
// API's.
class WebRequestsServer : public QObject, public http::Routes {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBody = 1024 * 1024;

    explicit WebRequestsServer(WebRequestsContext context, QObject *parent = nullptr);
    ~WebRequestsServer() override;

    // Starts listening; false and why when the settings do not allow it or the port is taken.
    bool start(const WebRequestsSettings &settings, QString *why);
    void stopAccepting();
    quint16 port() const { return m_port; }
    TaskRunner &runner() { return *m_runner; }

    // One request without the network (the HTTP layer, the benchmark and the tests call it).
    WebReply dispatch(const http::Request &request);

    // "Basic <base64 user:password>" read; nothing for another scheme or a broken value.
    static std::optional<std::pair<QByteArray, QByteArray>> basicCredentials(const QByteArray &authorization);

    std::optional<http::Refusal> admit(const http::Request &headers) const override;
    http::Response refusalResponse(const http::Refusal &refusal) const override;
    void handle(const http::Request &request, http::Responder responder) override;

private:
    bool authorized(const QByteArray &authorization) const;
    WebReply addRequest(const http::Request &request);
    WebReply getRequest(const QString &uuid);
    WebReply deleteRequest(const QString &uuid);
    WebReply queueStatus();
    WebReply serverInfo();
    WebReply operation(const QString &name);
    // What the program would refuse of a task's receipt or cash now (420), or an empty text.
    QString taskRefusal(const Task &task, qsizetype index);
    bool callbackAllowed(const QString &url) const;

    WebRequestsContext m_ctx;
    WebRequestsSettings m_settings;
    QByteArray m_userHash;
    QByteArray m_passwordHash;
    quint16 m_port = 0;
    std::unique_ptr<api::ReceiptIntake> m_intake;
    std::unique_ptr<TaskRunner> m_runner;
    std::unique_ptr<ResultCallbacks> m_callbacks;
    std::unique_ptr<http::Front> m_front; // last: stops before what its routes use
};

// The protocol's error body {"error": {"code", "description"}}.
QJsonObject errorResult(int code, const QString &description);

} // namespace zarvel::webrequests
