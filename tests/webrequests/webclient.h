#pragma once

// A client of the Web Requests protocol as the public ones behave: Basic authentication, a fresh
// uuid for every request, polling a request's state until every task is over.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUuid>

namespace zarvel::test {

// Default Basic credentials a WebClient sends when the constructor is given none.
inline const QByteArray kWebUser = "shop";
inline const QByteArray kWebPassword = "s3cret-pass";

// status stays 0 when the reply carries no HTTP status code, and body stays empty when raw is not
// a JSON object.
struct WebAnswer {
    int status = 0;
    QJsonObject body;
    QByteArray raw;
    QJsonArray results() const { return body.value(QStringLiteral("results")).toArray(); }
    QString status_(int task) const { return results().at(task).toObject().value(QStringLiteral("status")).toString(); }
};

// The answer has this status; else it is shown.
inline bool accepted(const WebAnswer &a, int status)
{
    // On a mismatch the raw body is logged so a failing test shows the server's answer.
    if (a.status != status)
        qWarning("%d %s", a.status, a.raw.constData());
    return a.status == status;
}

class WebClient {
public:
    explicit WebClient(quint16 port, QByteArray user = kWebUser, QByteArray password = kWebPassword)
        : m_port(port), m_user(std::move(user)), m_password(std::move(password))
    {
    }
    void setPort(quint16 port) { m_port = port; }

    WebAnswer call(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(), bool auth = true)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (auth)
            request.setRawHeader("Authorization", "Basic " + QByteArray(m_user + ':' + m_password).toBase64());
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        // The spy is created only for an unfinished reply, because a reply that has already
        // finished will not emit finished again and the wait would run its full 20 seconds.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(20000);
        }
        WebAnswer a;
        // toInt of a missing attribute gives 0, for example when no HTTP response arrived.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.raw = reply->readAll();
        // Invalid JSON or a top-level array both leave body as an empty object; raw still holds
        // the bytes.
        a.body = QJsonDocument::fromJson(a.raw).object();
        // deleteLater is used rather than delete because the reply is released only after it has
        // been read.
        reply->deleteLater();
        return a;
    }

    // Example form: 8-4-4-4-12 hex digits with no braces.
    static QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

    // POST /api/v2/requests of `tasks` under `uuid`.
    WebAnswer post(const QString &uuid, const QJsonArray &tasks, const QJsonObject &extra = QJsonObject())
    {
        // Fields of extra are copied first, so a "uuid" or "request" key in extra is overwritten
        // by the arguments.
        QJsonObject body = extra;
        body[QStringLiteral("uuid")] = uuid;
        body[QStringLiteral("request")] = tasks;
        return call("POST", QStringLiteral("/api/v2/requests"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    WebAnswer get(const QString &uuid) { return call("GET", QStringLiteral("/api/v2/requests/") + uuid); }

    // Every task of the request is over (ready, error, interrupted, canceled).
    static bool over(const WebAnswer &a)
    {
        // A non-200 answer or an empty results array counts as not over, so polling continues.
        if (a.status != 200 || a.results().isEmpty())
            return false;
        for (const QJsonValue &r : a.results()) {
            const QString s = r.toObject().value(QStringLiteral("status")).toString();
            if (s != QLatin1String("ready") && s != QLatin1String("error") && s != QLatin1String("interrupted") &&
                s != QLatin1String("canceled"))
                return false;
        }
        return true;
    }

private:
    quint16 m_port;
    QByteArray m_user;
    QByteArray m_password;
    QNetworkAccessManager m_nam;
};

// The vendor's example tasks.
inline QJsonObject position(const QString &name, double price, double quantity, double amount, const QString &tax)
{
    // The tax name is wrapped as {"type": tax}, and the payment method and object are fixed for
    // every position.
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("position")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("price"), price},
                       {QStringLiteral("quantity"), quantity},
                       {QStringLiteral("amount"), amount},
                       {QStringLiteral("tax"), QJsonObject{{QStringLiteral("type"), tax}}},
                       {QStringLiteral("paymentMethod"), QStringLiteral("fullPayment")},
                       {QStringLiteral("paymentObject"), QStringLiteral("commodity")}};
}

// A sale of two positions (a bread at 45.50, two milks at 80) paid in two payments by card (100 and
// 105.50).
inline QJsonObject sellTwoByTwo(const QString &type = QStringLiteral("sell"))
{
    // The amounts agree: 45.5 + 2 × 80 = 205.5 = 100 + 105.5.
    return QJsonObject{
        {QStringLiteral("type"), type},
        {QStringLiteral("taxationType"), QStringLiteral("osn")},
        {QStringLiteral("operator"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Иванов")}}},
        {QStringLiteral("items"), QJsonArray{position(QStringLiteral("Хлеб"), 45.5, 1, 45.5, QStringLiteral("vat10")),
                                             position(QStringLiteral("Молоко"), 80, 2, 160, QStringLiteral("vat20"))}},
        {QStringLiteral("payments"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("electronically")}, {QStringLiteral("sum"), 100}},
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("electronically")}, {QStringLiteral("sum"), 105.5}}}},
        {QStringLiteral("total"), 205.5}};
}

inline QJsonObject simpleTask(const QString &type)
{
    return QJsonObject{{QStringLiteral("type"), type},
                       {QStringLiteral("operator"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Иванов")}}}};
}

inline QJsonObject cashTask(const QString &type, double sum)
{
    QJsonObject t = simpleTask(type);
    // The cash amount goes under "cashSum" on top of the type and operator from simpleTask.
    t[QStringLiteral("cashSum")] = sum;
    return t;
}

} // namespace zarvel::test
