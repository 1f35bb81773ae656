#pragma once

#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"
#include "fiscal/emulateddocument.h"
#include "fiscal/markingtable.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// What the register emulator remembers between connections: its state, with its journal of
// documents and the passwords as salted hashes.
namespace zarvel::fiscal {

// A password kept as a salted hash, never in the clear.
struct PasswordHash {
    QByteArray salt;
    QByteArray hash;
    static PasswordHash make(int password);
    bool matches(int password) const;
};

// Everything the emulated register remembers between connections. Its queries are in
// emulatorstate.cpp, its file form (toStateJson, toJson, fromJson) in emulatorstatefile.cpp; a
// document and its journal form are in emulateddocument.h.
struct EmulatorState {
    QString serial;   // the register's factory number
    QString fnSerial; // its fiscal storage's number (a new storage starts the fiscal numbers anew)
    // The FFD version the register works by (105 or 120): a new register works by FFD 1.2, a
    // state file without it was made before and works by 1.05.
    int ffdVersion = LIBFPTR_FFD_1_0_5;
    PasswordHash accessPassword;
    PasswordHash userPassword;
    bool shiftOpen = false;
    int shiftNumber = 0; // the last shift opened
    QDateTime shiftOpened;
    int lastDocumentNumber = 0; // the last fiscal document number
    int lastSequence = 0;       // the last document's sequence number
    int unsentCount = 0;        // fiscal documents not yet sent to the fiscal data operator
    int firstUnsentNumber = 0;
    QList<EmulatedDocument> journal;
    std::optional<EmulatedDocument> openDocument; // a receipt or non-fiscal document being composed
    // Printed text that waits for paper, in print order, and the sequence numbers of its documents.
    QStringList pendingTape;
    QList<int> pendingNumbers;
    // FFD 1.2: the marking code being checked and the codes accepted for sale. A register keeps
    // them whatever becomes of the program that asked.
    MarkingTable marking;

    static EmulatorState fresh(const QString &serial);
    // The fiscal storage's number of a register that was made before the number was kept.
    static QString storageSerialFor(const QString &serial) { return QStringLiteral("99") + serial; }

    // The state file as the emulator writes it after every command: everything but the journal,
    // which has a file of its own (see EmulatorJournalFile); `journalDocuments` is how many
    // documents of that file the state covers.
    QByteArray toStateJson(qsizetype journalDocuments) const;
    // The whole state with its journal in one file, the form older versions wrote (version 2).
    QByteArray toJson() const;
    // Reads a state file of any version; nothing and a reason for anything that is not a state this
    // program wrote. A file without the journal (version 3) gives a state with an empty journal,
    // `*journalDocuments` set to the number of documents its journal file must hold; a file with
    // the journal sets it to -1.
    static std::optional<EmulatorState> fromJson(const QByteArray &bytes, QString *error,
                                                 qsizetype *journalDocuments = nullptr);
    // Appends `doc` to the journal after checking that it follows the journal's last document
    // (sequence and fiscal number rising, the number not above `lastDocumentNumber`).
    bool appendChecked(const EmulatedDocument &doc, QString *error);

    // The last fiscal document (a closed receipt, a shift opening or closing), if any.
    const EmulatedDocument *lastFiscalDocument() const;
    // The last closed receipt, if any.
    const EmulatedDocument *lastFiscalReceipt() const;
    // The fiscal document numbered `number`, if the journal holds it.
    const EmulatedDocument *fiscalDocument(int number) const;
    int documentsInShift() const;
};

} // namespace zarvel::fiscal
