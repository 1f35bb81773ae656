// Takes the part of a copy of the program for the single-copy test: with the key given as the
// first argument it either becomes the first copy (prints "first", then "show" for every request
// of a later copy, and ends when its standard input closes) or, as a later copy, asks the first to
// show itself and ends with code 3.

#include "app/singlecopy.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    zarvel::app::SingleCopy single(QString::fromLocal8Bit(argv[1]));
    switch (single.claim()) {
    case zarvel::app::SingleCopy::Claim::First:
        break;
    case zarvel::app::SingleCopy::Claim::OtherCopyRuns:
        return single.askPrimaryToShow() ? 3 : 4;
    case zarvel::app::SingleCopy::Claim::Failed:
        return 5;
    }

    QObject::connect(&single, &zarvel::app::SingleCopy::showRequested, [] {
        std::printf("show\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    std::printf("first\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
