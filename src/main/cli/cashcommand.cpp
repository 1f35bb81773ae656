// cash in|out SUM --register DIR: cash put into the drawer or taken out of it, journaled and
// printed by the queue like the window's "Внесение" and "Выплата".
#include "main/cli/cli.h"
#include "main/cli/headlessdesk.h"
#include "main/cli/killhook.h"
#include "main/cli/printwait.h"

#include "receipt/decimaltext.h"
#include "sales/salejson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

const char kCashUsage[] =
    "usage: zarvel-cli cash in|out SUM --register DIR [--key KEY] [--wait SECONDS] [--json]\n"
    "SUM with \",\" or \".\"; the same --key again finds its movement and never makes a second one.\n";

int fail(const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(kCashUsage));
    return 2;
}

} // namespace

int cashCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    bool missing = false;
    const std::optional<QString> registerDir = takeOption(args, QStringLiteral("--register"), &missing);
    const std::optional<QString> key = takeOption(args, QStringLiteral("--key"), &missing);
    const std::optional<QString> wait = takeOption(args, QStringLiteral("--wait"), &missing);
    if (missing || args.size() != 2)
        return fail();
    if (!registerDir)
        return fail(QStringLiteral("cash needs --register DIR"));
    std::optional<printing::CashMovement> movement;
    if (args.at(0) == QLatin1String("in"))
        movement = printing::CashMovement::In;
    else if (args.at(0) == QLatin1String("out"))
        movement = printing::CashMovement::Out;
    else
        return fail(QStringLiteral("in or out, not ") + args.at(0));
    const std::optional<receipt::Money> sum = receipt::decimalTextValue(args.at(1));
    if (!sum)
        return fail(QStringLiteral("SUM: a number with \",\" or \".\", not ") + args.at(1));
    if (const QString problem = printing::cashSumProblem(*sum); !problem.isEmpty())
        return fail(QStringLiteral("SUM: ") + problem);
    if (key && (key->isEmpty() || key->size() > 128))
        return fail(QStringLiteral("--key: 1 to 128 characters"));
    int waitSeconds = 10;
    if (wait) {
        bool ok = false;
        waitSeconds = wait->toInt(&ok);
        if (!ok || waitSeconds < 0 || waitSeconds > 3600)
            return fail(QStringLiteral("--wait: whole seconds from 0 to 3600"));
    }

    HeadlessDesk h;
    app::Desk &d = *h.desk;
    d.guarded([&] { d.loadSettings(); });
    d.setChbx_protokol(true);
    d.settings.driver.emulatorDir = *registerDir;
    KillHook kill = killHookFromEnvironment();
    kill.install(d);
    const std::optional<printing::PrintResult> result = printAndWait(h, waitSeconds, [&] {
        return d.printCashMovement(*movement, *sum, QStringLiteral("cli"), key.value_or(QString()));
    });
    QJsonObject o{{QStringLiteral("print"), printJson(result, true, h.dialogs.messages)},
                  {QStringLiteral("messages"), QJsonArray::fromStringList(h.dialogs.messages)},
                  {QStringLiteral("log"), QJsonArray::fromStringList(h.log)}};
    if (result && result->saleId != 0) {
        try {
            if (const std::optional<sales::Sale> s = d.journal().journal().sale(result->saleId))
                o[QStringLiteral("sale")] = sales::saleJson(*s);
        } catch (const sales::JournalError &) {
            // The journal said why in the result already.
        }
    }
    d.FormClose();
    const QJsonObject p = o.value(QStringLiteral("print")).toObject();
    if (json) {
        outBytes(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        out(QStringLiteral("cash: ") + p.value(QStringLiteral("status")).toString() + QLatin1Char('\n'));
        if (p.contains(QStringLiteral("reason")))
            err(p.value(QStringLiteral("reason")).toString() + QLatin1Char('\n'));
    }
    return result && result->printed() ? 0 : 1;
}

} // namespace zarvel::cli
