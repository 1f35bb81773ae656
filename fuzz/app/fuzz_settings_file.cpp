// The settings file "Zarvel_simple_a.ini" as bytes: parsed with the per-line encoding rule, read by
// key, changed by key and written back. Lines the program does not change must come back with
// their own bytes, and a value written must read back as written.
#include "app/inifile.h"

#include <QStringConverter>

#include <cstdint>
#include <cstdlib>

using namespace zarvel::app;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini;
    const IniFile::ReadResult read = ini.parse(bytes);
    check(read.legacyLines.size() <= ini.lines().size());
    for (const char *key : {"delimitter", "se_timer", "e_dir_in", "chbx_auto", "e_fio_cash"}) {
        (void)ini.value(QStringLiteral("system"), QString::fromLatin1(key));
        (void)ini.value(QStringLiteral("session_default"), QString::fromLatin1(key));
    }

    // Unchanged, the bytes parse back to the same lines (a file with a byte-order mark is written
    // back in UTF-8, where text the mark's encoding could not hold may change).
    if (!QStringConverter::encodingForData(bytes)) {
        IniFile same;
        same.parse(ini.bytes());
        check(same.lines() == ini.lines());
    }

    // A value set reads back; every other key keeps its value.
    const std::optional<QString> other = ini.value(QStringLiteral("system"), QStringLiteral("se_timer"));
    ini.setValue(QStringLiteral("session_default"), QStringLiteral("e_fio_cash"), QStringLiteral("Иванова"));
    IniFile back;
    back.parse(ini.bytes());
    check(back.value(QStringLiteral("session_default"), QStringLiteral("e_fio_cash")) ==
          QStringLiteral("Иванова"));
    check(back.value(QStringLiteral("system"), QStringLiteral("se_timer")) == other);
    return 0;
}
