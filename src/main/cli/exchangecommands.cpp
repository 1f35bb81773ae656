// load FILE / print FILE --register DIR / journal [--day YYYY-MM-DD]: the exchange load, the print
// command and the journal of sales, through the same application model as the window.
#include "main/cli/cli.h"
#include "main/cli/headlessdesk.h"
#include "main/cli/killhook.h"
#include "main/cli/printwait.h"

#include "app/settingsstore.h"
#include "core/protocols.h"
#include "exchange/exchangecycle.h"
#include "sales/salesjournal.h"
#include "printing/printresult.h"
#include "receipt/receiptform.h"

#include <QDir>
#include <QFileInfo>
#include "sales/salejson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

const char kLoadUsage[] = "usage: zarvel-cli load FILE [--encoding utf-8|cp1251] [--decimal-separator C] "
                          "[--sno] [--mark] [--json]\n"
                          "       zarvel-cli print FILE --register DIR [--wait SECONDS] [same options]\n"
                          "print waits up to --wait seconds (default 10) for a register that cannot be used;\n"
                          "a sale still waiting then is taken off the queue and not printed.\n";
const char kJournalUsage[] =
    "usage: zarvel-cli journal [--day YYYY-MM-DD] [--json]\n"
    "       zarvel-cli journal --retry ID | --mark-printed ID NUMBER | --drop ID [--register DIR] [--json]\n";

int fail(const char *usage, const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(usage));
    return 2;
}

// Settings of the working folder, then the command line's options over them; the protocol is on
// so that every line given to writelog is collected.
void prepare(HeadlessDesk &h, const LoadOptions &o)
{
    app::Desk &d = *h.desk;
    d.guarded([&] { d.loadSettings(); });
    d.setChbx_protokol(true);
    if (o.rg1)
        d.setRg1(*o.rg1);
    receipt::ReceiptForm &form = d.receipt();
    if (o.sno)
        form.loadChbx(QStringLiteral("chbx_sno"), true);
    if (o.mark)
        form.loadChbx(QStringLiteral("chbx_mark"), true);
}

// The folder load of the window, for one given file: the receipt cleared, the file found, loaded.
bool loadFile(HeadlessDesk &h, const QString &file)
{
    app::Desk &d = *h.desk;
    bool loaded = false;
    d.guarded([&] {
        receipt::ReceiptForm &form = d.receipt();
        form.vrtgrd1().setRowCount(1);
        form.btn_clear_checkClick();
        d.WriteOffReceipt = false;
        d.RmkReceiptLoaded = false;
        d.ExchangeFileName = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
        form.btn_clear_checkClick();
        d.writelog(QStringLiteral("Нашли файл,загружаем."));
        d.Timer_loaddata.setEnabled(false);
        loaded = d.cycle().loadExchangeFile(d.ExchangeFileName);
    });
    // The load stops on its own: nothing here moves or prints the file.
    d.Timer_movefile.setEnabled(false);
    return loaded;
}

QJsonObject loadJson(const HeadlessDesk &h)
{
    const receipt::ReceiptForm &form = h.desk->receipt();
    QJsonObject params{
        {QStringLiteral("se_otdel"), QString::number(form.se_otdel())},
        {QStringLiteral("cb_sposob"), form.cb_sposob().text()},
        {QStringLiteral("cb_sno"), form.cb_sno().text()},
        {QStringLiteral("cb_type_check"), form.cb_type_check().text()},
        {QStringLiteral("cb_type_raschet"), form.cb_type_raschet().text()},
        {QStringLiteral("e_sumclient"), form.e_sumclient()},
        {QStringLiteral("e_sum_beznal"), form.e_sum_beznal()},
        {QStringLiteral("e_sum_avans"), form.e_sum_avans()},
        {QStringLiteral("e_numberoper"), form.e_numberoper()},
    };
    QJsonArray rows;
    const receipt::ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        QJsonArray cells;
        for (const QString &cell : grid.row(i))
            cells.append(cell);
        rows.append(cells);
    }
    QJsonObject totals{{QStringLiteral("e_itogo"), form.e_itogo()},
                       {QStringLiteral("e_sumnds"), form.e_sumnds()},
                       {QStringLiteral("e_sum_plusnds"), form.e_sum_plusnds()}};
    return QJsonObject{{QStringLiteral("params"), params},
                       {QStringLiteral("rows"), rows},
                       {QStringLiteral("totals"), totals},
                       {QStringLiteral("messages"), QJsonArray::fromStringList(h.dialogs.messages)},
                       {QStringLiteral("log"), QJsonArray::fromStringList(h.log)}};
}

