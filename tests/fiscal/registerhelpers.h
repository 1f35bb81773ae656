/*
 * Test helpers for the fiscal register emulator and the code that drives it. EmulatorFixture gives
 * each test a fresh temporary folder and a hand-set clock, and make() builds a RegisterEmulator on
 * them. The free functions push a FiscalDriver through the setParam-then-command steps of a
 * receipt, and read files and the journal back. RecordingDriver logs every call into a shared
 * Script and answers from it, and recordingFactory hands it out as a DriverFactory. newFolder has
 * to run before make, file or tape, since m_dir stays empty until then.
 */
#pragma once

#include "core/clock.h"
#include "fiscal/registeremulator.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace zarvel::fiscal::test {

// The emulator's tests: a register in a folder of its own for every test, on a clock set by hand.
class EmulatorFixture {
protected:
    // Owns the temporary folder; replacing it in newFolder destroys the previous QTemporaryDir,
    // which removes that folder by default.
    std::unique_ptr<QTemporaryDir> m_tmp;
    QString m_dir;
    // Starts at the same moment newFolder resets it to, so each test begins at one fixed time
    // whatever an earlier test advanced.
    ManualClock m_clock{QDateTime(QDate(2021, 3, 15), QTime(9, 0))};

    // For the test's init(): a new folder, the clock back at its start.
    void newFolder()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        // On failure QVERIFY records it and returns from this helper only; the calling init keeps
        // running.
        QVERIFY(m_tmp->isValid());
        // A subfolder of the temporary folder that this helper does not create.
        m_dir = m_tmp->path() + QStringLiteral("/register");
        m_clock.set(QDateTime(QDate(2021, 3, 15), QTime(9, 0)));
    }
    // Builds a new emulator on the current folder and clock at each call.
    std::unique_ptr<RegisterEmulator> make() { return std::make_unique<RegisterEmulator>(m_dir, m_clock); }
    QString file(const QString &name) const { return QDir(m_dir).filePath(name); }
    QString tape() const
    {
        QFile f(file(RegisterEmulator::kTapeFile));
        // An empty string both when the tape file is missing and when it is empty.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

inline Amount amount(const char *text)
{
    // The optional is dereferenced unchecked, so the text must parse as an Amount.
    return *Amount::fromString(QString::fromLatin1(text));
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // Parent folders are created first, so a file can be placed before anything else made the
    // register folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // If the file won't open, QVERIFY returns before anything is written.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An empty array when the file can't be read.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void setFaults(const QString &dir, const QByteArray &text)
{
    // Puts the emulator's faults file into the given register folder.
    writeFile(QDir(dir).filePath(RegisterEmulator::kFaultsFile), text);
}

// One position the way printing sends it.
inline int addPosition(FiscalDriver &d, const QString &name, const char *quantity, const char *price,
                       Libfptr tax = Libfptr::LIBFPTR_TAX_NO)
{
    // Parameters are set in this order and then registration runs; its result is returned, and the
    // results of the setters are not checked.
    d.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, name);
    d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount(quantity));
    d.setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount(price));
    d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, tax);
    // Raw numeric ids, sent with the same values for every position.
    d.setParam(1212, 1);
    d.setParam(1214, 4);
    d.setParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, 1);
    return d.registration();
}

inline int openSell(FiscalDriver &d, Libfptr type = Libfptr::LIBFPTR_RT_SELL)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, type);
    // A paper receipt: the electronic flag is cleared.
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false);
    return d.openReceipt();
}

inline int pay(FiscalDriver &d, const char *sum, Libfptr type = Libfptr::LIBFPTR_PT_CASH)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, type);
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, amount(sum));
    return d.payment();
}

inline int report(FiscalDriver &d, Libfptr type)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, type);
    return d.report();
}

// A whole cash receipt of one position; returns the close result.
inline int sell(FiscalDriver &d, const char *price = "10", const char *cash = "10")
{
    // The first non-zero result stops the receipt and is returned, leaving whatever was opened
    // unclosed.
    if (int r = openSell(d))
        return r;
    if (int r = addPosition(d, QStringLiteral("клипса"), "1", price))
        return r;
    if (int r = pay(d, cash))
        return r;
    return d.closeReceipt();
}

inline QJsonArray journal(const QString &dir)
{
    QString error;
    // If the state can't be read, a warning is logged and an empty array comes back, so a test
    // comparing documents fails instead of crashing.
    const std::optional<EmulatorState> s = RegisterEmulator::readState(dir, &error);
    if (!s)
        qWarning() << "state:" << error;
    QJsonArray docs;
    if (s) {
        // One JSON object per journal document, in journal order.
        for (const EmulatedDocument &d : s->journal)
            docs.append(documentToJson(d));
    }
    return docs;
}

// A driver that records every call ("open", "setParam LIBFPTR_PARAM_REPORT_TYPE=LIBFPTR_RT_X") and
// answers from a script: `results` by operation name (0 otherwise), `failing` operations throw.
class RecordingDriver : public FiscalDriver {
public:
    // Shared by reference with every driver made from it, so it has to outlive them. The
    // constructor increments alive and the destructor decrements it, so a test can check that
    // every driver was destroyed.
    struct Script {
        QHash<QString, int> results;
        QSet<QString> failing;
        QStringList calls;
        int alive = 0;
    };
    explicit RecordingDriver(Script &script) : m_s(script) { ++m_s.alive; }
    ~RecordingDriver() override { --m_s.alive; }

