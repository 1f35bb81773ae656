// Marked goods at a register working by FFD 1.2: the codes of the tests and a print with the
// queue's settings (pauses on virtual time, the limits, whether an unchecked code may be sold).
#pragma once

#include "printingfixture.h"

namespace zarvel::printing::test::marked {

const QChar kGs(0x1d);
// A GS1 code as a scanner types it: GTIN, serial, then the verification key and code after group
// separators.
const QString kGood = QStringLiteral("0104601234567893") + QStringLiteral("21AbC5xYz") + kGs +
                      QStringLiteral("91EE07") + kGs + QStringLiteral("92testtail");
const QString kOther = QStringLiteral("0104601234567893") + QStringLiteral("21ZZZ9999") + kGs +
                       QStringLiteral("91EE07") + kGs + QStringLiteral("92othertail");
const QString kThird = QStringLiteral("0104601234567893") + QStringLiteral("21YYY8888") + kGs +
                       QStringLiteral("91EE07") + kGs + QStringLiteral("92thirdtail");
// A GS1 code without its verification part: the fiscal storage cannot check it.
const QString kNoKeys = QStringLiteral("010460123456789321NoKeys1");
// A GS1 code with the short check code AI 93 (milk, water): only the marking system checks it.
const QString kAi93 = QStringLiteral("0104601234567893") + QStringLiteral("215Jk+bQ") + kGs + QStringLiteral("93dGVz");
// A pack of tobacco's short code: 14 digits of the GTIN, the serial, the price and the check code.
const QString kTobaccoPack = QStringLiteral("04601234567893-AbCdEfAAAA2kLm");
const int kNdsNone = 4; // "6 - Не облагается"

// The emulator in `dir` set to work by FFD `version` (it is made when missing).
inline void setFfd(const QString &dir, const Clock &clock, int version)
{
    fiscal::RegisterEmulator reg(dir, clock);
    QCOMPARE(reg.open(), 0);
    QCOMPARE(reg.setFfdVersion(version), 0);
    reg.close();
}

inline fiscal::EmulatedDocument lastReceipt(const PrintingFixture &f)
{
    const QList<fiscal::EmulatedDocument> docs = f.documents(fiscal::DocumentKind::Receipt);
    return docs.isEmpty() ? fiscal::EmulatedDocument() : docs.constLast();
}

// A print with the queue's settings: pauses on virtual time, the marking check's limit, the
// sale's time (`checkLimitMs`, counted down as time passes) and whether an unchecked code may be
// sold.
struct MarkedPrint {
    explicit MarkedPrint(PrintingFixture &fixture) : f(fixture)
    {
        PrintingContext ctx = f.context();
        ctx.pause = [this](int ms) {
            waitedMs += ms;
            f.scheduler.wait(ms);
        };
        ctx.checkLimitMs = [this] { return int(qMax<qint64>(0, saleLimitMs - waitedMs)); };
        ctx.markingTimeoutMs = [this] { return timeoutMs; };
        ctx.markingAllowOffline = [this] { return allowOffline; };
        ctx.beforeOpen = [this](const PrintIntent &) { return !refuseIntent; };
        printer = std::make_unique<ReceiptPrinter>(std::move(ctx));
    }
    PrintResult print()
    {
        if (!f.session.driverinitial())
            qWarning("the session did not start");
        f.calls.clear();
        f.dialogs.clear();
        waitedMs = 0;
        const qsizetype before = f.protocols.mmo1().size();
        PrintResult r = printer->PrintFR(f.form.cb_type_check().text(), f.form.e_numberoper(), f.form.vrtgrd1());
        f.printLines = f.protocols.mmo1().mid(before);
        f.printCalls = f.calls;
        try {
            f.session.disconnect_kkm();
        } catch (const fiscal::DriverError &) {
        }
        return r;
    }
    PrintingFixture &f;
    std::unique_ptr<ReceiptPrinter> printer;
    int timeoutMs = 60000;
    qint64 saleLimitMs = 60000;
    bool allowOffline = false;
    bool refuseIntent = false;
    qint64 waitedMs = 0;
};

} // namespace zarvel::printing::test::marked
