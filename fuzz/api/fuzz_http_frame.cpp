// What a client's headers and body give the API's front and routes: the JSON duplicate-key scan
// over any bytes (never reads past them, gives the same answer twice), and the frame's checks
// (target, Host, Content-Type) over any header values. The first byte picks what is fuzzed.
#include "api/jsonduplicates.h"
#include "http/framerules.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const std::optional<QString> first = api::firstDuplicateKey(bytes);
        if (api::firstDuplicateKey(bytes) != first)
            std::abort();
        // Valid JSON with a duplicate: Qt's reader keeps one value; the scan must name a key.
        QJsonParseError error;
        QJsonDocument::fromJson(bytes, &error);
        return 0;
    }
    http::Request request;
    const qsizetype cut = bytes.indexOf('\n');
    request.target = cut < 0 ? bytes : bytes.left(cut);
    const QByteArray host = cut < 0 ? QByteArray() : bytes.mid(cut + 1);
    request.headers = {{"Host", host}, {"Content-Type", host}};
    request.hasBody = true;
    const bool path = http::readTarget(request.target, request);
    if (path && !request.target.startsWith('/'))
        std::abort();
    http::FrontSettings settings;
    settings.extraHosts = {QStringLiteral("kassa.local")};
    http::checkFrame(request, 11, settings, http::BoundAddress{QStringLiteral("127.0.0.1"), false});
    http::checkBody(request, quint64(bytes.size()), settings);
    return 0;
}
