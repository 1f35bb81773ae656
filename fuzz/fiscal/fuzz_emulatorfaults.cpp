// The emulator's faults file: any bytes are either refused with a reason or read into faults that
// write back to a file reading the same.
#include "fiscal/emulatorfaults.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using zarvel::fiscal::EmulatorFaults;
    QString error;
    const std::optional<EmulatorFaults> faults =
        EmulatorFaults::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), &error);
    if (!faults) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const std::optional<EmulatorFaults> again = EmulatorFaults::parse(faults->toText(), &error);
    if (!again || again->toText() != faults->toText())
        std::abort();
    return 0;
}