void printLoadText(const QJsonObject &o)
{
    QString text;
    const QJsonObject params = o.value(QStringLiteral("params")).toObject();
    for (auto it = params.begin(); it != params.end(); ++it)
        text += it.key() + QStringLiteral(": ") + it.value().toString() + QLatin1Char('\n');
    for (const QJsonValue &row : o.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue &c : row.toArray())
            cells.append(c.toString());
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    const QJsonObject totals = o.value(QStringLiteral("totals")).toObject();
    for (auto it = totals.begin(); it != totals.end(); ++it)
        text += it.key() + QStringLiteral(": ") + it.value().toString() + QLatin1Char('\n');
    for (const QJsonValue &m : o.value(QStringLiteral("messages")).toArray())
        text += QStringLiteral("message: ") + m.toString() + QLatin1Char('\n');
    out(text);
}

int loadOrPrint(const QStringList &arguments, bool print)
{
    QStringList args = arguments;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    QString error;
    bool missing = false;
    std::optional<QString> registerDir;
    int waitSeconds = 10;
    if (print) {
        registerDir = takeOption(args, QStringLiteral("--register"), &missing);
        if (!registerDir)
            return fail(kLoadUsage, QStringLiteral("print needs --register DIR"));
        if (const std::optional<QString> w = takeOption(args, QStringLiteral("--wait"), &missing)) {
            bool ok = false;
            waitSeconds = w->toInt(&ok);
            if (!ok || waitSeconds < 0 || waitSeconds > 3600)
                return fail(kLoadUsage, QStringLiteral("--wait: whole seconds from 0 to 3600"));
        }
    }
    const std::optional<LoadOptions> options = takeLoadOptions(args, &error);
    if (!options)
        return fail(kLoadUsage, error);
    if (args.size() != 1 || args.first().startsWith(QStringLiteral("--")))
        return fail(kLoadUsage);

    HeadlessDesk h(options->separator);
    prepare(h, *options);
    const bool loaded = loadFile(h, args.first());
    QJsonObject o = loadJson(h);
    int status = loaded ? 0 : 1;
    KillHook kill = killHookFromEnvironment();
    if (print) {
        h.desk->settings.driver.emulatorDir = *registerDir;
        kill.install(*h.desk);
        const std::optional<printing::PrintResult> result =
            printAndWait(h, waitSeconds, loaded ? std::function([&d = *h.desk] { return d.btn_print_checkClick(); })
                                                : std::function<printing::PrintResult()>());
        status = result && result->printed() ? 0 : 1;
        // Lines and messages of the print as well.
        o[QStringLiteral("messages")] = QJsonArray::fromStringList(h.dialogs.messages);
        o[QStringLiteral("log")] = QJsonArray::fromStringList(h.log);
        o[QStringLiteral("print")] = printJson(result, loaded, h.dialogs.messages);
    }
    if (json) {
        outBytes(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        printLoadText(o);
        if (print)
            out(QStringLiteral("print: ") +
                o.value(QStringLiteral("print")).toObject().value(QStringLiteral("status")).toString() +
                QLatin1Char('\n'));
    }
    return status;
}

using sales::saleJson;

} // namespace

int loadCommand(const QStringList &args)
{
    return loadOrPrint(args, false);
}

int printCommand(const QStringList &args)
{
    return loadOrPrint(args, true);
}

