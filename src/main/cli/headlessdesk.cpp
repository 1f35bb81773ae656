#include "main/cli/headlessdesk.h"

#include "app/desk.h"
#include "main/cli/cli.h"
#include "receipt/receiptform.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

namespace zarvel::cli {

namespace {

// " YYYY.MM.DD hh:mm:ss_zzz" after every operations protocol line.
constexpr qsizetype kStampLength = 24;

} // namespace

HeadlessDesk::HeadlessDesk(std::optional<QChar> separator, app::Desk::QueueOn queueOn)
{
    desk = std::make_unique<app::Desk>(dialogs, SystemClock::instance(), scheduler,
                                       QDir::current().filePath(app::Desk::defaultSettingsFileName()),
                                       QCoreApplication::applicationDirPath(),
                                       separator.value_or(receipt::ReceiptForm::localeDecimalSeparator()),
                                       queueOn);
    // Nobody answers a message box here: the closing checks pause and give up at their limit.
    desk->queue().setNobodyAtScreen(true);
    QObject::connect(&desk->protocols(), &Protocols::operationsLineAdded, [this](const QString &line) {
        if (keepLog)
            log.append(line.size() >= kStampLength ? line.chopped(kStampLength) : line);
    });
}

void HeadlessDesk::echoToConsole()
{
    QObject::connect(&desk->protocols(), &Protocols::operationsLineAdded,
                     [](const QString &line) {
                         out(line + QLatin1Char('\n'));
                         std::fflush(stdout);
                     });
    dialogs.onMessage = [](const QString &text) { err(QStringLiteral("message: ") + text + QLatin1Char('\n')); };
}

std::optional<QString> takeOption(QStringList &args, const QString &name, bool *missing)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return std::nullopt;
    if (i + 1 >= args.size()) {
        *missing = true;
        args.removeAt(i);
        return std::nullopt;
    }
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

std::optional<LoadOptions> takeLoadOptions(QStringList &args, QString *error)
{
    LoadOptions o;
    bool missing = false;
    if (const auto encoding = takeOption(args, QStringLiteral("--encoding"), &missing)) {
        const QString e = encoding->toLower();
        if (e == QLatin1String("utf-8") || e == QLatin1String("utf8"))
            o.rg1 = 0;
        else if (e == QLatin1String("cp1251") || e == QLatin1String("windows-1251"))
            o.rg1 = 1;
        else {
            *error = QStringLiteral("--encoding: utf-8 or cp1251, not ") + *encoding;
            return std::nullopt;
        }
    }
    if (const auto separator = takeOption(args, QStringLiteral("--decimal-separator"), &missing)) {
        if (separator->size() != 1) {
            *error = QStringLiteral("--decimal-separator: one character, not ") + *separator;
            return std::nullopt;
        }
        o.separator = separator->at(0);
    }
    if (missing) {
        *error = QStringLiteral("an option is missing its value");
        return std::nullopt;
    }
    o.sno = args.removeAll(QStringLiteral("--sno")) > 0;
    o.mark = args.removeAll(QStringLiteral("--mark")) > 0;
    return o;
}

} // namespace zarvel::cli
