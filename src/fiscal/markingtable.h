#pragma once

#include "fiscal/emulatorfaults.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace zarvel::fiscal {

// The forms of a marking code the register tells apart.
enum class CodeForm {
    Invalid,
    Gs1Signed, // GS1: AI 01 (GTIN), AI 21 (serial) and the verification part (AI 91 and 92, or 93)
    Gs1,       // GS1 with AI 01 and 21 only: the fiscal storage has no key to check it
    Short,     // a short form (a pack of tobacco: the GTIN's 14 digits and the rest, no separators)
};

CodeForm codeForm(const QString &scanned);
// A measurement unit (tag 2108) the register knows.
bool knownMeasurementUnit(int unit);
// A planned status (MarkingStatus) the register takes, and the weighed ones among them.
bool knownMarkingStatus(int status);
bool weighedMarkingStatus(int status);

// A marking code's check under FFD 1.2, from its begin until it is accepted, declined or
// cancelled; its answer is ready at `readyAt` (the emulator's clock).
struct MarkingCheck {
    QString code;
    int status = 0;
    QDateTime readyAt;
    int result = 0;       // tag 2106
    int fnResult = 0;     // the fiscal storage's own bits
    int offlineError = 0; // MarkingOfflineError
    int onlineError = 0;  // a driver error code, 0 for none
    QString onlineText;

    // The check of `code` (of a form that is not Invalid) begun at `now`: the fiscal storage checks
    // the verification part of a GS1 code, and the marking system answers as the faults say.
    static MarkingCheck of(const QString &code, int status, CodeForm form, const EmulatorFaults &faults,
                           const QDateTime &now);
};

// A code accepted for sale: it waits in the register's table for its position.
struct AcceptedCode {
    QString code;
    int status = 0;
    int result = 0;
};

// The marking codes a driver object holds under FFD 1.2: the one check in progress and the table
// of codes accepted for sale, which a position takes its code from.
class MarkingTable {
public:
    static constexpr int kCapacity = 100;

    const std::optional<MarkingCheck> &check() const { return m_check; }
    void begin(const MarkingCheck &check) { m_check = check; }
    // The check in progress has its answer at `now`.
    bool answered(const QDateTime &now) const { return m_check && now >= m_check->readyAt; }
    // No check waits for its answer at `now`.
    bool allAnswered(const QDateTime &now) const { return !m_check || now >= m_check->readyAt; }
    // The check's code goes to the table; the check ends.
    void accept();
    // The check ends without its code.
    void dropCheck() { m_check.reset(); }

    bool full() const { return m_accepted.size() >= kCapacity; }
    // The place of an accepted `code` with the planned `status`, -1 when the table has none.
    qsizetype find(const QString &code, int status) const;
    // A code sells once: its position took it.
    void sold(qsizetype index) { m_accepted.removeAt(index); }
    void clear() { m_accepted.clear(); }

private:
    std::optional<MarkingCheck> m_check;
    QList<AcceptedCode> m_accepted;
};

} // namespace zarvel::fiscal
