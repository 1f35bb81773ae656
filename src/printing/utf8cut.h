#pragma once

#include <QString>

namespace zarvel::printing {

// The register takes at most 128 bytes of UTF-8 per name and per text line.
inline constexpr int kMaxLineBytes = 128;

// `text` cut to its first `maxBytes` bytes in UTF-8, never in the middle of a character: a
// character that would not fit whole is left out (a Cyrillic text keeps at most 64 letters of 128
// bytes).
QString cutUtf8(const QString &text, int maxBytes = kMaxLineBytes);

} // namespace zarvel::printing
