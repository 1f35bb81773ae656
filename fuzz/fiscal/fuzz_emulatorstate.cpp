// The emulator's state file: any bytes are either refused with a reason or read into a state that
// writes back to a file reading the same.
#include "fiscal/emulatorstate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using zarvel::fiscal::EmulatorState;
    QString error;
    const std::optional<EmulatorState> state =
        EmulatorState::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (!state) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray written = state->toJson();
    const std::optional<EmulatorState> again = EmulatorState::fromJson(written, &error);
    if (!again || again->toJson() != written)
        std::abort();
    return 0;
}
