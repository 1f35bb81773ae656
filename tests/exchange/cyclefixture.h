#pragma once

#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "exchange/exchangecycle.h"
#include "fiscal/registeremulator.h"
#include "support/recordingdialogs.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace zarvel::test {

// Thrown from a step of the cycle: the program dies there.
struct Crash {};

// A register fault picked at random, none for `outOf` − 7 of `outOf` draws: switched off, out of
// paper, the link dropped after a random call, the component failing mid-receipt or after the
// close. None of them refuses a receipt for its content: every sale must end on the register.
inline fiscal::EmulatorFaults randomFaults(QRandomGenerator &rng, quint32 outOf)
{
    fiscal::EmulatorFaults f;
    switch (rng.bounded(outOf)) {
    case 0:
        f.offline = true;
        break;
    case 1:
        f.paperOut = true;
        break;
    case 2:
        // The cable pulled after a random call of the driver object.
        f.noLinkAfter = int(rng.bounded(40u)) + 1;
        break;
    case 3:
        f.failAt.insert(QStringLiteral("registration"));
        break;
    case 4:
        f.failAt.insert(QStringLiteral("closeReceipt"));
        break;
    case 5:
        f.failAt.insert(QStringLiteral("checkDocumentClosed"));
        break;
    case 6:
        f.failAt.insert(QStringLiteral("create"));
        break;
    default:
        break;
    }
    return f;
}

inline const QStringList &allSteps()
{
    static const QStringList steps = {QStringLiteral("SaleRecorded"), QStringLiteral("FileMoved"),
                                      QStringLiteral("IntentRecorded"), QStringLiteral("Printed"),
                                      QStringLiteral("OutcomeRecorded")};
    return steps;
}

// The desk dies (Crash is thrown) the (`after` + 1)th time a sale reaches `step`.
inline void crashAt(app::Desk &desk, const QString &step, int after = 0)
{
    auto seen = std::make_shared<int>(0);
    auto reached = [step, after, seen](const QString &name) {
        if (name == step && (*seen)++ == after)
            throw Crash();
    };
    desk.cycle().onStep = [reached](exchange::CycleStep s) { reached(exchange::cycleStepName(s)); };
    desk.queue().setOnStep([reached](sales::QueueStep s, const sales::Sale &) { reached(sales::queueStepName(s)); });
}

// One start in `oneIn`: the desk dies at a random step, after a few of them.
inline void crashSometimes(app::Desk &desk, QRandomGenerator &rng, quint32 oneIn)
{
    if (rng.bounded(oneIn) != 0)
        return;
    crashAt(desk, allSteps().at(int(rng.bounded(quint32(allSteps().size())))), int(rng.bounded(3)));
}

// The automatic cycle of a desk on virtual time, with its exchange and archive folders, the
// register emulator and the journal of sales in a temporary folder. `restart()` destroys the desk
// (as a crash or an exit would) and builds a new one on the same folders, register and journal.
struct CycleFixture {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2021, 3, 15), QTime(14, 5, 9, 123))};
    VirtualScheduler scheduler{clock};
    RecordingDialogs dialogs;
    std::unique_ptr<app::Desk> desk;

    CycleFixture()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir().mkpath(exchangeDir());
        QDir().mkpath(archiveDir());
        restart();
    }

    QString exchangeDir() const { return dir.filePath(QStringLiteral("obmen")); }
    QString archiveDir() const { return dir.filePath(QStringLiteral("archive")); }
    QString registerDir() const { return dir.filePath(QStringLiteral("register")); }
    QString journalPath() const { return dir.filePath(QStringLiteral("journal.sqlite")); }

    // A fresh desk as the shop runs it: protocol on, automatic settings, the folders above.
    // A file counts as complete when it has not changed for this long (0: as soon as it is seen;
    // the tests of half-written files set the program's default).
    int settleMs = 0;
    // The decimal separator of the computer's regional settings.
    QChar separator = QLatin1Char(',');

    app::Desk &restart(bool autoOn = false, int poll = 3000, int delay = 3000, int delay1 = 3000)
    {
        desk.reset();
        desk = std::make_unique<app::Desk>(dialogs, clock, scheduler,
                                           dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                                           dir.filePath(QStringLiteral("program")), separator);
        app::Desk &d = *desk;
        d.setDefaultJournalPath(journalPath());
        d.settings.driver.emulatorDir = registerDir();
        d.settings.journalPath = journalPath();
        d.setChbx_protokol(true);
        d.setE_dir_in(exchangeDir());
        d.setE_dir_archive(archiveDir());
        d.setSe_timer(poll);
        d.setSe_timer_delay(delay);
        d.setSe_timer_delay1(delay1);
        d.settings.exchangeSettleMs = settleMs;
        d.applyTimerIntervals();
        d.cycle().settleAtStart();
        if (autoOn)
            d.setChbx_auto(true);
        return d;
    }

    // One sale: a loaf at `price`, paid in cash.
    static QByteArray sale(const QString &name = QStringLiteral("Хлеб"),
                           const QString &price = QStringLiteral("45,5"))
    {
        return (QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n") + price +
                QStringLiteral("\n\n\n") + name + QStringLiteral(";1;") + price +
                QStringLiteral(";1 - Товар;6 - Не облагается;\n"))
            .toUtf8();
    }
    void drop(const QString &name, const QByteArray &bytes = sale()) const
    {
        QFile f(QDir(exchangeDir()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    QStringList exchangeFiles() const
    {
        return QDir(exchangeDir()).entryList({QStringLiteral("obmen_*")}, QDir::Files, QDir::Name);
    }
    QStringList archiveFiles() const { return QDir(archiveDir()).entryList(QDir::Files, QDir::Name); }

    fiscal::EmulatorState registerState() const
    {
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(registerDir(), &error);
        return state ? *state : fiscal::EmulatorState();
    }
    // Names of the first position of every closed, not cancelled receipt on the register.
    QStringList printedNames() const
    {
        QStringList names;
        for (const fiscal::EmulatedDocument &doc : registerState().journal) {
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled &&
                !doc.positions.isEmpty())
                names.append(doc.positions.first().name);
        }
        return names;
    }
    // While the program is down another program prints an X report, or a Z report that closes the
    // shift, on the same register (nothing when the register's faults keep it from connecting).
    void reportFromOutside(bool closeShift)
    {
        desk.reset();
        try {
            fiscal::RegisterEmulator other(registerDir(), clock);
            if (other.open() != 0)
                return;
            other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_REPORT_TYPE,
                           closeShift ? fiscal::Libfptr::LIBFPTR_RT_CLOSE_SHIFT : fiscal::Libfptr::LIBFPTR_RT_X);
            other.report();
            other.close();
        } catch (const fiscal::DriverError &) {
            // The faults make the component fail: no report this time.
        }
    }
    void setFaults(const fiscal::EmulatorFaults &faults) const
    {
        QString error;
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(registerDir(), faults, &error), qPrintable(error));
    }
    QList<sales::Sale> sales()
    {
        sales::SalesJournal j(journalPath(), clock);
        j.open(sales::SalesJournal::Access::ReadOnly);
        return j.all();
    }
    // Operations protocol lines without their time stamps.
    QStringList log() const
    {
        QStringList lines;
        for (const QString &line : desk->protocols().mmo2())
            lines.append(line.chopped(24));
        return lines;
    }
};

} // namespace zarvel::test
