// Finding the next exchange file in automatic mode (target: 20 ms) with 10,000 sales of files
// already in the journal and 1,000 complete files waiting in the folder: the folder listed, the
// files ordered by arrival, the first one read, hashed and looked up in the journal.
// BM_FindNextKeptFiles: with no archive folder, the 10,000 printed files stay in the folder too
// and are known by their size and time, unread. Build in Release and run bench_intake.
#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/virtualscheduler.h"
#include "exchange/exchangecycle.h"
#include "exchange/exchangefile.h"
#include "sales/salesjournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zarvel;

namespace {

QByteArray saleFile(int i)
{
    return QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n21\n\n\nТовар %1;2;10,5;1 - Товар;"
                          "6 - Не облагается;\n")
        .arg(i)
        .toUtf8();
}

void findNext(benchmark::State &state, bool keep)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    VirtualScheduler scheduler(clock);
    HeadlessDialogs dialogs;
    const QString in = dir.filePath(QStringLiteral("obmen"));
    QDir().mkpath(in);
    {
        // 10,000 sales of files that are over (kept in the folder, or gone to the archive).
        sales::SalesJournal journal(dir.filePath(QStringLiteral("journal.sqlite")), clock);
        journal.open();
        for (int i = 0; i < 10000; ++i) {
            const QString name = QStringLiteral("obmen_%1.csv").arg(i);
            const QByteArray bytes = saleFile(i);
            sales::Sale s;
            s.source = QStringLiteral("file");
            s.key = name;
            s.contentHash = exchange::contentHash(bytes);
            s.path = QDir::toNativeSeparators(QDir(in).filePath(name));
            s.state = sales::SaleState::Done;
            if (keep) {
                QFile f(QDir(in).filePath(name));
                f.open(QIODevice::WriteOnly);
                f.write(bytes);
                f.close();
                const QFileInfo info(f.fileName());
                s.fileSize = info.size();
                s.fileTimeMs = info.lastModified().toMSecsSinceEpoch();
            } else {
                s.archivePath = QStringLiteral("archive/") + name + QStringLiteral(".txt");
                s.fileSize = bytes.size();
            }
            journal.add(s);
        }
    }
    for (int i = 10000; i < 11000; ++i) {
        QFile f(QDir(in).filePath(QStringLiteral("obmen_%1.csv").arg(i)));
        f.open(QIODevice::WriteOnly);
        f.write(saleFile(i));
    }
    app::Desk desk(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")), dir.path(),
                   QLatin1Char(','));
    desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
    desk.settings.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
    desk.setE_dir_in(in);
    desk.setE_dir_archive(keep ? QString() : dir.filePath(QStringLiteral("archive")));
    exchange::ExchangeCycle &cycle = desk.cycle();
    desk.setChbx_auto(true); // the poll timer runs on virtual time, which only moves below
    // The first look sees every file; once they have settled, every look finds the first new one.
    cycle.idle();
    clock.advanceMs(2000);
    for (auto _ : state) {
        if (cycle.idle()) {
            state.SkipWithError("no file found");
            return;
        }
    }
}

void BM_FindNextArchived(benchmark::State &state)
{
    findNext(state, false);
}
void BM_FindNextKeptFiles(benchmark::State &state)
{
    findNext(state, true);
}

BENCHMARK(BM_FindNextArchived)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_FindNextKeptFiles)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
