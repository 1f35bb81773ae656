#include "http/framerules.h"

#include <QHostAddress>
#include <QUrl>
#include <QUrlQuery>

namespace zarvel::http {

QByteArray Request::header(QByteArrayView name) const
{
    for (const auto &[n, value] : headers) {
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

int Request::headerCount(QByteArrayView name) const
{
    int count = 0;
    for (const auto &[n, value] : headers) {
        if (QByteArrayView(n).compare(name, Qt::CaseInsensitive) == 0)
            ++count;
    }
    return count;
}

namespace {

Refusal badRequest(const QString &detail)
{
    return Refusal{400, QStringLiteral("bad_request"), detail};
}

// The host of a Host header without its port: "[::1]:8733" → "::1", "localhost:80" → "localhost".
QByteArray hostPart(QByteArrayView host)
{
    QByteArray h = host.trimmed().toByteArray();
    if (h.startsWith('[')) {
        const qsizetype end = h.indexOf(']');
        return end < 0 ? QByteArray() : h.mid(1, end - 1);
    }
    if (const qsizetype colon = h.lastIndexOf(':'); colon >= 0 && h.indexOf(':') == colon)
        h.truncate(colon);
    if (h.endsWith('.'))
        h.chop(1); // "localhost." is the same name
    return h;
}

} // namespace

bool hostAllowed(QByteArrayView host, const FrontSettings &settings, const BoundAddress &bound)
{
    const QByteArray name = hostPart(host);
    if (name.isEmpty())
        return false;
    const QString text = QString::fromLatin1(name);
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    for (const QString &extra : settings.extraHosts) {
        if (!extra.trimmed().isEmpty() && text.compare(extra.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    }
    QHostAddress asAddress;
    if (!asAddress.setAddress(text))
        return false;
    return bound.any || asAddress.isEqual(QHostAddress(bound.address), QHostAddress::TolerantConversion);
}

std::optional<Refusal> checkFrame(const Request &headers, int version, const FrontSettings &settings,
                                  const BoundAddress &bound)
{
    for (const QByteArray &single : settings.singleHeaders) {
        if (headers.headerCount(single) > 1)
            return badRequest(QStringLiteral("the header %1 is given more than once").arg(QString::fromLatin1(single)));
    }
    if (headers.headerCount("transfer-encoding") > 0 && headers.headerCount("content-length") > 0)
        return badRequest(QStringLiteral("both Content-Length and Transfer-Encoding are given"));
    if (headers.headerCount("host") == 0) {
        if (version >= 11)
            return badRequest(QStringLiteral("the header Host is required"));
        return std::nullopt; // HTTP/1.0 need not name it
    }
    if (!hostAllowed(headers.header("host"), settings, bound))
        return Refusal{421, QStringLiteral("bad_host"),
                       QStringLiteral("this server does not answer for the Host %1")
                           .arg(QString::fromLatin1(headers.header("host").left(64).toPercentEncoding(":[]")))};
    return std::nullopt;
}

bool isJsonContentType(QByteArrayView value)
{
    QByteArrayView type = value;
    if (const qsizetype semicolon = type.indexOf(';'); semicolon >= 0)
        type = type.first(semicolon);
    return type.trimmed().compare("application/json", Qt::CaseInsensitive) == 0;
}

std::optional<Refusal> checkBody(const Request &headers, std::optional<quint64> contentLength,
                                 const FrontSettings &settings)
{
    if (contentLength && *contentLength > quint64(settings.maxBodyBytes))
        return Refusal{413, QStringLiteral("too_large"),
                       QStringLiteral("the body is larger than %1 bytes").arg(settings.maxBodyBytes)};
    if (headers.hasBody && settings.jsonBodies && !isJsonContentType(headers.header("content-type")))
        return Refusal{415, QStringLiteral("unsupported_media_type"),
                       QStringLiteral("the body must be sent as \"Content-Type: application/json\"")};
    return std::nullopt;
}

bool readTarget(const QByteArray &target, Request &request)
{
    if (!target.startsWith('/'))
        return false;
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid() || !url.isRelative() || !url.host().isEmpty())
        return false;
    request.path = url.path(QUrl::FullyDecoded);
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        request.query.append(item);
    return true;
}

} // namespace zarvel::http
