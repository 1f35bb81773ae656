#pragma once

#include "core/clock.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "core/virtualscheduler.h"
#include "fiscal/driversession.h"
#include "fiscal/registeremulator.h"
#include "printing/receiptprinter.h"
#include "receipt/receiptform.h"
#include "support/recordingdialogs.h"
#include "support/testdriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace zarvel::printing::test {

using fiscal::Amount;
using fiscal::FiscalDriver;
using fiscal::Libfptr;
using fiscal::ParamId;
using fiscal::ParamValue;

inline QString paramText(ParamId id)
{
    const QString name = fiscal::constantName(Libfptr(id.raw()));
    return name.isEmpty() ? QString::number(id.raw()) : name;
}

inline QString valueText(const ParamValue &v)
{
    if (const Libfptr *c = v.get<Libfptr>())
        return fiscal::constantName(*c);
    if (const QString *s = v.get<QString>())
        return QLatin1Char('"') + *s + QLatin1Char('"');
    if (const Amount *a = v.get<Amount>())
        return a->toString();
    if (const qint64 *i = v.get<qint64>())
        return QString::number(*i);
    if (const bool *b = v.get<bool>())
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    if (const QByteArray *b = v.get<QByteArray>())
        return QStringLiteral("bytes:") + QString::fromLatin1(b->toHex(' '));
    if (const QDateTime *t = v.get<QDateTime>())
        return t->toString(Qt::ISODate);
    return QStringLiteral("?");
}

// The register emulator with every call written down, as "setParam(LIBFPTR_PARAM_QUANTITY, 1)",
// "openReceipt", "getParamBool(LIBFPTR_PARAM_DOCUMENT_CLOSED)".
class RecordingDriver : public FiscalDriver {
public:
    RecordingDriver(std::unique_ptr<FiscalDriver> inner, QStringList &calls)
        : m_in(std::move(inner)), m_calls(calls)
    {
    }

