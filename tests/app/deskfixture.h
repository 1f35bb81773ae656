#pragma once

#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "support/recordingdialogs.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace zarvel::test {

// A desk in a temporary working folder, on virtual time, with recording dialogs and a comma as
// the system's decimal separator. `restart()` builds a fresh desk on the same settings file, as a
// new start of the program would.
struct DeskFixture {
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2021, 3, 15), QTime(14, 5, 9, 123))};
    VirtualScheduler scheduler{clock};
    RecordingDialogs dialogs;
    std::unique_ptr<app::Desk> desk;

    DeskFixture()
    {
        // Standard paths point into a test folder, never at the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        restart();
    }

    QString iniPath() const { return dir.filePath(QStringLiteral("Zarvel_simple_a.ini")); }
    QString programFolder() const { return dir.filePath(QStringLiteral("program")); }

    app::Desk &restart()
    {
        desk.reset();
        desk = std::make_unique<app::Desk>(dialogs, clock, scheduler, iniPath(), programFolder(),
                                           QLatin1Char(','));
        // The journal of sales of this folder, not one left by an earlier run or used by another
        // test running at the same time.
        desk->setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        return *desk;
    }
    // A fresh desk after MyInit with these arguments.
    app::Desk &start(const QStringList &arguments = {})
    {
        restart();
        desk->MyInit(arguments);
        return *desk;
    }

    void writeIni(const QByteArray &bytes) const
    {
        QFile f(iniPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readIni() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace zarvel::test
