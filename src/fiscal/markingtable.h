#pragma once

#include "fiscal/emulatorfaults.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace zarvel::fiscal {

class JsonFieldReader;

// The forms of a marking code the register tells apart.
enum class CodeForm {
    Invalid,
    Gs1Signed, // GS1: AI 01 (GTIN), AI 21 (serial), the key (AI 91) and the check (AI 92)
    Gs1Crypto, // GS1 with the short check code AI 93 (milk, water, tobacco blocks, ...)
    Gs1,       // GS1 with AI 01 and 21 only: nothing to verify it by
    Short,     // a short form (a pack of tobacco: the GTIN's 14 digits and the rest, no separators)
};

// One form of a marking code: the vendor's name of its code type under FFD 1.2
// (LIBFPTR_MCT12_*) and whether the fiscal storage can check it itself. A code the storage cannot
// check is checked by the marking system alone: when that cannot answer either, nothing checked it.
struct CodeFormInfo {
    CodeForm form;
    const char *vendorType;
    bool storageChecks;
    const char *what; // as the log names it
};

// The table of forms. Source: the code types of the vendor's driver under FFD 1.2, whose names say
// which the storage checks: LIBFPTR_MCT12_SHORT (1), _88_CHECK (2), _44_NO_CHECK (3), _44_CHECK
// (4), _4_NO_CHECK (5) — the 4-character check code is AI 93.
const QList<CodeFormInfo> &codeForms();
CodeForm codeForm(const QString &scanned);
const CodeFormInfo &codeFormInfo(CodeForm form);
// A measurement unit (tag 2108) the register knows.
bool knownMeasurementUnit(int unit);
// A planned status (MarkingStatus) the register takes, and the weighed ones among them.
bool knownMarkingStatus(int status);
bool weighedMarkingStatus(int status);
// A part of a package as the register takes it (tag 1291): "N/D", 0 < N < D, D at most 65535.
bool validFraction(const QString &fraction);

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
    // the forms it can (codeForms), and the marking system answers as the faults say.
    static MarkingCheck of(const QString &code, int status, CodeForm form, const EmulatorFaults &faults,
                           const QDateTime &now);
};

// A code accepted for sale: it waits in the register's table for its position.
struct AcceptedCode {
    QString code;
    int status = 0;
    int result = 0;
};

// The marking codes the register holds under FFD 1.2: the one check in progress and the table of
// codes accepted for sale, which a position takes its code from. Part of the register's state:
// both survive the program's stop, as in a register.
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
    bool empty() const { return !m_check && m_accepted.isEmpty(); }
    const QList<AcceptedCode> &accepted() const { return m_accepted; }
    // The place of an accepted `code` with the planned `status`, -1 when the table has none.
    qsizetype find(const QString &code, int status) const;
    // A code sells once: its position took it.
    void sold(qsizetype index) { m_accepted.removeAt(index); }
    void clear() { m_accepted.clear(); }

    // The state file's form ("marking"): the check and the accepted codes.
    QJsonObject toJson() const;
    static bool fromJson(JsonFieldReader &r, const QJsonObject &o, MarkingTable *out);

private:
    std::optional<MarkingCheck> m_check;
    QList<AcceptedCode> m_accepted;
};

} // namespace zarvel::fiscal