    QString version() override { return rec(QStringLiteral("version")), m_in->version(); }
    QString errorDescription() override
    {
        return rec(QStringLiteral("errorDescription")), m_in->errorDescription();
    }
    void setSingleSetting(Libfptr s, const ParamValue &v) override
    {
        rec(QStringLiteral("setSingleSetting"));
        m_in->setSingleSetting(s, v);
    }
    void applySingleSettings() override
    {
        rec(QStringLiteral("applySingleSettings"));
        m_in->applySingleSettings();
    }
    int open() override { return rec(QStringLiteral("open")), m_in->open(); }
    int close() override { return rec(QStringLiteral("close")), m_in->close(); }
    void free() override
    {
        rec(QStringLiteral("free"));
        m_in->free();
    }
    int setParam(ParamId id, const ParamValue &v) override
    {
        rec(QStringLiteral("setParam(%1, %2)").arg(paramText(id), valueText(v)));
        return m_in->setParam(id, v);
    }
    int setNonPrintableParam(ParamId id, const ParamValue &v) override
    {
        rec(QStringLiteral("setNonPrintableParam(%1, %2)").arg(paramText(id), valueText(v)));
        return m_in->setNonPrintableParam(id, v);
    }
    // Asks the register nothing: not recorded, as it is no call of the driver object.
    QString constantRefusal(Libfptr value) override { return m_in->constantRefusal(value); }
    int getParamInt(ParamId id) override { return rec(get("getParamInt", id)), m_in->getParamInt(id); }
    bool getParamBool(ParamId id) override { return rec(get("getParamBool", id)), m_in->getParamBool(id); }
    QString getParamString(ParamId id) override
    {
        return rec(get("getParamString", id)), m_in->getParamString(id);
    }
    QByteArray getParamByteArray(ParamId id) override
    {
        return rec(get("getParamByteArray", id)), m_in->getParamByteArray(id);
    }
    fiscal::Amount getParamAmount(ParamId id) override
    {
        return rec(get("getParamAmount", id)), m_in->getParamAmount(id);
    }
    QDateTime getParamDateTime(ParamId id) override
    {
        return rec(get("getParamDateTime", id)), m_in->getParamDateTime(id);
    }
#define ZARVEL_REC(op)                                                                                       \
    int op() override                                                                                        \
    {                                                                                                        \
        rec(QStringLiteral(#op));                                                                            \
        return m_in->op();                                                                                   \
    }
    ZARVEL_REC(queryData)
    ZARVEL_REC(operatorLogin)
    ZARVEL_REC(openReceipt)
    ZARVEL_REC(registration)
    ZARVEL_REC(receiptTotal)
    ZARVEL_REC(receiptTax)
    ZARVEL_REC(payment)
    ZARVEL_REC(closeReceipt)
    ZARVEL_REC(cancelReceipt)
    ZARVEL_REC(checkDocumentClosed)
    ZARVEL_REC(continuePrint)
    ZARVEL_REC(fnQueryData)
    ZARVEL_REC(parseMarkingCode)
    ZARVEL_REC(report)
    ZARVEL_REC(openShift)
    ZARVEL_REC(beginNonfiscalDocument)
    ZARVEL_REC(printText)
    ZARVEL_REC(endNonfiscalDocument)
    ZARVEL_REC(utilFormTlv)
    ZARVEL_REC(cashIncome)
    ZARVEL_REC(cashOutcome)
    ZARVEL_REC(beginMarkingCodeValidation)
    ZARVEL_REC(getMarkingCodeValidationStatus)
    ZARVEL_REC(acceptMarkingCode)
    ZARVEL_REC(declineMarkingCode)
    ZARVEL_REC(cancelMarkingCodeValidation)
    ZARVEL_REC(checkMarkingCodeValidationsReady)
    ZARVEL_REC(clearMarkingCodeValidationResult)
#undef ZARVEL_REC

private:
    void rec(const QString &call)
    {
        m_calls.append(call);
    }
    static QString get(const char *op, ParamId id)
    {
        return QLatin1String(op) + QLatin1Char('(') + paramText(id) + QLatin1Char(')');
    }
    std::unique_ptr<FiscalDriver> m_in;
    QStringList &m_calls;
};

// Printing wired to the register emulator in a temporary folder, with recording dialogs, the
// protocols switched on and the window's flags as plain members.
struct PrintingFixture {
    PrintingFixture()
        : scheduler(clock), printTimer(scheduler, QStringLiteral("Timer_printcheck"), 3000), protocols(clock),
          form(dialogs, protocols, QLatin1Char(',')),
          session({[this](const fiscal::DriverSettings &) -> std::unique_ptr<FiscalDriver> {
                       std::unique_ptr<FiscalDriver> inner = zarvel::test::makeTestDriver(dir(), clock);
                       if (makeDriver)
                           return makeDriver(std::move(inner));
                       return std::make_unique<RecordingDriver>(std::move(inner), calls);
                   },
                   {},
                   protocols,
                   dialogs,
                   [this] { return otladka; },
                   &printTimer}),
          printer(context())
    {
        protocols.setChbx_protokol(true);
        form.setListIndex(receipt::ListId::cb_type_check, 0); // "1 - Чек прихода"
    }

    PrintingContext context()
    {
        return PrintingContext{form,
                               session,
                               protocols,
                               dialogs,
                               [this] { return autoMode; },
                               [this] {
                                   ++autoOffCalls;
                                   autoMode = false;
                               },
                               [this] { return testMode; },
                               [this] { return otladka; },
                               [this] { return email; },
                               [this] { return mail; },
                               [this] { return writeOff; },
                               &printTimer};
    }

    QString dir() const { return tmp.path() + QStringLiteral("/register"); }

    // The add command with the manual entry fields set (cb_predmet / cb_nds entries).
    int add(const QString &name, const QString &quantity, const QString &price, int predmet = 1, int nds = 4,
            const QString &mark = QString())
    {
        form.setE_tovar(name);
        form.setE_quantity(quantity);
        form.setE_price(price);
        form.setListIndex(receipt::ListId::cb_predmet, predmet);
        form.setListIndex(receipt::ListId::cb_nds, nds);
        form.setE_mark(mark);
        return form.btn_add_to_checkClick();
    }

    void setFaults(const QByteArray &text)
    {
        QDir().mkpath(dir());
        QFile f(QDir(dir()).filePath(fiscal::RegisterEmulator::kFaultsFile));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The emulator set to work by FFD `version` (a new one works by 1.2).
    void setFfd(int version)
    {
        fiscal::RegisterEmulator reg(dir(), clock);
        QCOMPARE(reg.open(), 0);
        QCOMPARE(reg.setFfdVersion(version), 0);
        reg.close();
    }
    void clearFaults() { QFile::remove(QDir(dir()).filePath(fiscal::RegisterEmulator::kFaultsFile)); }

    // Session start, PrintFR of the receipt table, session end. `calls`, `dialogs` and `printLines`
    // hold only what PrintFR did.
    // Returns the outcome's status; `result` keeps the whole outcome.
    PrintStatus print()
    {
        if (!session.driverinitial())
            qWarning("the session did not start");
        calls.clear();
        dialogs.clear();
        const qsizetype before = protocols.mmo1().size();
        result = printer.PrintFR(form.cb_type_check().text(), form.e_numberoper(), form.vrtgrd1());
        printLines = protocols.mmo1().mid(before);
        printCalls = calls;
        try {
            session.disconnect_kkm();
        } catch (const fiscal::DriverError &) {
            // A fault of the test may make the session end fail as well.
        }
        return result.status;
    }

    // Session start, the write-off of the receipt table, session end.
    PrintResult printWriteOff()
    {
        if (!session.driverinitial())
            qWarning("the session did not start");
        const PrintResult r = printer.printWriteOff();
        try {
            session.disconnect_kkm();
        } catch (const fiscal::DriverError &) {
        }
        return r;
    }

    fiscal::EmulatorState state() const
    {
        QString error;
        const std::optional<fiscal::EmulatorState> s = fiscal::RegisterEmulator::readState(dir(), &error);
        if (!s)
            qWarning() << "state:" << error;
        return s.value_or(fiscal::EmulatorState());
    }
    // The journal's receipts and non-fiscal documents.
    QList<fiscal::EmulatedDocument> documents(fiscal::DocumentKind kind) const
    {
        QList<fiscal::EmulatedDocument> docs;
        for (const fiscal::EmulatedDocument &d : state().journal) {
            if (d.kind == kind)
                docs.append(d);
        }
        return docs;
    }
    QString tape() const
    {
        QFile f(QDir(dir()).filePath(fiscal::RegisterEmulator::kTapeFile));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The driver calls of the last print whose text starts with `prefix`.
    QStringList callsStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &c : printCalls) {
            if (c.startsWith(prefix))
                out.append(c);
        }
        return out;
    }
    // Operations protocol lines without their time stamps.
    QStringList logLines() const
    {
        QStringList out;
        for (const QString &l : protocols.mmo2())
            out.append(l.left(l.size() - 24));
        return out;
    }

    // Makes the session's driver of the backend's one instead of a RecordingDriver over it (a
    // test's faults the emulator has no words for).
    std::function<std::unique_ptr<FiscalDriver>(std::unique_ptr<FiscalDriver>)> makeDriver;
    QTemporaryDir tmp;
    ManualClock clock{QDateTime(QDate(2021, 3, 15), QTime(9, 0))};
    VirtualScheduler scheduler;
    Timer printTimer;
    zarvel::test::RecordingDialogs dialogs;
    Protocols protocols;
    receipt::ReceiptForm form;
    QStringList calls;
    fiscal::DriverSession session;
    ReceiptPrinter printer;

    bool autoMode = false;
    bool testMode = false;
    bool otladka = false;
    bool email = false;
    QString mail;
    bool writeOff = false;
    int autoOffCalls = 0;

    QStringList printLines;
    QStringList printCalls;
    PrintResult result;
};

inline Amount amount(const char *text)
{
    return *Amount::fromString(QString::fromLatin1(text));
}

} // namespace zarvel::printing::test
