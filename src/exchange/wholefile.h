#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zarvel::exchange {

// The whole file; nothing, with `why` the reason when given, when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString &path, QString *why = nullptr);

} // namespace zarvel::exchange
