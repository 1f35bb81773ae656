/*
 * Runs a randomized, seeded simulation of a shop's day against the program through a test fixture,
 * and checks after every step that the register and the sales journal agree. Exchange files, API
 * receipts, cashier prints and command-line sales are mixed with register, journal and clock
 * faults, other programs printing, and deaths with restarts. ShopDay wraps a private Run that owns
 * the fixture, the random generator and maps from exchange file names and idempotency keys back to
 * the tags printed as position names. Run::run steps until the wanted number of sales is produced,
 * then calls endOfDay, which clears the faults and lets the program finish. Any broken rule ends
 * the run with a report holding the seed and the last steps for replay.
 */
#include "shopday.h"

#include "../exchange/cyclefixture.h"

#include "api/apiserver.h"
#include "core/error.h"
#include "exchange/exchangefile.h"
#include "fiscal/emulatorfolder.h"
#include "sales/receiptsnapshot.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>
#include <functional>

namespace zarvel::sim {

using fiscal::Libfptr;
using sales::Sale;
using sales::SaleState;

namespace {

// Configured as the API token in start and sent as the Bearer value in post; the two must match or
// every request is refused.
const QByteArray kToken = "sim-token";
// Every generated tag starts with this prefix; receiptsOnRegister keeps only receipts whose first
// position starts with it, so "Чужой" receipts are not counted.
const QString kTagPrefix = QStringLiteral("Товар-");
// Prices use a decimal comma as in exchange files; receiptBody and otherProgramReceipt turn the
// comma into a dot before use.
const char *const kPrices[] = {"45,5", "100", "12,34", "7", "1999,99"};

// The journal fault of the day: the next `left` writes fail, as on a full disk.
struct JournalFault {
    // Zero means journal writes go through; journalFault sets it and the hook installed by Run
    // counts it down.
    int left = 0;
};

} // namespace

// Holds all state of one simulated day; the constructor already starts the program, so run can be
// called right after construction.
class ShopDay::Run {
public:
    explicit Run(const ShopDayOptions &options) : m_options(options), m_rng(options.seed)
    {
        // dropFile waits only 300 ms between the two pieces of a split file, well below this, so a
        // half-written file must not be taken.
        f.settleMs = 2000; // files are written in pieces
        if (qEnvironmentVariableIsSet("ZARVEL_SIM_KEEP")) {
            // The day's folders stay for a look at the journal and the register after a finding.
            f.dir.setAutoRemove(false);
            note(QStringLiteral("folder: ") + f.dir.path());
        }
        // The hook captures its own copy of the shared pointer, so journalFault and endOfDay
        // change the same counter through m_journalFault.
        auto fault = m_journalFault;
        sales::SalesJournal::setWriteFault([fault] {
            // With left at 3 the next three writes get the error text and left ends at 0; after
            // that an empty string lets writes pass.
            return fault->left > 0 && fault->left-- > 0 ? QStringLiteral("database or disk is full") : QString();
        });
        start();
    }
    ~Run()
    {
        // The program is torn down while the write hook is still installed; only then is the hook
        // removed.
        f.desk.reset();
        sales::SalesJournal::setWriteFault({});
    }

    // Returns an empty string for a day that kept every rule, else the report; an Error or
    // std::exception escaping a step or endOfDay also ends the day with a report.
    QString run()
    {
        try {
            // m_produced grows only through nextTag, so steps that make no sale (faults, time,
            // reports) just loop again.
            while (m_produced < m_options.sales) {
                if (const QString broken = step(); !broken.isEmpty())
                    return report(broken);
            }
            if (const QString broken = endOfDay(); !broken.isEmpty())
                return report(broken);
        } catch (const Error &e) {
            return report(QStringLiteral("uncaught error: ") + e.message());
        } catch (const std::exception &e) {
            return report(QStringLiteral("exception: ") + QString::fromUtf8(e.what()));
        }
        return QString();
    }

