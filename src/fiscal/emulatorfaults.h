#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <optional>

namespace zarvel::fiscal {

// Faults injected into the register emulator by the file "faults.txt" in its state folder, one per
// line; blank lines and lines starting with '#' are ignored:
//
//   offline          the register is switched off: open(), checkDocumentClosed() and continuePrint()
//                    fail with "Нет связи"
//   paper-out        documents close but do not print; continuePrint fails with "Нет бумаги"
//   fail-close       closeReceipt fails and the receipt stays open
//   fail-at NAME     the driver component fails (throws) at the operation NAME, for example
//                    "fail-at report"; "create" makes the component impossible to create
struct EmulatorFaults {
    bool offline = false;
    bool paperOut = false;
    bool failClose = false;
    QSet<QString> failAt;

    bool isEmpty() const { return !offline && !paperOut && !failClose && failAt.isEmpty(); }

    // Nothing and a reason for a line that is none of the above.
    static std::optional<EmulatorFaults> parse(const QByteArray &bytes, QString *error);
    QByteArray toText() const;

    // The names "fail-at" accepts: the driver's operations and "create".
    static const QSet<QString> &operationNames();
};

} // namespace zarvel::fiscal
