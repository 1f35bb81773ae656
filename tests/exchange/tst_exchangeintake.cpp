#include "cyclefixture.h"

#include "exchange/resultfile.h"
#include "sales/salesjournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace zarvel;
using sales::SaleState;

namespace {

// A sale of `goods` loaves ("Хлеб 1", "Хлеб 2", ...), 10 each, paid in cash; `upTo` cuts it after
// that many goods lines (the header alone with 0).
QByteArray saleOf(int goods, const QString &name = QStringLiteral("Хлеб"), int upTo = -1)
{
    QByteArray bytes = "1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n" +
                       QByteArray::number(goods * 10) + "\n\n\n";
    for (int i = 1; i <= goods && (upTo < 0 || i <= upTo); ++i)
        bytes += QStringLiteral("%1 %2;1;10;1 - Товар;6 - Не облагается;\n").arg(name).arg(i).toUtf8();
    return bytes;
}

// How a producer puts bytes into the exchange folder at a moment of virtual time.
struct Write {
    enum Kind { Create, Append, Overwrite, CopyBackFailed };
    int atMs;
    Kind kind;
    QString file;
    QByteArray bytes;
};
using Script = QList<Write>;

} // namespace

Q_DECLARE_METATYPE(Script)

// The exchange folder's intake: a file is taken only once it is complete, in the order files
// arrived, and one that changes after it was taken is taken again whole. Judged by the register's
// own journal: each real sale once and whole.
class TestExchangeIntake : public QObject {
    Q_OBJECT

