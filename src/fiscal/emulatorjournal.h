#pragma once

#include "fiscal/emulatorstate.h"

#include <QList>
#include <QString>
#include <optional>

namespace zarvel::fiscal {

// The register emulator's journal file ("journal.jsonl"): one line of compact JSON per document the
// register made, in the order it made them, only ever appended to. The state file says how many
// of its documents are the register's; a command appends its document here first (synced to the
// disk) and then writes the state, so a stop at any point leaves either the old state (the line
// past it is left out at the next reading, and cut off when the register opens) or the new one.
class EmulatorJournalFile {
public:
    static const QString kFileName;

    // Reads the first `documents` documents of the file at `path` into `state`'s journal and
    // returns the size in bytes they take. Anything past them (a line torn by a stop, the document
    // of a command that did not finish) is left out and described in `*note`. A file holding fewer
    // documents, or a line among them that is not a document in order, is an error.
    static std::optional<qint64> read(const QString &path, qsizetype documents, EmulatorState &state,
                                      QString *note, QString *error);
    // Replaces the file with the whole journal at once (an older state folder moving to this form).
    static bool write(const QString &path, const QList<EmulatedDocument> &journal, QString *error);
    // Appends the documents after the first `size` bytes (anything beyond is cut off first), synced
    // to the disk; returns the new size, or -1.
    static qint64 append(const QString &path, qint64 size, const QList<EmulatedDocument> &documents,
                         QString *error);
    // Cuts the file back to `size` bytes.
    static bool cut(const QString &path, qint64 size, QString *error);
};

} // namespace zarvel::fiscal
