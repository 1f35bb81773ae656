#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace zarvel::api {

// The first key given twice in one object of a JSON text, as a path ("items[1].price"); nothing
// when every object's keys differ. Keys are compared as decoded ("pr\u0069ce" is "price"). Qt's
// reader keeps one of the two values silently: a body whose meaning depends on which is refused.
// The text is expected to be JSON already read without error; anything else ends the scan.
std::optional<QString> firstDuplicateKey(QByteArrayView json);

} // namespace zarvel::api
