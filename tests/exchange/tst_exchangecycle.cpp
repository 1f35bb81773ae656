#include "cyclefixture.h"

#include "sales/salesjournal.h"

#include <QtTest>

using namespace zarvel;
using exchange::CycleStep;
using sales::SaleState;

namespace {

// What a crash of the program does to the model: it is gone at once, nothing after this point runs.
using test::Crash;

} // namespace

class TestExchangeCycle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Default delays: loaded ~3 s after the drop, moved 3 s later, printed 3 s after that, and
    // polling again 3 s after printing.
    void oneSaleThroughTheFourTimers()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_7_123.csv"));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        QVERIFY(d.chbx_movefile());

        f.scheduler.advance(2999);
        QVERIFY(f.log().isEmpty());
        QCOMPARE(f.desk->receipt().vrtgrd1().dataRowCount(), 0);
        f.scheduler.advance(1);
        QCOMPARE(f.log().first(), QStringLiteral("Нашли файл,загружаем."));
        QCOMPARE(d.receipt().e_numberoper(), QStringLiteral("7"));
        QCOMPARE(d.receipt().e_itogo(), QStringLiteral("45,5"));
        QVERIFY(!d.Timer_loaddata.enabled());
        QVERIFY(d.Timer_movefile.enabled());
        QCOMPARE(f.exchangeFiles(), QStringList{QStringLiteral("obmen_7_123.csv")});

        f.scheduler.advance(3000);
        QCOMPARE(f.archiveFiles(), QStringList{QStringLiteral("21_15_03_14_05_123_obmen_7_123.csv.txt")});
        QVERIFY(f.exchangeFiles().isEmpty());
        QVERIFY(f.printedNames().isEmpty());

        f.scheduler.advance(3000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(d.Timer_delay.enabled());
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 0);

        f.scheduler.advance(3000);
        QVERIFY(d.Timer_loaddata.enabled());
        const QStringList expected{QStringLiteral("Нашли файл,загружаем."),
                                   QStringLiteral("Загрузили."),
                                   QStringLiteral("Активировали таймер удаления файла"),
                                   QStringLiteral("Попытались перенести файл в архив, идем печатать"),
                                   QStringLiteral("Приступаем к печати 1"),
                                   QStringLiteral("Подключаем ККМ"),
                                   QStringLiteral("Печатаем, идем искать и загружать следующий"),
                                   QStringLiteral("Приступаем к поиску следующего")};
        QStringList seen;
        for (const QString &line : f.log()) {
            if (expected.contains(line))
                seen.append(line);
        }
        QCOMPARE(seen, expected);

        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().state, SaleState::Done);
        QCOMPARE(sales.first().key, QStringLiteral("obmen_7_123.csv"));
        // The register's own number and fiscal sign.
        QVERIFY(sales.first().documentNumber > 0);
        QVERIFY(!sales.first().fiscalSign.isEmpty());
        QCOMPARE(sales.first().positions, 1);
        QVERIFY(sales.first().archivePath.endsWith(QStringLiteral("_obmen_7_123.csv.txt")));
        QCOMPARE(d.lst_files().rowCount(), 1);
        QCOMPARE(d.lst_files().saleAt(0)->key, QStringLiteral("obmen_7_123.csv"));
        QCOMPARE(d.lst_files().data(d.lst_files().index(0, sales::SalesTableModel::ColState)).toString(),
                 QStringLiteral("напечатан"));
    }

    // With automatic mode on and "Перемещать" off the files are still moved; two files are printed
    // one after the other.
    void twoFilesInTurnMovedWithoutMovefile()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"), test::CycleFixture::sale(QStringLiteral("Первый")));
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Второй")));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        d.setChbx_movefile(false);
        f.scheduler.advance(12000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Первый")});
        QCOMPARE(f.exchangeFiles(), QStringList{QStringLiteral("obmen_2.csv")});
        f.scheduler.advance(12000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")}));
        QVERIFY(f.exchangeFiles().isEmpty());
        QCOMPARE(f.archiveFiles().size(), 2);
    }

    void testPassesReachNoRegister_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("price");
        QTest::newRow("test mode") << true << QStringLiteral("45,5");
        QTest::newRow("total 0") << false << QStringLiteral("0");
    }
    void testPassesReachNoRegister()
    {
        QFETCH(bool, testMode);
        QFETCH(QString, price);
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"), test::CycleFixture::sale(QStringLiteral("Хлеб"), price));
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Хлеб"), price));
        app::Desk &d = *f.desk;
        d.setChbx_test(testMode);
        d.setChbx_auto(true);
        f.scheduler.advance(24000);
        QVERIFY(f.printedNames().isEmpty());
        QVERIFY(f.exchangeFiles().isEmpty());
        QVERIFY(f.log().contains(QStringLiteral("Тест-печать, идем искать и загружать следующий")));
        QVERIFY(f.log().contains(QStringLiteral("Тест для ИТОГО=0, выполнен")));
        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), 2);
        for (const sales::Sale &s : sales)
            QCOMPARE(s.state, SaleState::Test);
    }

    // The register is off at the print step: the file is already in the archive, the sale waits
    // in the journal and is printed once the register answers.
    void registerOffKeepsTheSale()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        f.drop(QStringLiteral("obmen_5.csv"));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        f.scheduler.advance(9000);
        QVERIFY(f.exchangeFiles().isEmpty());
        QCOMPARE(f.archiveFiles().size(), 1);
        QVERIFY(f.printedNames().isEmpty());
        QVERIFY(f.log().contains(QStringLiteral("ККМ недоступна, повтор загрузки чека")));
        QCOMPARE(f.sales().first().state, SaleState::Loaded);
        f.scheduler.advance(20000);
        QVERIFY(f.printedNames().isEmpty());

        f.setFaults({});
        f.scheduler.advance(20000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QCOMPARE(f.sales().first().state, SaleState::Done);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames().size(), 1);
    }

    // A receipt the register does not close is not done: it is reported, its archived file says
    // so, and the next sale is printed.
    void refusedReceiptIsReportedAndTheCycleGoesOn()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults refuse;
        refuse.refuseClose = true; // a receipt refused for its content
        f.setFaults(refuse);
        f.drop(QStringLiteral("obmen_1.csv"), test::CycleFixture::sale(QStringLiteral("Первый")));
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Второй")));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        f.scheduler.advance(9000);
        f.setFaults({});
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Второй")});
        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), 2);
        QCOMPARE(sales.at(0).state, SaleState::Failed);
        QVERIFY(!sales.at(0).reason.isEmpty());
        QVERIFY(sales.at(0).archivePath.endsWith(QStringLiteral("_obmen_1.csv_ОШИБКА.txt")));
        QVERIFY(QFile::exists(sales.at(0).archivePath));
        QCOMPARE(sales.at(1).state, SaleState::Done);
        bool told = false;
        for (const QString &line : f.log())
            told = told || line.startsWith(QStringLiteral("Чек не напечатан: obmen_1.csv"));
        QVERIFY(told);
        QVERIFY(d.protocols().e_log().size() > 0);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames().size(), 1);
    }

    // No archive folder: the files stay where they are, said once, and each is printed once.
    void emptyArchiveFolderLeavesTheFiles()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"), test::CycleFixture::sale(QStringLiteral("Первый")));
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Второй")));
        app::Desk &d = *f.desk;
        d.setE_dir_archive(QStringLiteral("  "));
        d.setChbx_auto(true);
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")}));
        QCOMPARE(f.exchangeFiles().size(), 2);
        QCOMPARE(f.log().count(QStringLiteral("Папка архива не задана: файлы остаются в папке обмена")), 1);
        QVERIFY(f.archiveFiles().isEmpty());
    }

    // The same file again is the same sale; the same content under another name is another one.
    // A file equal in name and content to a sale whose file went to the archive is the same sale
    // made again (a producer that restarts its counter): printed, and the protocol says so.
    void sameSaleAgainAfterItsFileWasArchived()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        f.scheduler.advance(12000);
        QCOMPARE(f.printedNames().size(), 1);
        f.restart(true);
        f.drop(QStringLiteral("obmen_1.csv"));
        f.drop(QStringLiteral("obmen_2.csv"));
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames().size(), 3);
        QVERIFY(f.exchangeFiles().isEmpty());
        QVERIFY(f.log().contains(QStringLiteral("повторная продажа: obmen_1.csv")));
    }

    // The program stops between two steps of a sale; started again on the same folders, register
    // and journal it prints the sale exactly once.
    void crashBetweenStepsSettles_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("after the load, before the move") << QStringLiteral("SaleRecorded");
        QTest::newRow("after the move, before the print") << QStringLiteral("FileMoved");
        QTest::newRow("after the intent") << QStringLiteral("IntentRecorded");
        QTest::newRow("after the receipt closed") << QStringLiteral("Printed");
        QTest::newRow("after the outcome") << QStringLiteral("OutcomeRecorded");
    }
    void crashBetweenStepsSettles()
    {
        QFETCH(QString, step);
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"));
        app::Desk &d = *f.desk;
        test::crashAt(d, step);
        d.setChbx_auto(true);
        bool crashed = false;
        try {
            f.scheduler.advance(12000);
        } catch (const Crash &) {
            crashed = true;
        }
        QVERIFY(crashed);
        f.restart(true);
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().state, SaleState::Done);
        QVERIFY(f.exchangeFiles().isEmpty());
        // Nothing left open on the register.
        const fiscal::EmulatorState state = f.registerState();
        for (const fiscal::EmulatedDocument &doc : state.journal)
            QVERIFY(doc.closed || doc.cancelled);
    }

    // Another copy holds the journal: automatic mode is held (no message box: nobody is at the
    // screen), the reason is in the protocol and the queue's line, the file stays in the folder; once
    // the journal is free the cycle goes on by itself and the file is printed once.
    void journalInUseHoldsAutomaticMode()
    {
        test::CycleFixture f;
        auto other = std::make_unique<sales::SalesJournal>(f.journalPath(), f.clock);
        other->open();
        f.drop(QStringLiteral("obmen_1.csv"));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        f.scheduler.advance(3000);
        QVERIFY(d.chbx_auto());
        QVERIFY(f.dialogs.messages().isEmpty());
        QVERIFY2(d.queueStateText().contains(QStringLiteral("другой копией")), qPrintable(d.queueStateText()));
        QVERIFY(d.protocols().mmo2().join(QLatin1Char('\n')).contains(QStringLiteral("Автоматический режим приостановлен")));
        QCOMPARE(f.exchangeFiles(), QStringList{QStringLiteral("obmen_1.csv")});
        f.scheduler.advance(30000);
        QVERIFY(f.printedNames().isEmpty());
        QCOMPARE(f.exchangeFiles(), QStringList{QStringLiteral("obmen_1.csv")});

        other.reset(); // the other copy ends
        f.scheduler.advance(120000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(d.queueStateText().isEmpty());
        QVERIFY(f.exchangeFiles().isEmpty());
        QCOMPARE(f.sales().size(), 1);
    }

    // Unticking "автомат" while the print timer waits still prints the receipt and writes the
    // archive copy; then the cycle stops.
    void autoOffWhilePrintWaits()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1.csv"));
        app::Desk &d = *f.desk;
        d.setChbx_auto(true);
        f.scheduler.advance(6000);
        QVERIFY(d.Timer_printcheck.enabled());
        d.setChbx_auto(false);
        f.scheduler.advance(3000);
        QCOMPARE(f.printedNames().size(), 1);
        QVERIFY(f.log().contains(QStringLiteral("Печатаем")));
        QVERIFY(f.log().contains(QStringLiteral("Записали файл в архив")));
        QStringList copies = f.archiveFiles().filter(QStringLiteral("obmen_archive_"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(f.sales().first().state, SaleState::Done);
        QVERIFY(!d.Timer_delay.enabled() && !d.Timer_loaddata.enabled());
    }

    // By hand: the button loads the same file on every click; with "Перемещать" it is moved and
    // nothing is printed.
    void manualLoadAndMove()
    {
        test::CycleFixture f;
        f.drop(QStringLiteral("obmen_1_9.csv"));
        app::Desk &d = *f.desk;
        d.guarded([&] { d.btn_loaddataClick(); });
        d.guarded([&] { d.btn_loaddataClick(); });
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(f.log().count(QStringLiteral("Нашли файл,загружаем.")), 2);
        QVERIFY(!d.Timer_movefile.enabled());
        d.setChbx_movefile(true);
        d.guarded([&] { d.btn_loaddataClick(); });
        QVERIFY(d.Timer_movefile.enabled());
        f.scheduler.advance(30000);
        QVERIFY(f.exchangeFiles().isEmpty());
        QVERIFY(f.printedNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestExchangeCycle)
#include "tst_exchangecycle.moc"
