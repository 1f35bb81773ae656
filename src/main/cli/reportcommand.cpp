// report DBDIR --from YYYY-MM-DD --to YYYY-MM-DD [--title TEXT] [--out FILE] [--decimal-separator C]
//        [--json]: the cashier report of the window's report page over a period, as the texts the
//        window shows; --out writes the file the save button writes.
#include "main/cli/cli.h"

#include "cashdb/cashreport.h"
#include "cashdb/cashreportfile.h"
#include "core/error.h"
#include "receipt/receiptform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

const char kUsage[] = "usage: zarvel-cli report DBDIR --from YYYY-MM-DD --to YYYY-MM-DD [--title TEXT] "
                      "[--out FILE] [--decimal-separator C] [--json]\n";

int usageError(const QString &why = QString())
{
    if (!why.isEmpty())
        err(why + QLatin1Char('\n'));
    err(QString::fromUtf8(kUsage));
    return 2;
}

QJsonArray texts(const QStringList &list)
{
    QJsonArray a;
    for (const QString &s : list)
        a.append(s);
    return a;
}

} // namespace

int reportCommand(const QStringList &args)
{
    cashdb::CashReportInput input;
    input.title = QStringLiteral("Отчет РМК по кассе, магазин Тевра");
    input.separator = receipt::ReceiptForm::localeDecimalSeparator();
    QString out;
    bool json = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--from") && hasValue) {
            input.from = QDate::fromString(args.at(++i), Qt::ISODate);
            if (!input.from.isValid())
                return usageError(QStringLiteral("--from: not a date YYYY-MM-DD: ") + args.at(i));
        } else if (a == QLatin1String("--to") && hasValue) {
            input.to = QDate::fromString(args.at(++i), Qt::ISODate);
            if (!input.to.isValid())
                return usageError(QStringLiteral("--to: not a date YYYY-MM-DD: ") + args.at(i));
        } else if (a == QLatin1String("--title") && hasValue) {
            input.title = args.at(++i);
        } else if (a == QLatin1String("--out") && hasValue) {
            out = args.at(++i);
        } else if (a == QLatin1String("--decimal-separator") && hasValue) {
            const QString c = args.at(++i);
            if (c.size() != 1)
                return usageError(QStringLiteral("--decimal-separator takes one character"));
            input.separator = c.at(0);
        } else if (input.dbFolder.isEmpty() && !a.startsWith(QLatin1String("--"))) {
            input.dbFolder = a;
        } else {
            return usageError();
        }
    }
    if (input.dbFolder.isEmpty() || !input.from.isValid() || !input.to.isValid())
        return usageError();
    input.fromText = cashdb::dateEditText(input.from);
    input.toText = cashdb::dateEditText(input.to);

    try {
        const cashdb::CashReport report = cashdb::computeCashReport(input);
        if (!out.isEmpty()) {
            const qsizetype replaced = cashdb::writeCashReportFile(out, report);
            err(cashdb::cashReportSavedText(out) + QLatin1Char('\n'));
            if (replaced > 0)
                err(cashdb::cashReportReplacedText(replaced) + QLatin1Char('\n'));
        }
        if (json) {
            QJsonArray grid;
            for (qint64 r = 0; r < report.gridRowCount(); ++r)
                grid.append(texts(report.gridRowTexts(r)));
            const cashdb::CashTotals &t = report.totals();
            const QChar s = input.separator;
            const QJsonObject totals{{QStringLiteral("sales"), t.sales.toString(s)},
                                     {QStringLiteral("returns"), t.returns.toString(s)},
                                     {QStringLiteral("revenue"), t.revenue.toString(s)},
                                     {QStringLiteral("cash"), t.cash.toString(s)},
                                     {QStringLiteral("noncash"), t.noncash.toString(s)}};
            const QJsonObject root{{QStringLiteral("grid"), grid},
                                   {QStringLiteral("memo3"), texts(report.memo3())},
                                   {QStringLiteral("memo4"), texts(report.memo4())},
                                   {QStringLiteral("lines"), texts(report.memo1())},
                                   {QStringLiteral("totals"), totals}};
            outBytes(QJsonDocument(root).toJson(QJsonDocument::Indented));
        } else {
            QString text;
            for (qint64 r = 0; r < report.gridRowCount(); ++r)
                text += report.gridRowTexts(r).join(QStringLiteral(" | ")) + QLatin1Char('\n');
            text += report.memo3().join(QLatin1Char('\n')) + QLatin1Char('\n');
            cli::out(text);
        }
        return 0;
    } catch (const Error &e) {
        err(e.message() + QLatin1Char('\n'));
        return 1;
    }
}

} // namespace zarvel::cli
