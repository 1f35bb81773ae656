// The long shop-day simulation: `zarvel_shopday --days N [--sales M] [--first-seed S]` runs N days
// of M sales each and reports the figures; `zarvel_shopday --seed S --trace` replays one day step
// by step. Exit code 1 when a day broke the rule.
#include "shopday.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTextStream>

using zarvel::sim::ShopDay;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("days"), QStringLiteral("Days to simulate."), QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("sales"), QStringLiteral("Sales a day."), QStringLiteral("n"), QStringLiteral("200")});
    parser.addOption({QStringLiteral("first-seed"), QStringLiteral("The first day's seed."), QStringLiteral("s"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("seed"), QStringLiteral("Replay this one day."), QStringLiteral("s")});
    parser.addOption({QStringLiteral("trace"), QStringLiteral("Write every step.")});
    parser.process(app);

    QTextStream out(stdout);
    const bool one = parser.isSet(QStringLiteral("seed"));
    const quint32 first = (one ? parser.value(QStringLiteral("seed")) : parser.value(QStringLiteral("first-seed"))).toUInt();
    const int days = one ? 1 : parser.value(QStringLiteral("days")).toInt();
    const int sales = parser.value(QStringLiteral("sales")).toInt();
    QElapsedTimer timer;
    timer.start();
    zarvel::sim::ShopDayFigures total;
    int broken = 0;
    for (int i = 0; i < days; ++i) {
        ShopDay day({.seed = first + quint32(i), .sales = sales, .trace = parser.isSet(QStringLiteral("trace"))});
        if (const QString finding = day.run(); !finding.isEmpty()) {
            ++broken;
            out << finding << Qt::endl;
        }
        const auto &f = day.figures();
        total.sales += f.sales;
        total.steps += f.steps;
        total.kills += f.kills;
        total.printed += f.printed;
        total.failed += f.failed;
        total.held += f.held;
        for (auto it = f.faults.cbegin(); it != f.faults.cend(); ++it)
            total.faults[it.key()] += it.value();
        if ((i + 1) % 50 == 0)
            out << (i + 1) << " days, " << total.sales << " sales, " << timer.elapsed() / 1000 << " s" << Qt::endl;
    }
    int faults = 0;
    for (int n : total.faults)
        faults += n;
    out << "days " << days << ", sales " << total.sales << ", steps " << total.steps << ", kills " << total.kills
        << ", faults " << faults << ", printed " << total.printed << ", failed " << total.failed << ", held "
        << total.held << ", days that broke the rule " << broken << ", seconds " << timer.elapsed() / 1000.0 << Qt::endl;
    for (auto it = total.faults.cbegin(); it != total.faults.cend(); ++it)
        out << "  " << it.key() << ": " << it.value() << Qt::endl;
    return broken == 0 ? 0 : 1;
}