    // Every closed receipt on the register: its positions' names joined by "+".
    static QStringList receipts(const test::CycleFixture &f)
    {
        QStringList out;
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
            if (doc.kind != fiscal::DocumentKind::Receipt || !doc.closed || doc.cancelled)
                continue;
            QStringList names;
            for (const fiscal::EmulatedPosition &p : doc.positions)
                names.append(p.name);
            out.append(names.join(QLatin1Char('+')));
        }
        return out;
    }
    static QString whole(int goods, const QString &name = QStringLiteral("Хлеб"))
    {
        QStringList names;
        for (int i = 1; i <= goods; ++i)
            names.append(QStringLiteral("%1 %2").arg(name).arg(i));
        return names.join(QLatin1Char('+'));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void arrivalPatterns_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QStringList>("printed");
        QTest::addColumn<int>("sales"); // sales in the journal: a content taken half is one more
        const QString a = QStringLiteral("obmen_1.csv");
        const QString b = QStringLiteral("obmen_2.csv");
        QTest::newRow("created empty, written later")
            << Script{{0, Write::Create, a, {}}, {7000, Write::Overwrite, a, saleOf(3)}}
            << QStringList{whole(3)} << 1;
        Script slowly{{0, Write::Create, a, saleOf(6, QStringLiteral("Хлеб"), 0)}};
        for (int i = 1; i <= 6; ++i)
            slowly.append({i * 700, Write::Append, a,
                           QStringLiteral("Хлеб %1;1;10;1 - Товар;6 - Не облагается;\n").arg(i).toUtf8()});
        QTest::newRow("goods appended a line at a time") << slowly << QStringList{whole(6)} << 1;
        // Taken at 4 s (seen at the 3 s poll, settled a second later), moved at 7 s: rewritten
        // in between, the first content is withdrawn and the whole new one printed.
        QTest::newRow("overwritten before the move")
            << Script{{0, Write::Create, a, saleOf(1, QStringLiteral("Старое"))},
                      {5000, Write::Overwrite, a, saleOf(2, QStringLiteral("Новое"))}}
            << QStringList{whole(2, QStringLiteral("Новое"))} << 2;
        QTest::newRow("identical re-drop after archiving")
            << Script{{0, Write::Create, a, saleOf(1)}, {30000, Write::Create, a, saleOf(1)}}
            << QStringList{whole(1), whole(1)} << 2;
        QTest::newRow("a file still written holds none behind it")
            << Script{{0, Write::Create, a, saleOf(1, QStringLiteral("Долгий"), 0)},
                      {500, Write::Create, b, saleOf(1, QStringLiteral("Готовый"))},
                      {800, Write::Append, a, "Долгий 1;"},
                      {1500, Write::Append, a, "1;"},
                      {2200, Write::Append, a, "10;"},
                      {2900, Write::Append, a, "1 - Товар;"},
                      {3600, Write::Append, a, "6 - Не облагается;\n"}}
            << QStringList{whole(1, QStringLiteral("Готовый")), whole(1, QStringLiteral("Долгий"))} << 2;
        QTest::newRow("a failed file copied back")
            << Script{{0, Write::Create, a, saleOf(1)}, {30000, Write::CopyBackFailed, a, {}}}
            << QStringList{whole(1)} << 2;
    }
    void arrivalPatterns()
    {
        QFETCH(Script, script);
        QFETCH(QStringList, printed);
        QFETCH(int, sales);
        test::CycleFixture f;
        f.settleMs = 1000;
        app::Desk &d = f.restart();
        const bool failFirst = std::any_of(script.begin(), script.end(),
                                           [](const Write &w) { return w.kind == Write::CopyBackFailed; });
        if (failFirst) {
            fiscal::EmulatorFaults faults;
            faults.refuseClose = true; // a receipt refused for its content
            f.setFaults(faults);
        }
        d.setChbx_auto(true);
        qint64 now = 0;
        for (const Write &w : script) {
            f.scheduler.advance(w.atMs - now);
            now = w.atMs;
            const QString path = QDir(f.exchangeDir()).filePath(w.file);
            if (w.kind == Write::CopyBackFailed) {
                f.setFaults({});
                const QStringList failed = QDir(f.archiveDir()).entryList({QStringLiteral("*_ОШИБКА.txt")});
                QCOMPARE(failed.size(), 1);
                QVERIFY(QFile::copy(QDir(f.archiveDir()).filePath(failed.first()), path));
                continue;
            }
            // Appends write a piece and close the file again, as a slow producer does.
            QFile file(path);
                const QIODevice::OpenMode mode =
                w.kind == Write::Append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate);
            QVERIFY(file.open(mode));
            QCOMPARE(file.write(w.bytes), w.bytes.size());
        }
        f.scheduler.advance(60000);
        QCOMPARE(receipts(f), printed);
        QVERIFY(f.exchangeFiles().isEmpty());
        QCOMPARE(f.sales().size(), sales);
        for (const sales::Sale &s : f.sales())
            QVERIFY2(!sales::isPending(s.state), qPrintable(s.key));
    }

    // A file that goes on changing past the longest wait is told of once, and taken whole when
    // its writer is done.
    void stillGrowingIsToldOfOnce()
    {
        test::CycleFixture f;
        f.settleMs = 1000;
        app::Desk &d = f.restart();
        d.settings.exchangeSettleMaxS = 10;
        const QString path = QDir(f.exchangeDir()).filePath(QStringLiteral("obmen_1.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saleOf(30, QStringLiteral("Хлеб"), 0));
        file.flush();
        d.setChbx_auto(true);
        for (int i = 1; i <= 30; ++i) {
            f.scheduler.advance(600);
            file.write(QStringLiteral("Хлеб %1;1;10;1 - Товар;6 - Не облагается;\n").arg(i).toUtf8());
            file.flush();
        }
        file.close();
        f.scheduler.advance(30000);
        QCOMPARE(f.log().filter(QStringLiteral("все еще записывается")).size(), 1);
        QCOMPARE(receipts(f), QStringList{whole(30)});
    }

    // A file nobody can read is passed by with one message and taken once it can be read; the
    // files behind it go on and automatic mode stays on.
    void unreadableFileIsSkipped()
    {
#ifdef Q_OS_WIN
        QSKIP("a dangling link is a POSIX fixture");
#endif
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        // A link to nothing: no user, root included, can open it.
        const QString file = QDir(f.exchangeDir()).filePath(QStringLiteral("obmen_1.csv"));
        QVERIFY(QFile::link(f.dir.filePath(QStringLiteral("gone.csv")), file));
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Молоко")));
        d.setChbx_auto(true);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Молоко")});
        QVERIFY(d.chbx_auto());
        QVERIFY(f.dialogs.messages().isEmpty());
        const QStringList said = f.log().filter(QStringLiteral("Файл заблокирован"));
        QCOMPARE(said.size(), 1);
        QVERIFY(said.first().contains(QStringLiteral("obmen_1.csv")));

        QVERIFY(QFile::remove(file));
        f.drop(QStringLiteral("obmen_1.csv"));
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Молоко"), QStringLiteral("Хлеб")}));
    }

    // The oldest file first; equal times go by the numbers in the names.
    void arrivalOrder()
    {
        test::CycleFixture f;
        const QDateTime t = QDateTime::currentDateTime().addSecs(-600);
        const auto dropAt = [&](const QString &name, const QString &goods, const QDateTime &time) {
            f.drop(name, test::CycleFixture::sale(goods));
            QFile file(QDir(f.exchangeDir()).filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        };
        dropAt(QStringLiteral("obmen_10.csv"), QStringLiteral("Десятый"), t);
        dropAt(QStringLiteral("obmen_9.csv"), QStringLiteral("Девятый"), t);
        dropAt(QStringLiteral("obmen_1.csv"), QStringLiteral("Последний"), t.addSecs(5));
        dropAt(QStringLiteral("obmen_20.csv"), QStringLiteral("Первый"), t.addSecs(-5));
        f.desk->setChbx_auto(true);
        f.scheduler.advance(120000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Девятый"),
                                                QStringLiteral("Десятый"), QStringLiteral("Последний")}));
    }

    void naturalOrderOfNames_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("9 before 10") << "obmen_9.csv" << "obmen_10.csv";
        QTest::newRow("by operation, then sale") << "obmen_2_15.csv" << "obmen_10_3.csv";
        QTest::newRow("leading zeros") << "obmen_007.csv" << "obmen_8.csv";
        QTest::newRow("letters") << "obmen_a.csv" << "obmen_b.csv";
        QTest::newRow("shorter name") << "obmen_1" << "obmen_1.csv";
    }
    void naturalOrderOfNames()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(exchange::arrivesBefore(0, first, 0, second));
        QVERIFY(!exchange::arrivesBefore(0, second, 0, first));
        QVERIFY(exchange::arrivesBefore(0, second, 1, first));
    }

    // Two copies of the program on one exchange folder (each with its own journal): the second is
    // told who holds the folder and does not run automatic mode there; the file is printed once.
    // Once the first lets the folder go, the second may take it.
    void twoCopiesOnOneFolder()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"));
        app::Desk &first = *f.desk;
        first.setChbx_auto(true);
        f.scheduler.advance(3000);
        QVERIFY(first.cycle().holdsExchangeFolder());

        QTemporaryDir other;
        app::Desk second(f.dialogs, f.clock, f.scheduler, other.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                         other.filePath(QStringLiteral("program")), QLatin1Char(','));
        second.settings.driver.emulatorDir = f.registerDir();
        second.settings.journalPath = other.filePath(QStringLiteral("journal.sqlite"));
        second.setE_dir_in(f.exchangeDir());
        second.setE_dir_archive(f.archiveDir());
        second.applyTimerIntervals();
        second.setChbx_auto(true);
        f.scheduler.advance(60000);
        QVERIFY(!second.chbx_auto());
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY(f.dialogs.messages().first().contains(QDir::toNativeSeparators(f.exchangeDir())));
        QVERIFY(f.dialogs.messages().first().contains(QStringLiteral("другая копия программы")));
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});

        first.setChbx_auto(false);
        QVERIFY(!first.cycle().holdsExchangeFolder());
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Молоко")));
        second.setChbx_auto(true);
        f.scheduler.advance(30000);
        QVERIFY(second.cycle().holdsExchangeFolder());
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Хлеб"), QStringLiteral("Молоко")}));
    }

    // A folder the lock cannot be made in (here a folder stands where the lock file would) is
    // still served, with one protocol line saying another copy would not be noticed.
    void lockThatCannotBeMadeIsSaidOnce()
    {
        test::CycleFixture f;
        QVERIFY(QDir(f.exchangeDir()).mkdir(exchange::exchangeFolderLockName()));
        f.drop(QStringLiteral("obmen_1.csv"));
        f.desk->setChbx_auto(true);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(f.desk->chbx_auto());
        QCOMPARE(f.log().filter(QStringLiteral("другая копия программы на этой папке не будет замечена")).size(), 1);
    }

    // A file whose list text the sender did not take from the list never reaches the register: in
    // automatic mode its sale fails with the reason, the file goes to the archive as failed, and
    // the next file is printed.
    void refusedFileIsArchivedAsFailed()
    {
        test::CycleFixture f;
        QByteArray bad = test::CycleFixture::sale();
        bad.replace("6 - Не облагается", "20%");
        f.drop(QStringLiteral("obmen_1.csv"), bad);
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Молоко")));
        f.desk->settings.exchangeResultsDir = f.dir.filePath(QStringLiteral("results"));
        f.desk->setChbx_auto(true);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Молоко")});
        QVERIFY(f.desk->chbx_auto());
        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), 2);
        QCOMPARE(sales.first().state, SaleState::Failed);
        QCOMPARE(sales.first().reason, QStringLiteral("Строка 9: ставка НДС «20%» не из списка"));
        QVERIFY(sales.first().archivePath.endsWith(QStringLiteral("obmen_1.csv_ОШИБКА.txt")));
        QVERIFY(QFile::exists(sales.first().archivePath));
        QVERIFY(f.exchangeFiles().isEmpty());

        QFile result(QDir(f.dir.filePath(QStringLiteral("results"))).filePath(QStringLiteral("obmen_1.csv.result.json")));
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(result.readAll()).object();
        QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
        QCOMPARE(o.value(QStringLiteral("reason")).toString(), sales.first().reason);
    }

    // Every sale from a file ends with "<file>.result.json" in the results folder: waiting while
    // the register cannot be used, then printed with the register's number and fiscal sign.
    void resultsTellTheSender()
    {
        test::CycleFixture f;
        const QString results = f.dir.filePath(QStringLiteral("results"));
        f.desk->settings.exchangeResultsDir = results;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        f.drop(QStringLiteral("obmen_1.csv"));
        QByteArray zero = test::CycleFixture::sale(QStringLiteral("Пакет"), QStringLiteral("0"));
        f.drop(QStringLiteral("obmen_2.csv"), zero);
        f.desk->setChbx_auto(true);
        f.scheduler.advance(20000);
        const auto read = [&](const QString &name) {
            QFile file(QDir(results).filePath(exchange::resultFileName(name)));
            return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        };
        QJsonObject o = read(QStringLiteral("obmen_1.csv"));
        QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        QCOMPARE(o.value(QStringLiteral("file")).toString(), QStringLiteral("obmen_1.csv"));
        QVERIFY(o.value(QStringLiteral("document_number")).isNull());
        QVERIFY(!o.value(QStringLiteral("reason")).toString().isEmpty());
        QCOMPARE(read(QStringLiteral("obmen_2.csv")).value(QStringLiteral("state")).toString(), QStringLiteral("failed"));

        f.setFaults({});
        f.scheduler.advance(120000);
        o = read(QStringLiteral("obmen_1.csv"));
        QCOMPARE(o.value(QStringLiteral("state")).toString(), QStringLiteral("printed"));
        const sales::Sale sale = f.sales().first();
        QCOMPARE(o.value(QStringLiteral("document_number")).toInteger(), sale.documentNumber);
        QCOMPARE(o.value(QStringLiteral("fiscal_sign")).toString(), sale.fiscalSign);
        QVERIFY(!sale.fiscalSign.isEmpty());
        QCOMPARE(o.value(QStringLiteral("total")).toDouble(), 45.5);
        QVERIFY(QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
        QCOMPARE(QDir(results).entryList(QDir::Files).size(), 2); // no temporary file left
    }

    // With no archive folder the files stay: each is printed once, and the journal knows a file
    // that stays by its name, size and time without reading it again.
    void filesThatStayArePrintedOnce()
    {
        test::CycleFixture f;
        f.desk->setE_dir_archive(QString());
        for (int i = 1; i <= 3; ++i)
            f.drop(QStringLiteral("obmen_%1.csv").arg(i), test::CycleFixture::sale(QStringLiteral("Товар %1").arg(i)));
        f.desk->setChbx_auto(true);
        f.scheduler.advance(120000);
        QCOMPARE(f.printedNames().size(), 3);
        QCOMPARE(f.exchangeFiles().size(), 3);
        f.restart(true);
        f.desk->setE_dir_archive(QString());
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames().size(), 3);
        for (const sales::Sale &s : f.sales())
            QVERIFY(s.fileSize > 0);
    }

    // The write-off flag of a database import does not outlive its receipt.
    void writeOffFlagIsClearedByTheNextReceipt_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cleared") << "clear";
        QTest::newRow("a typed row") << "add";
        QTest::newRow("a pasted row") << "paste";
        QTest::newRow("a folder load") << "load";
    }
    void writeOffFlagIsClearedByTheNextReceipt()
    {
        QFETCH(QString, how);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        d.WriteOffReceipt = true;
        if (how == QLatin1String("clear")) {
            d.receipt().btn_clear_checkClick();
        } else if (how == QLatin1String("add")) {
            d.receipt().btn_add_to_checkClick();
        } else if (how == QLatin1String("paste")) {
            f.dialogs.clipboard = QStringLiteral("Хлеб\t1\t10");
            d.receipt().vrtgrd1KeyDown(Qt::Key_V, Qt::ControlModifier);
        } else {
            d.setChbx_movefile(false);
            f.drop(QStringLiteral("obmen_1.csv"));
            d.cycle().loadByNumber(QStringLiteral("1"));
        }
        QVERIFY(!d.WriteOffReceipt);
    }
};

QTEST_GUILESS_MAIN(TestExchangeIntake)
#include "tst_exchangeintake.moc"