    // The comma operator records the call, which may throw, then returns fixed text; a scripted
    // result is ignored.
    QString version() override { return call("version"), QStringLiteral("10.0-test"); }
    QString errorDescription() override { return call("errorDescription"), QStringLiteral("описание"); }
    void setSingleSetting(Libfptr, const ParamValue &) override { call("setSingleSetting"); }
    void applySingleSettings() override { call("applySingleSettings"); }
    int open() override { return call("open"); }
    int close() override { return call("close"); }
    void free() override { call("free"); }
    int setParam(ParamId id, const ParamValue &value) override
    {
        // Logs the constant's name for the id, plus "=name" only when the value is a Libfptr;
        // other values are not logged. One "setParam" entry in failing or results covers every id.
        QString text = constantName(Libfptr(id.raw()));
        if (const Libfptr *c = value.get<Libfptr>())
            text += QLatin1Char('=') + constantName(*c);
        m_s.calls.append(QStringLiteral("setParam ") + text);
        if (m_s.failing.contains(QStringLiteral("setParam")))
            throw DriverError(QStringLiteral("setParam failed"));
        return m_s.results.value(QStringLiteral("setParam"));
    }
    int setNonPrintableParam(ParamId, const ParamValue &) override { return call("setNonPrintableParam"); }
    // The only override that neither records a call nor can fail.
    QString constantRefusal(Libfptr) override { return QString(); }
    int getParamInt(ParamId) override { return call("getParamInt"); }
    // Any non-zero scripted result reads as true.
    bool getParamBool(ParamId) override { return call("getParamBool") != 0; }
    QString getParamString(ParamId) override { return call("getParamString"), QString(); }
    QByteArray getParamByteArray(ParamId) override { return call("getParamByteArray"), QByteArray(); }
    fiscal::Amount getParamAmount(ParamId) override { return call("getParamAmount"), fiscal::Amount(); }
    QDateTime getParamDateTime(ParamId) override { return call("getParamDateTime"), QDateTime(); }
    int queryData() override { return call("queryData"); }
    int operatorLogin() override { return call("operatorLogin"); }
    int openReceipt() override { return call("openReceipt"); }
    int registration() override { return call("registration"); }
    int receiptTotal() override { return call("receiptTotal"); }
    int receiptTax() override { return call("receiptTax"); }
    int payment() override { return call("payment"); }
    int closeReceipt() override { return call("closeReceipt"); }
    int cancelReceipt() override { return call("cancelReceipt"); }
    int checkDocumentClosed() override { return call("checkDocumentClosed"); }
    int continuePrint() override { return call("continuePrint"); }
    int fnQueryData() override { return call("fnQueryData"); }
    int parseMarkingCode() override { return call("parseMarkingCode"); }
    int report() override { return call("report"); }
    int openShift() override { return call("openShift"); }
    int beginNonfiscalDocument() override { return call("beginNonfiscalDocument"); }
    int printText() override { return call("printText"); }
    int endNonfiscalDocument() override { return call("endNonfiscalDocument"); }
    int utilFormTlv() override { return call("utilFormTlv"); }
    int cashIncome() override { return call("cashIncome"); }
    int cashOutcome() override { return call("cashOutcome"); }
    int beginMarkingCodeValidation() override { return call("beginMarkingCodeValidation"); }
    int getMarkingCodeValidationStatus() override { return call("getMarkingCodeValidationStatus"); }
    int acceptMarkingCode() override { return call("acceptMarkingCode"); }
    int declineMarkingCode() override { return call("declineMarkingCode"); }
    int cancelMarkingCodeValidation() override { return call("cancelMarkingCodeValidation"); }
    int checkMarkingCodeValidationsReady() override { return call("checkMarkingCodeValidationsReady"); }
    int clearMarkingCodeValidationResult() override { return call("clearMarkingCodeValidationResult"); }

private:
    // The call is recorded before the failing check, so a throwing operation still appears in
    // calls.
    int call(const char *name)
    {
        const QString op = QString::fromLatin1(name);
        m_s.calls.append(op);
        if (m_s.failing.contains(op))
            throw DriverError(op + QStringLiteral(" failed"));
        // Operations without a scripted result answer 0.
        return m_s.results.value(op);
    }
    Script &m_s;
};

inline DriverFactory recordingFactory(RecordingDriver::Script &script)
{
    // Captures the script by reference and ignores the settings. "create" in failing throws before
    // any driver exists, so alive and calls are left unchanged.
    return [&script](const DriverSettings &) -> std::unique_ptr<FiscalDriver> {
        if (script.failing.contains(QStringLiteral("create")))
            throw DriverError(QStringLiteral("Компонент не установлен"));
        return std::make_unique<RecordingDriver>(script);
    };
}

} // namespace zarvel::fiscal::test
