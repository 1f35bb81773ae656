// The emulator's state file and a line of its journal file: any bytes are either refused with a
// reason or read into a state (a document) that writes back to a file (a line) reading the same.
#include "fiscal/emulatorstate.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using zarvel::fiscal::EmulatorState;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    qsizetype documents = 0;
    const std::optional<EmulatorState> state = EmulatorState::fromJson(bytes, &error, &documents);
    if (!state) {
        if (error.isEmpty())
            std::abort();
    } else {
        const QByteArray written = state->toJson();
        const std::optional<EmulatorState> again = EmulatorState::fromJson(written, &error);
        if (!again || again->toJson() != written)
            std::abort();
        const QByteArray small = state->toStateJson(documents < 0 ? state->journal.size() : documents);
        qsizetype documentsAgain = -1;
        const std::optional<EmulatorState> fromSmall = EmulatorState::fromJson(small, &error, &documentsAgain);
        if (!fromSmall || documentsAgain < 0 || fromSmall->toStateJson(documentsAgain) != small)
            std::abort();
    }

    error.clear();
    const std::optional<zarvel::fiscal::EmulatedDocument> doc =
        zarvel::fiscal::documentFromJournalLine(bytes, &error);
    if (!doc) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    const QByteArray line = zarvel::fiscal::documentToJournalLine(*doc);
    const std::optional<zarvel::fiscal::EmulatedDocument> docAgain =
        zarvel::fiscal::documentFromJournalLine(line, &error);
    if (!docAgain || zarvel::fiscal::documentToJournalLine(*docAgain) != line)
        std::abort();
    return 0;
}