    // Counts filled as the day goes; printed, failed and held are counted only by endOfDay.
    ShopDayFigures figures;

private:
    // ---- The program
    void start()
    {
        // Restarts the desk through the fixture; the API settings must be set on it before
        // startApi.
        app::Desk &d = f.restart(true, 3000, 1000, 1000);
        d.settings.api.enabled = true;
        // Requests never go over the network: post hands them straight to the server's dispatch.
        d.settings.api.port = 0;
        d.settings.api.token = QString::fromLatin1(kToken);
        QString why;
        if (!d.startApi(&why))
            qFatal("the API does not start: %s", qPrintable(why));
        // One start in four arms a crash at a random step of test::allSteps; the draw of
        // bounded(3) is passed on to crashAt as it stands.
        if (m_rng.bounded(4) == 0) {
            const QStringList &steps = test::allSteps();
            const QString at = steps.at(int(m_rng.bounded(quint32(steps.size()))));
            test::crashAt(d, at, int(m_rng.bounded(3)));
            note(QStringLiteral("  (the program will die at step %1)").arg(at));
        }
    }
    // Called when the program has died, from a Crash caught in guard or from kill; it ends by
    // starting the program again, which may arm a new crash.
    void died()
    {
        ++figures.kills;
        note(QStringLiteral("  the program died"));
        if (m_rng.bounded(4) == 0)
            otherProgramReceipt(); // while it was down, another program sold on the register
        if (m_rng.bounded(3) == 0) {
            // The power went: the register comes back later than the computer.
            fiscal::EmulatorFaults faults;
            faults.offline = true;
            QString error;
            // A failure to write the fault is ignored here, unlike in registerFault.
            fiscal::RegisterEmulator::writeFaults(f.registerDir(), faults, &error);
            ++figures.faults[QStringLiteral("register offline")];
            note(QStringLiteral("  register fault: offline"));
        }
        start();
    }
    // Runs one action of the program; a Crash kills it there.
    void guard(const std::function<void()> &action)
    {
        try {
            action();
            QCoreApplication::processEvents();
        } catch (const test::Crash &) {
            died();
        } catch (const Error &e) {
            // The program would have ended here: an error nobody caught.
            m_uncaught = QStringLiteral("uncaught error after \"%1\": %2").arg(m_steps.value(m_steps.size() - 1), e.message());
        }
    }

    // ---- One step of the day
    QString step()
    {
        // Out of 100: 18 file, 14 API request, 4 repeated request, 4 hand print, 4 command line, 8
        // register fault, 3 journal fault, 3 clock, 1 register replaced, 2 other program, 3 kill,
        // 6 cashier, and 30 for time passing by 200 to 7999 ms.
        ++figures.steps;
        const quint32 dice = m_rng.bounded(100u);
        if (dice < 18)
            dropFile();
        else if (dice < 32)
            postReceipt();
        else if (dice < 36)
            repeatRequest();
        else if (dice < 40)
            handPrint();
        else if (dice < 44)
            commandLineSale();
        else if (dice < 52)
            registerFault();
        else if (dice < 55)
            journalFault();
        else if (dice < 58)
            clockStep();
        else if (dice < 59)
            replaceRegister();
        else if (dice < 61)
            otherProgramPrints();
        else if (dice < 64)
            kill();
        else if (dice < 70)
            cashierAction();
        else
            advance(int(m_rng.bounded(200u, 8000u)));
        // The rules are checked after every step, so a break is reported at the step that caused
        // it.
        return check();
    }

    QString nextTag()
    {
        // The count is the sale's ordinal: the fifth sale gets the tag "Товар-5", and dropFile and
        // postReceipt reuse the same number for the file name and the key.
        ++m_produced;
        ++figures.sales;
        return kTagPrefix + QString::number(m_produced);
    }
    QString price() { return QString::fromLatin1(kPrices[m_rng.bounded(quint32(std::size(kPrices)))]); }