namespace {

// --retry ID, --mark-printed ID NUMBER, --drop ID: the cashier's actions of the page "Отпечатано"
// on the journal of the working folder's settings (or --register DIR for the emulator).
int journalAction(QStringList args, bool json)
{
    bool missing = false;
    const std::optional<QString> registerDir = takeOption(args, QStringLiteral("--register"), &missing);
    const std::optional<QString> retry = takeOption(args, QStringLiteral("--retry"), &missing);
    const std::optional<QString> drop = takeOption(args, QStringLiteral("--drop"), &missing);
    std::optional<QString> mark, number;
    if (const qsizetype i = args.indexOf(QStringLiteral("--mark-printed")); i >= 0) {
        if (i + 2 >= args.size())
            return fail(kJournalUsage);
        mark = args.value(i + 1);
        number = args.value(i + 2);
        args.remove(i, 3);
    }
    if (missing || !args.isEmpty() || (retry ? 1 : 0) + (drop ? 1 : 0) + (mark ? 1 : 0) != 1)
        return fail(kJournalUsage);
    bool ok = false;
    const qint64 id = (retry ? *retry : drop ? *drop : *mark).toLongLong(&ok);
    if (!ok || id <= 0)
        return fail(kJournalUsage, QStringLiteral("ID: the sale's number in the journal"));
    qint64 documentNumber = 0;
    if (mark) {
        documentNumber = number->toLongLong(&ok);
        if (!ok || documentNumber <= 0)
            return fail(kJournalUsage, QStringLiteral("NUMBER: the register's fiscal document number"));
    }

    HeadlessDesk h;
    app::Desk &d = *h.desk;
    d.guarded([&] { d.loadSettings(); });
    d.setChbx_protokol(true);
    if (registerDir)
        d.settings.driver.emulatorDir = *registerDir;
    QObject::connect(&d.protocols(), &Protocols::operationsLineAdded,
                     [json](const QString &line) {
                         if (!json)
                             out(line + QLatin1Char('\n'));
                     });
    QString why;
    bool done = false;
    d.guarded([&] {
        if (retry)
            done = d.queue().printNow(id, &why);
        else if (drop)
            done = d.queue().drop(id, &why);
        else
            done = d.queue().markPrinted(id, documentNumber, &why);
    });
    std::optional<sales::Sale> sale;
    try {
        sale = d.journal().journal().sale(id);
    } catch (const sales::JournalError &e) {
        why = e.message();
        done = false;
    }
    d.FormClose();
    if (json) {
        QJsonObject o{{QStringLiteral("ok"), done}, {QStringLiteral("error"), done ? QJsonValue() : QJsonValue(why)}};
        if (sale)
            o[QStringLiteral("sale")] = saleJson(*sale);
        outBytes(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else if (!done) {
        err(why + QLatin1Char('\n'));
    } else if (sale) {
        out(QStringLiteral("%1\t%2\t%3\n").arg(sale->id).arg(sale->key, sales::saleStateText(sale->state)));
    }
    return done ? 0 : 1;
}

} // namespace

int journalCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.contains(QStringLiteral("--retry")) || args.contains(QStringLiteral("--drop")) ||
        args.contains(QStringLiteral("--mark-printed")))
        return journalAction(args, json);
    bool missing = false;
    const std::optional<QString> dayText = takeOption(args, QStringLiteral("--day"), &missing);
    if (missing || !args.isEmpty())
        return fail(kJournalUsage);
    std::optional<QDate> day;
    if (dayText) {
        day = QDate::fromString(*dayText, Qt::ISODate);
        if (!day->isValid())
            return fail(kJournalUsage, QStringLiteral("--day: YYYY-MM-DD, not ") + *dayText);
    }

    HeadlessDesk h;
    app::Desk &d = *h.desk;
    d.guarded([&] { d.loadSettings(); });
    sales::SalesJournal journal(d.settings.journalPath, SystemClock::instance());
    QList<sales::Sale> sales;
    try {
        journal.open(sales::SalesJournal::Access::ReadOnly);
        sales = day ? journal.day(*day) : journal.all();
    } catch (const sales::JournalError &e) {
        // No journal yet: no sales.
        if (QFileInfo::exists(d.settings.journalPath)) {
            err(e.message() + QLatin1Char('\n'));
            return 1;
        }
    }
    if (json) {
        QJsonArray a;
        for (const sales::Sale &s : sales)
            a.append(saleJson(s));
        outBytes(QJsonDocument(a).toJson(QJsonDocument::Indented));
        return 0;
    }
    QString text;
    for (const sales::Sale &s : sales) {
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                    .arg(s.id)
                    .arg(s.created.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), s.key,
                         sales::saleStateText(s.state),
                         s.state == sales::SaleState::Done ? QString::number(s.documentNumber) : QString(),
                         s.reason);
    }
    out(text);
    return 0;
}

} // namespace zarvel::cli
