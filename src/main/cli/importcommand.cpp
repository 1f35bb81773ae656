// import DBDIR NUMBER [--decimal-separator C] --json: the receipt NUMBER of the cashier
// workstation's database in DBDIR, imported as "В чек по номеру" does in RMK mode.
#include "main/cli/cli.h"
#include "main/cli/receiptjson.h"

#include "app/desk.h"
#include "app/settingsstore.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/qtscheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

const char kUsage[] = "usage: zarvel-cli import DBDIR NUMBER [--decimal-separator C] --json\n";

int usage()
{
    err(QString::fromUtf8(kUsage));
    return 2;
}

} // namespace

int importCommand(const QStringList &args)
{
    QStringList positional;
    bool json = false;
    std::optional<QChar> separator;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--decimal-separator") && i + 1 < args.size()) {
            const QString c = args.at(++i);
            if (c.size() != 1)
                return usage();
            separator = c.at(0);
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional << a;
        }
    }
    if (positional.size() != 2)
        return usage();

    // The window's model, headless: settings of the working folder as the window reads them.
    HeadlessDialogs dialogs;
    SystemClock clock;
    QtScheduler scheduler; // no event loop runs here: no timer of the desk ever fires
    const QString settingsPath = QDir::current().filePath(app::Desk::defaultSettingsFileName());
    app::Desk desk(dialogs, clock, scheduler, settingsPath, QCoreApplication::applicationDirPath(),
                   separator.value_or(receipt::ReceiptForm::localeDecimalSeparator()));
    QStringList log;
    QObject::connect(&desk.protocols(), &Protocols::messageLogged, [&log](const QString &m) { log << m; });
    if (QFileInfo::exists(settingsPath))
        desk.guarded([&desk] { desk.loadSettings(); });
    desk.guarded([&desk] { desk.setChbx_auto(false); });
    desk.setE_dir_in(positional.at(0));
    desk.guarded([&desk] {
        desk.setChbx_rmk_atol(false);
        desk.setChbx_rmk_atol(true); // takes the folder into RmkDbFolder
    });
    desk.setE_numcheck(positional.at(1));
    desk.guarded([&desk] { desk.btn_loaddata1Click(); });

    const cashdb::RmkImport &im = desk.lastRmkImport();
    if (!json) {
        const receipt::ReceiptTable &t = desk.receipt().vrtgrd1();
        for (int r = 1; r < t.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < receipt::ReceiptTable::ColCount; ++c)
                cells << t.cell(r, c);
            out(cells.join(QLatin1Char('\t')) + QLatin1Char('\n'));
        }
        if (!desk.lastRmkImportError().isEmpty())
            err(desk.lastRmkImportError() + QLatin1Char('\n'));
        return desk.lastRmkImportError().isEmpty() ? 0 : 1;
    }
    QJsonObject o = receiptLoadJson(desk.receipt(), dialogs.messages, log);
    o.insert(QStringLiteral("write_off"), desk.WriteOffReceipt);
    o.insert(QStringLiteral("loaded"), desk.RmkReceiptLoaded);
    o.insert(QStringLiteral("records"), qint64(im.sg2.size()));
    o.insert(QStringLiteral("error"), desk.lastRmkImportError().isEmpty()
                                          ? QJsonValue(QJsonValue::Null)
                                          : QJsonValue(desk.lastRmkImportError()));
    outBytes(QJsonDocument(o).toJson(QJsonDocument::Indented));
    return desk.lastRmkImportError().isEmpty() ? 0 : 1;
}

} // namespace zarvel::cli
