#pragma once

// A shop's day at random: one seed drives the real desk (journal of sales, print queue, exchange
// intake, local API, the cashier's print and actions) over the register emulator on virtual time,
// with producers, faults, kills and clock steps mixed at random. After every step the one rule is
// checked against the register's own journal: no sale on the register twice; a sale the journal
// calls done is there once; a sale it calls failed is not there. At the end of the day, once the
// faults clear, every sale is printed once, failed with a reason, or held with a reason.

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

namespace zarvel::sim {

struct ShopDayFigures {
    int sales = 0;        // sales produced (files, API requests, the cashier's prints, commands)
    int steps = 0;
    int kills = 0;        // the program died at a step of a sale, or between two steps
    QMap<QString, int> faults; // faults injected, by class
    int printed = 0;      // receipts of the day on the register
    int failed = 0;       // sales failed with a reason (refused for their content, dropped)
    int held = 0;         // sales held for the cashier (sent to a register since replaced)
};

struct ShopDayOptions {
    quint32 seed = 1;
    int sales = 40;            // the day ends once this many sales were produced
    bool trace = false;        // write every step to stderr as it happens
};

class ShopDay {
public:
    explicit ShopDay(const ShopDayOptions &options);
    ~ShopDay();
    // Runs the day. Empty when the rule held; else what broke it, followed by the steps that led
    // there (the seed replays them).
    QString run();
    const ShopDayFigures &figures() const;

private:
    class Run;
    std::unique_ptr<Run> m_run;
};

} // namespace zarvel::sim
