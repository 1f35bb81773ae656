#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::fiscal {

// Faults injected into the register emulator by the file "faults.txt" in its state folder, one per
// line; blank lines and lines starting with '#' are ignored:
//
//   offline          the register is switched off: open(), checkDocumentClosed() and continuePrint()
//                    fail with "Нет связи"
//   paper-out        documents close but do not print; continuePrint fails with "Нет бумаги"
//   cover-open       the printer's cover is open: new documents are refused with "Открыта крышка",
//                    documents close but do not print until it is shut and the print is continued
//   fail-close       closeReceipt fails ("фискальный накопитель не ответил") and the receipt stays open
//   refuse-close     closeReceipt refuses the receipt for its content ("Чек оплачен не полностью")
//   fail-at NAME     the driver component fails (throws) at the operation NAME, for example
//                    "fail-at report"; "create" makes the component impossible to create
//   no-link-after N  the cable is pulled after the Nth driver call of a driver object (a session):
//                    every later command returns the "Нет связи" code, as a real driver does
//   no-link-at NAME  the same from the first call of the operation NAME on (that call included)
//   marking-reject CODE  the marking system rejects a code that begins with CODE (group
//                    separators left out): its status is not the one planned
//   marking-offline  the marking system cannot be reached: checks end with the fiscal storage's
//                    own result and the error 402
//   marking-slow SECONDS  a check of a marking code takes that long (the emulator's clock)
//   print-delay MS   each fiscal document (a receipt closed, a report) takes MS milliseconds to
//                    print, as on a real register; the command waits that long on the emulator's
//                    clock (a test's manual clock moves on instead of sleeping)
//   ffd-unknown      the register refuses to tell its FFD version (fnQueryData with
//                    LIBFPTR_FNDT_FFD_VERSIONS: "Не поддерживается в данной версии")
//   unsent N         the register tells N documents not sent to the fiscal data operator, whatever
//                    its own count
//   oldest-unsent T  the oldest of them dates from T (ISO 8601: "2026-12-01" or
//                    "2026-12-01T10:00:00"), whatever its own first unsent document
//   fn-valid-until D the fiscal storage is valid until the day D ("2027-01-15") instead of 15
//                    months after its first document
// The file is re-read at open(), queryData(), closeReceipt(), beginMarkingCodeValidation(),
// checkDocumentClosed() and continuePrint(); the link comes back when the line is removed and the
// register re-reads it.
struct EmulatorFaults {
    bool offline = false;
    bool paperOut = false;
    bool coverOpen = false;
    bool failClose = false;
    bool refuseClose = false;
    QSet<QString> failAt;
    int noLinkAfter = -1; // -1: not set
    QString noLinkAt;     // empty: not set
    QStringList markingReject;
    bool markingOffline = false;
    int markingSlowSeconds = 0;
    int printDelayMs = 0;
    bool ffdUnknown = false;
    std::optional<int> unsent;
    QDateTime oldestUnsent; // invalid: not set
    QDate fnValidUntil;     // invalid: not set

    bool hasNoLink() const { return noLinkAfter >= 0 || !noLinkAt.isEmpty(); }
    bool isEmpty() const
    {
        return !offline && !paperOut && !coverOpen && !failClose && !refuseClose && failAt.isEmpty() && !hasNoLink() &&
               markingReject.isEmpty() && !markingOffline && markingSlowSeconds == 0 && printDelayMs == 0 && !ffdUnknown &&
               !unsent && !oldestUnsent.isValid() && !fnValidUntil.isValid();
    }
    // The marking system rejects this code (marking-reject).
    bool rejects(const QString &code) const;

    // Nothing and a reason for a line that is none of the above.
    static std::optional<EmulatorFaults> parse(const QByteArray &bytes, QString *error);
    QByteArray toText() const;

    // The names "fail-at" accepts: the driver's operations and "create" ("no-link-at" takes the
    // operations).
    static const QSet<QString> &operationNames();
    // The forms "oldest-unsent" and "fn-valid-until" take (the command line's options too):
    // invalid for anything else.
    static QDateTime parseMoment(const QString &text);
    static QDate parseDay(const QString &text);
};

} // namespace zarvel::fiscal