    void dropFile()
    {
        const QString tag = nextTag();
        // The file name shares the tag's number, e.g. obmen_5.txt holds "Товар-5".
        const QString name = QStringLiteral("obmen_%1.txt").arg(m_produced);
        const QByteArray bytes = test::CycleFixture::sale(tag, price());
        // Recorded before the file exists, so tagOf resolves the sale even if the program takes
        // the file during the 300 ms pause.
        m_fileTag[name] = tag;
        QFile file(QDir(f.exchangeDir()).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write an exchange file");
        // One file in three is written in two pieces: 101 bytes become 50 and then 51.
        if (m_rng.bounded(3) == 0) {
            // In two pieces, the second well within the time a file needs to settle.
            const qsizetype half = bytes.size() / 2;
            file.write(bytes.left(half));
            file.flush();
            note(QStringLiteral("file %1 (%2), first piece").arg(name, tag));
            // Time passes inside guard, so the program may see the half file; if it dies here, the
            // second piece still goes into the open file after the restart.
            guard([&] { f.scheduler.advance(300); });
            file.write(bytes.mid(half));
        } else {
            file.write(bytes);
            note(QStringLiteral("file %1 (%2)").arg(name, tag));
        }
    }

    QByteArray receiptBody(const QString &tag, const QString &amount) const
    {
        // "45,5" becomes "45.5"; the cash paid equals the single item's price.
        QString dotted = amount;
        dotted.replace(QLatin1Char(','), QLatin1Char('.'));
        const QJsonObject item{{QStringLiteral("name"), tag},
                               {QStringLiteral("quantity"), 1},
                               {QStringLiteral("price"), dotted},
                               {QStringLiteral("payment_object"), 1},
                               {QStringLiteral("vat"), QStringLiteral("6 - Не облагается")}};
        const QJsonObject body{{QStringLiteral("department"), 1},
                               {QStringLiteral("payment_type"), 0},
                               {QStringLiteral("receipt_type"), QStringLiteral("1 - Чек прихода")},
                               {QStringLiteral("payment_method"), 4},
                               {QStringLiteral("cash"), dotted},
                               {QStringLiteral("items"), QJsonArray{item}}};
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    // Returns the HTTP status, or 0 when the program died or threw inside dispatch, and the notes
    // show that 0.
    int post(const QByteArray &key, const QByteArray &body)
    {
        api::ApiRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/v1/receipts");
        request.authorization = "Bearer " + kToken;
        request.idempotencyKey = key;
        request.hasIdempotencyKey = true;
        request.body = body;
        int status = 0;
        guard([&] { status = f.desk->apiServer()->dispatch(request).status; });
        return status;
    }
    void postReceipt()
    {
        const QString tag = nextTag();
        // The key "order-N" shares the tag's number; m_apiTag maps it back for tagOf, and
        // m_requests keeps key and body for repeatRequest.
        const QByteArray key = "order-" + QByteArray::number(m_produced);
        const QByteArray body = receiptBody(tag, price());
        m_apiTag[QString::fromLatin1(key)] = tag;
        m_requests.append({key, body});
        note(QStringLiteral("API %1 (%2): %3").arg(QString::fromLatin1(key), tag).arg(post(key, body)));
    }
    // A selling program that did not hear the answer sends the same request again.
    void repeatRequest()
    {
        // With no earlier request the step makes a new one, which produces a sale.
        if (m_requests.isEmpty())
            return postReceipt();
        // Same key and same body: the API must not make a second sale, or check reports the tag
        // twice in the journal or on the register.
        const auto &[key, body] = m_requests.at(int(m_rng.bounded(quint32(m_requests.size()))));
        note(QStringLiteral("API %1 again: %2").arg(QString::fromLatin1(key)).arg(post(key, body)));
    }

    void fillReceipt(const QString &tag)
    {
        receipt::ReceiptForm &form = f.desk->receipt();
        // The grid is set to one row before clearing; the lines applied come from the same fixture
        // bytes an exchange file holds, and Itogo then totals the receipt.
        form.vrtgrd1().setRowCount(1);
        form.btn_clear_checkClick();
        exchange::applyExchangeLines(form, exchange::exchangeLines(test::CycleFixture::sale(tag, price()), 0));
        form.Itogo();
    }
    // The cashier types a receipt and prints it (automatic mode goes off with the print; the
    // cashier ticks it again).
    void handPrint()
    {
        app::Desk &d = *f.desk;
        if (!d.ExchangeFileName.isEmpty())
            return advance(500); // a file of the exchange folder is on the screen
        const QString tag = nextTag();
        note(QStringLiteral("cashier prints %1").arg(tag));
        guard([&] {
            fillReceipt(tag);
            // The tag becomes the operation number; tagOf takes sale.key as the tag for this
            // source, so the key is expected to be this tag.
            d.receipt().setE_numberoper(tag);
            d.guarded([&] { d.btn_print_checkClick(); });
            // Automatic mode is ticked again after the print, so the exchange folder is processed
            // afterwards.
            d.setChbx_auto(true);
        });
    }
    void commandLineSale()
    {
        const QString tag = nextTag();
        note(QStringLiteral("command line sale %1").arg(tag));
        guard([&] {
            fillReceipt(tag);
            try {
                // The tag is used up even when the journal refuses the sale, so a sale number with
                // no journal entry is expected here.
                f.desk->queue().enqueue(sales::saleOfReceipt(f.desk->receipt(), false, QStringLiteral("cli"), tag,
                                                             QString(), QString()));
            } catch (const sales::JournalError &) {
                return; // the command line says so; nothing was recorded
            }
            // Asks the queue to work on the sale just enqueued.
            f.desk->queue().request();
        });
    }

    // ---- Faults
    void registerFault()
    {
        fiscal::EmulatorFaults faults;
        QString what = QStringLiteral("cleared");
        // Each call replaces every fault of the register with at most one: draws 0 to 5 each set
        // one fault, draw 6 sets refuse-close one time in four, and every other case writes no
        // fault, which clears them.
        switch (m_rng.bounded(10u)) {
        case 0:
            faults.offline = true, what = QStringLiteral("offline");
            break;
        case 1:
            faults.paperOut = true, what = QStringLiteral("paper-out");
            break;
        case 2:
            faults.coverOpen = true, what = QStringLiteral("cover-open");
            break;
        case 3:
            // Between 1 and 40.
            faults.noLinkAfter = int(m_rng.bounded(40u)) + 1, what = QStringLiteral("no-link-after");
            break;
        case 4:
            faults.failClose = true, what = QStringLiteral("fail-close");
            break;
        case 5: {
            static const char *const ops[] = {"registration", "closeReceipt", "checkDocumentClosed", "create",
                                              "openReceipt", "payment"};
            const QString op = QString::fromLatin1(ops[m_rng.bounded(quint32(std::size(ops)))]);
            faults.failAt.insert(op);
            what = QStringLiteral("fail-at ") + op;
            break;
        }
        case 6:
            if (m_rng.bounded(4) == 0)
                faults.refuseClose = true, what = QStringLiteral("refuse-close");
            break;
        default:
            break;
        }
        // Counted by the first word only, so "fail-at payment" and "fail-at create" both count
        // under "register fail-at".
        ++figures.faults[what == QLatin1String("cleared") ? QStringLiteral("register cleared") : QStringLiteral("register ") + what.section(QLatin1Char(' '), 0, 0)];
        note(QStringLiteral("register fault: ") + what);
        QString error;
        // Unlike died and endOfDay, a failure to write the faults stops the whole test.
        if (!fiscal::RegisterEmulator::writeFaults(f.registerDir(), faults, &error))
            qFatal("cannot set the register's faults: %s", qPrintable(error));
    }
    void journalFault()
    {
        // Between 1 and 11 writes fail.
        m_journalFault->left = int(m_rng.bounded(1u, 12u));
        ++figures.faults[QStringLiteral("journal write")];
        note(QStringLiteral("journal: the next %1 writes fail").arg(m_journalFault->left));
    }
    void clockStep()
    {
        // Between 1 and 7199 seconds, forward or back with equal odds; only the fixture's clock
        // moves.
        const qint64 seconds = qint64(m_rng.bounded(1u, 7200u)) * (m_rng.bounded(2) ? 1 : -1);
        f.clock.set(f.clock.now().addSecs(seconds));
        ++figures.faults[seconds < 0 ? QStringLiteral("clock back") : QStringLiteral("clock forward")];
        note(QStringLiteral("the computer's clock steps %1 s").arg(seconds));
    }
    void replaceRegister()
    {
        // The draw is taken even when nothing is replaced, so later draws of the seed do not
        // depend on whether the folder exists.
        const bool newRegister = m_rng.bounded(2) == 0;
        if (!QFileInfo::exists(f.registerDir()))
            return; // no register yet: nothing to replace
        // The program is stopped before its register's storage is swapped.
        f.desk.reset();
        QString error;
        if (!fiscal::EmulatorFolder::replaceStorage(f.registerDir(), newRegister, &error)) {
            // The program is not restarted; check returns this text right after the step, ending
            // the day.
            m_uncaught = QStringLiteral("the storage cannot be replaced: ") + error;
            return;
        }
        ++figures.faults[newRegister ? QStringLiteral("register replaced") : QStringLiteral("storage replaced")];
        note(newRegister ? QStringLiteral("the register is replaced") : QStringLiteral("the fiscal storage is replaced"));
        start();
    }
    // While the program is down, another program prints a receipt of the total of a waiting sale.
    void otherProgramPrints()
    {
        // The program is stopped so the other emulator has the register folder to itself.
        f.desk.reset();
        otherProgramReceipt();
        start();
    }
    void otherProgramReceipt()
    {
        ++figures.faults[QStringLiteral("another program's receipt")];
        const QString amount = price();
        note(QStringLiteral("another program prints a receipt of %1").arg(amount));
        try {
            // A second emulator on the same folder and clock stands for the other program.
            fiscal::RegisterEmulator other(f.registerDir(), f.clock);
            // Any nonzero result of open or openReceipt skips the receipt, and a failed open skips
            // close too.
            if (other.open() == 0) {
                // Amounts are in ten-thousandths: "12,34" gives 123400 and "45,5" gives 455000;
                // the 0.5 rounds the double to the nearest unit.
                const qint64 units = qint64(QString(amount).replace(QLatin1Char(','), QLatin1Char('.')).toDouble() * 10000 + 0.5);
                other.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
                if (other.openReceipt() == 0) {
                    other.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("Чужой"));
                    // 10000 units make a quantity of 1.
                    other.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, fiscal::Amount::fromUnits(10000));
                    other.setParam(Libfptr::LIBFPTR_PARAM_PRICE, fiscal::Amount::fromUnits(units));
                    other.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_NO);
                    other.registration();
                    other.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, Libfptr::LIBFPTR_PT_CASH);
                    other.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, fiscal::Amount::fromUnits(units));
                    other.payment();
                    // A receipt that fails to close is cancelled so the register is not left with
                    // an open receipt.
                    if (other.closeReceipt() != 0)
                        other.cancelReceipt();
                }
                other.close();
            }
        } catch (const fiscal::DriverError &) {
            // the register's faults keep the other program out too
        }
    }
    void kill()
    {
        // The program is torn down outright, then handled as any other death.
        f.desk.reset();
        died();
    }

    // ---- The cashier at the page "Отпечатано"
    void cashierAction()
    {
        // Draws 8 and 9 print a report (9 a Z, 8 an X), as does any draw when the journal has no
        // sales; 0 to 2 print a sale now, 3 to 5 drop it, 6 and 7 mark it printed.
        QList<Sale> sales = journalSales();
        const quint32 what = m_rng.bounded(10u);
        if (what >= 8 || sales.isEmpty()) {
            const sales::ReportKind kind = what == 9 ? sales::ReportKind::Z : sales::ReportKind::X;
            note(kind == sales::ReportKind::Z ? QStringLiteral("cashier: Z report") : QStringLiteral("cashier: X report"));
            guard([&] { f.desk->guarded([&] { f.desk->queue().requestReport(kind, nullptr); }); });
            return;
        }
        // The cashier looks at the sales that wait, mostly.
        QList<Sale> waiting;
        for (const Sale &s : sales) {
            if (sales::isPending(s.state) || s.state == SaleState::Held || s.state == SaleState::Failed)
                waiting.append(s);
        }
        QList<Sale> unknown; // "не известно, напечатан ли чек": what a cashier acts on first
        for (const Sale &s : waiting) {
            if (sales::needsSettling(s.state))
                unknown.append(s);
        }
        // Sales whose print is unknown are picked seven times in ten; else waiting sales four
        // times in five; else any sale of the journal.
        if (!unknown.isEmpty() && m_rng.bounded(10) < 7)
            sales = unknown;
        else if (!waiting.isEmpty() && m_rng.bounded(5) != 0)
            sales = waiting;
        const Sale sale = sales.at(int(m_rng.bounded(quint32(sales.size()))));
        QString why;
        bool ok = false;
        // A held sale found on the tape, on earlier storages too, is marked printed with that
        // document's number; if not found, the draw's action below is taken.
        if (sale.state == SaleState::Held) {
            // Held: the cashier reads the old register's tape before deciding.
            for (const fiscal::EmulatedDocument &doc : receiptsOnRegister()) {
                // first() has a position, since receiptsOnRegister drops receipts without one.
                if (doc.positions.first().name == tagOf(sale)) {
                    guard([&] { f.desk->guarded([&] { ok = f.desk->queue().markPrinted(sale.id, doc.number, &why); }); });
                    note(QStringLiteral("cashier: held sale %1 is on the old tape as %2: %3").arg(sale.id).arg(doc.number).arg(ok ? QStringLiteral("yes") : why));
                    return;
                }
            }
        }
        if (what < 3) {
            guard([&] { f.desk->guarded([&] { ok = f.desk->queue().printNow(sale.id, &why); }); });
            note(QStringLiteral("cashier: print sale %1 now: %2").arg(sale.id).arg(ok ? QStringLiteral("yes") : why));
        } else if (what < 6) {
            guard([&] { f.desk->guarded([&] { ok = f.desk->queue().drop(sale.id, &why); }); });
            note(QStringLiteral("cashier: drop sale %1: %2").arg(sale.id).arg(ok ? QStringLiteral("yes") : why));
        } else {
            // The cashier marks a sale printed only when its receipt is on the register's tape.
            const std::optional<fiscal::EmulatedDocument> doc = documentOf(tagOf(sale));
            if (!doc || doc->number == 0)
                return;
            guard([&] { f.desk->guarded([&] { ok = f.desk->queue().markPrinted(sale.id, doc->number, &why); }); });
            note(QStringLiteral("cashier: sale %1 is document %2: %3").arg(sale.id).arg(doc->number).arg(ok ? QStringLiteral("yes") : why));
        }
    }

    void advance(int ms)
    {
        note(QStringLiteral("time +%1 ms").arg(ms));
        // Time passes inside guard, so a crash during scheduled work restarts the program.
        guard([&] { f.scheduler.advance(ms); });
    }

    // ---- The rule
    bool anyPending()
    {
        for (const Sale &sale : journalSales()) {
            if (sales::isPending(sale.state) || sale.state == SaleState::Open)
                return true;
        }
        return false;
    }
    // The journal as it is on disk (none before the first sale).
    QList<Sale> journalSales()
    {
        // Before the journal file exists there is nothing to read, so an empty list is returned.
        if (!QFileInfo::exists(f.journalPath()))
            return {};
        return f.sales();
    }
    // File and API sales are keyed by file name and idempotency key and mapped back here; a key
    // not in the maps gives an empty tag, which check skips.
    QString tagOf(const Sale &sale) const
    {
        if (sale.source == QLatin1String("file"))
            return m_fileTag.value(sale.key);
        if (sale.source == QLatin1String("api"))
            return m_apiTag.value(sale.key);
        return sale.key; // the cashier's print and the command line use the tag as the key
    }
    // Every receipt of ours on the register, on the fiscal storages replaced today too.
    QList<fiscal::EmulatedDocument> receiptsOnRegister() const
    {
        QList<fiscal::EmulatedDocument> docs;
        QString error;
        // Documents of earlier storages come first, if they can be read; the error text is not
        // used.
        if (const auto earlier = fiscal::EmulatorFolder::earlierDocuments(f.registerDir(), &error))
            docs += *earlier;
        docs += f.registerState().journal;
        QList<fiscal::EmulatedDocument> ours;
        for (const fiscal::EmulatedDocument &doc : docs) {
            // Only closed, uncancelled receipts whose first position carries our prefix count.
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled && !doc.positions.isEmpty() &&
                doc.positions.first().name.startsWith(kTagPrefix))
                ours.append(doc);
        }
        return ours;
    }
    std::optional<fiscal::EmulatedDocument> documentOf(const QString &tag) const
    {
        // Only the current storage's journal is searched; the first matching closed, uncancelled
        // receipt is returned.
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled && !doc.positions.isEmpty() &&
                doc.positions.first().name == tag)
                return doc;
        }
        return std::nullopt;
    }

    // Rules, in order: an uncaught error first; each tag at most once on the register across
    // storages; each tag in at most one sale; a done sale exactly once on the register; a failed
    // one not at all; every tag on the register held by a sale.
    QString check()
    {
        if (!m_uncaught.isEmpty())
            return m_uncaught;
        QMap<QString, int> onRegister;
        for (const fiscal::EmulatedDocument &doc : receiptsOnRegister()) {
            if (++onRegister[doc.positions.first().name] > 1)
                return QStringLiteral("%1 is on the register twice").arg(doc.positions.first().name);
        }
        QMap<QString, qint64> saleOfTag;
        for (const Sale &sale : journalSales()) {
            const QString tag = tagOf(sale);
            if (tag.isEmpty())
                continue;
            // A value of 0 counts as absent, so a sale id of 0 would not be seen as a duplicate.
            if (const qint64 other = saleOfTag.value(tag); other != 0)
                return QStringLiteral("%1 is in the journal twice (sales %2 and %3)").arg(tag).arg(other).arg(sale.id);
            saleOfTag[tag] = sale.id;
            const int printed = onRegister.value(tag);
            // Sales still pending or held may be on the register once or not at all.
            if (sale.state == SaleState::Done && printed != 1)
                return QStringLiteral("sale %1 (%2) is done, but on the register %3 times").arg(sale.id).arg(tag).arg(printed);
            if (sale.state == SaleState::Failed && printed != 0)
                return QStringLiteral("sale %1 (%2) failed (%3), but it is on the register").arg(sale.id).arg(tag, sale.reason);
        }
        for (auto it = onRegister.cbegin(); it != onRegister.cend(); ++it) {
            if (!saleOfTag.contains(it.key()))
                return QStringLiteral("%1 is on the register, but no sale of the journal holds it").arg(it.key());
        }
        return QString();
    }

    // The faults clear; the program runs on until nothing waits. Every sale ends printed once,
    // failed with a reason, or held with a reason; no exchange file is left behind.
    QString endOfDay()
    {
        note(QStringLiteral("end of the day: the faults clear"));
        // Clears the journal fault; writing an empty fault set clears the register's faults, and
        // the error is ignored.
        m_journalFault->left = 0;
        QString error;
        fiscal::RegisterEmulator::writeFaults(f.registerDir(), {}, &error);
        // The program runs on as it is (a restart would hide a stall): only its death is called off.
        f.desk->cycle().onStep = nullptr;
        f.desk->queue().setOnStep(nullptr);
        // Up to 200 rounds of 5 s, 1000 s of simulated time; only on every tenth round (i = 9, 19,
        // ...) does an empty folder with nothing pending end the wait early.
        for (int i = 0; i < 200; ++i) {
            f.scheduler.advance(5000);
            QCoreApplication::processEvents();
            if (i % 10 == 9 && f.exchangeFiles().isEmpty() && !anyPending())
                break;
        }
        if (const QString broken = check(); !broken.isEmpty())
            return broken;
        if (!f.exchangeFiles().isEmpty())
            return QStringLiteral("files left in the exchange folder: ") + f.exchangeFiles().join(QStringLiteral(", "));
        QSet<QString> journaled;
        for (const Sale &sale : journalSales()) {
            journaled.insert(tagOf(sale));
            // Each sale must end done, failed or held, and the last two need a reason; any other
            // state ends the day.
            switch (sale.state) {
            case SaleState::Done:
                ++figures.printed;
                break;
            case SaleState::Failed:
                ++figures.failed;
                if (sale.reason.isEmpty())
                    return QStringLiteral("sale %1 failed without a reason").arg(sale.id);
                break;
            case SaleState::Held:
                ++figures.held;
                if (sale.reason.isEmpty())
                    return QStringLiteral("sale %1 is held without a reason").arg(sale.id);
                break;
            default:
                return QStringLiteral("sale %1 (%2) is still %3 at the end of the day: %4")
                    .arg(sale.id)
                    .arg(tagOf(sale), sales::saleStateText(sale.state), sale.reason);
            }
        }
        // A file or a request that was accepted is a sale of the journal.
        for (auto it = m_fileTag.cbegin(); it != m_fileTag.cend(); ++it) {
            if (!journaled.contains(it.value()))
                return QStringLiteral("file %1 (%2) left the folder without a sale").arg(it.key(), it.value());
        }
        return QString();
    }

    void note(const QString &line)
    {
        // Every note is kept for the report; with trace set it is also written to stderr as it
        // happens.
        m_steps.append(line);
        if (m_options.trace)
            QTextStream(stderr) << line << Qt::endl;
    }
    QString report(const QString &broken) const
    {
        QStringList last = m_steps;
        // Only the last 60 notes are shown.
        if (last.size() > 60)
            last = last.mid(last.size() - 60);
        // The seed makes the day repeatable, so the printed command line replays it with tracing.
        return QStringLiteral("seed %1: %2\nlast steps (replay: zarvel_shopday --seed %1 --trace):\n  %3")
            .arg(m_options.seed)
            .arg(broken, last.join(QStringLiteral("\n  ")));
    }

    ShopDayOptions m_options;
    QRandomGenerator m_rng;
    test::CycleFixture f;
    // Shared with the journal write hook installed by the constructor.
    std::shared_ptr<JournalFault> m_journalFault = std::make_shared<JournalFault>();
    int m_produced = 0;
    QMap<QString, QString> m_fileTag; // exchange file name -> tag
    QMap<QString, QString> m_apiTag;  // Idempotency-Key -> tag
    QList<std::pair<QByteArray, QByteArray>> m_requests;
    QStringList m_steps;
    QString m_uncaught;
};

// Building Run starts the program at once.
ShopDay::ShopDay(const ShopDayOptions &options) : m_run(std::make_unique<Run>(options)) {}
ShopDay::~ShopDay() = default;

QString ShopDay::run()
{
    return m_run->run();
}

// The reference points into the run and stays valid while this ShopDay lives.
const ShopDayFigures &ShopDay::figures() const
{
    return m_run->figures;
}

} // namespace zarvel::sim
