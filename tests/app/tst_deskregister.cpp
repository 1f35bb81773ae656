#include "deskfixture.h"
#include "fiscal/registeremulator.h"

#include <QtTest>

using namespace zarvel;

// The whole road through the application model: a receipt typed by hand, the print button, the
// report buttons and the non-fiscal document, all on the register emulator.
class TestDeskRegister : public QObject {
    Q_OBJECT

    static fiscal::EmulatorState stateOf(const QString &dir)
    {
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(dir, &error);
        if (!state)
            qFatal("emulator state: %s", qPrintable(error));
        return *state;
    }

    static void useEmulatorIn(test::DeskFixture &f)
    {
        f.desk->settings.driver.emulatorDir = f.dir.filePath(QStringLiteral("register"));
    }

private slots:
    // Test mode or a total of exactly "0": automatic mode off, the print step stopped, the register
    // untouched and no sale queued. A typed "0,00" is not "0".
    void printCommandPassesTestModeAndZero_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("itogo");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QString>("price");
        QTest::newRow("test mode") << true << "1" << false << "1";
        QTest::newRow("total 0") << false << "0" << false << "1";
        // Only the text "0" means nothing to print (the receipt of a free good, its total typed as
        // "0,00", prints); a total that is not the positions' sum printing itself refuses.
        QTest::newRow("total 0,00 prints") << false << "0,00" << true << "0";
    }
    void printCommandPassesTestModeAndZero()
    {
        QFETCH(bool, testMode);
        QFETCH(QString, itogo);
        QFETCH(bool, printed);
        QFETCH(QString, price);
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        d.setChbx_protokol(true);
        receipt::ReceiptForm &r = d.receipt();
        r.setListIndex(receipt::ListId::cb_type_check, 0);
        r.setListIndex(receipt::ListId::cb_nds, 4);
        r.setE_tovar(QStringLiteral("клипса"));
        r.setE_quantity(QStringLiteral("1"));
        r.setE_price(price);
        d.guarded([&] { r.btn_add_to_checkClick(); });
        r.setE_itogo(itogo);
        d.setChbx_test(testMode);
        d.setChbx_auto(true);
        d.Timer_printcheck.setEnabled(true);
        printing::PrintResult result;
        d.guarded([&] { result = d.btn_print_checkClick(); });
        QVERIFY(!d.chbx_auto());
        QVERIFY(!d.Timer_printcheck.enabled());
        const bool registerUsed = QFile::exists(
            QDir(d.settings.driver.emulatorDir).filePath(fiscal::RegisterEmulator::kStateFile));
        if (printed) {
            QCOMPARE(result.status, printing::PrintStatus::Printed);
            QVERIFY(registerUsed);
            return;
        }
        QCOMPARE(result.status, printing::PrintStatus::NotPrinted);
        QVERIFY(d.protocols().mmo2().last().startsWith(QStringLiteral("Отмена.Включен тест - режим для отладки автомата.")));
        QVERIFY(!registerUsed);
        QVERIFY(!QFile::exists(d.settings.journalPath) || d.journal().journal().all().isEmpty());
    }

    void typedReceiptPrintsOnTheRegister()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        d.setChbx_protokol(true);
        receipt::ReceiptForm &r = d.receipt();
        // A first start without a settings file leaves every list on its first entry.
        r.setListIndex(receipt::ListId::cb_type_check, 0);
        r.setListIndex(receipt::ListId::cb_nds, 4); // "6 - Не облагается"
        r.setE_tovar(QStringLiteral("Хлеб"));
        r.setE_quantity(QStringLiteral("2"));
        r.setE_price(QStringLiteral("31,65"));
        d.guarded([&] { r.btn_add_to_checkClick(); });
        QCOMPARE(r.e_itogo(), QStringLiteral("63,3"));
        r.setE_sumclient(QStringLiteral("100"));

        d.guarded([&] { d.btn_print_checkClick(); });
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Чек отправлен для печати в ККМ ")});

        const fiscal::EmulatorState state = stateOf(d.settings.driver.emulatorDir);
        QCOMPARE(state.journal.size(), 2); // the shift opening and the receipt
        const fiscal::EmulatedDocument &doc = state.journal.last();
        QVERIFY(doc.closed && doc.printed && !doc.cancelled);
        QVERIFY(!doc.fiscalSign.isEmpty());
        QCOMPARE(doc.positions.size(), 1);
        QCOMPARE(doc.positions.first().name, QStringLiteral("Хлеб"));
        QCOMPARE(doc.total.toString(), QStringLiteral("63.3"));
        QVERIFY(d.protocols().mmo1().contains(QStringLiteral("Драйвер.Открыли доступ к ККМ")));
        // The print command ends its session: "Продолжить печать чека" has nothing to continue.
        QVERIFY(!d.session().driver());
    }

    void reportsAndNonfiscalDocument()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        d.guarded([&] { d.btn5Click(); });
        QVERIFY(d.session().driver()); // the X report leaves the session open
        d.guarded([&] { d.btn6Click(); });
        d.guarded([&] { d.Button4Click(); });
        QVERIFY(!d.session().driver());

        receipt::ReceiptForm &r = d.receipt();
        r.setE_tovar(QStringLiteral("Молоко"));
        d.guarded([&] { r.btn_add_to_checkClick(); });
        d.setEdit1(QStringLiteral("Памятка"));
        d.guarded([&] { d.btn_make_nonfiscdocClick(); });
        QVERIFY(d.nonfiscal().lines().contains(QStringLiteral("Памятка")));
        d.guarded([&] { d.Button6Click(); });

        const fiscal::EmulatorState state = stateOf(d.settings.driver.emulatorDir);
        QCOMPARE(state.journal.size(), 3);
        QCOMPARE(state.journal.at(0).kind, fiscal::DocumentKind::Report);
        QCOMPARE(state.journal.at(1).kind, fiscal::DocumentKind::Report);
        QCOMPARE(state.journal.at(2).kind, fiscal::DocumentKind::Nonfiscal);
        QVERIFY(state.journal.at(2).lines.contains(QStringLiteral("Памятка")));
        QVERIFY2(f.dialogs.messages().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(f.dialogs.messages().join(QLatin1Char('\n'))));

        d.guarded([&] { d.btn_clear_nonfiscdocClick(); });
        QVERIFY(d.nonfiscal().lines().isEmpty());
    }

    void registerSwitchedOffReachesTheCashier()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        d.setChbx_protokol(true);
        QDir().mkpath(d.settings.driver.emulatorDir);
        QFile faults(QDir(d.settings.driver.emulatorDir).filePath(QStringLiteral("faults.txt")));
        QVERIFY(faults.open(QIODevice::WriteOnly));
        faults.write("offline\n");
        faults.close();

        receipt::ReceiptForm &r = d.receipt();
        r.setListIndex(receipt::ListId::cb_type_check, 0);
        r.setListIndex(receipt::ListId::cb_nds, 4);
        d.guarded([&] { r.btn_add_to_checkClick(); });
        QCOMPARE(r.e_itogo(), QStringLiteral("1"));
        d.guarded([&] { d.btn_print_checkClick(); });
        QVERIFY(d.protocols().mmo1().contains(QStringLiteral("Драйвер.Не подключились")));
        QVERIFY(d.protocols().mmo2().join(QLatin1Char('\n')).contains(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер ")));
        // Nothing reached the register: it never even wrote its state.
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(d.settings.driver.emulatorDir, &error);
        QVERIFY(!state || state->journal.isEmpty());
    }

    // While a print runs, a click queued behind it (let run by the print's processEvents or while
    // its message box is open) is ignored: the table being printed stays as it is, and no second
    // document starts.
    void commandsDuringAPrintAreIgnored_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("writeOff");
        for (bool writeOff : {false, true}) {
            const char *doc = writeOff ? "write-off: " : "receipt: ";
            for (const char *click : {"clear the receipt", "print", "X report", "build the document table",
                                      "clear the document table", "print the document"})
                QTest::newRow(qPrintable(QString::fromLatin1(doc) + QLatin1String(click)))
                    << QString::fromLatin1(click) << writeOff;
        }
    }
    void commandsDuringAPrintAreIgnored()
    {
        QFETCH(QString, click);
        QFETCH(bool, writeOff);
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        receipt::ReceiptForm &r = d.receipt();
        r.setListIndex(receipt::ListId::cb_type_check, 0);
        r.setListIndex(receipt::ListId::cb_nds, 4);
        r.setE_tovar(QStringLiteral("Хлеб"));
        d.guarded([&] { r.btn_add_to_checkClick(); });
        r.setE_sumclient(QStringLiteral("1"));
        d.WriteOffReceipt = writeOff;

        const QMap<QString, std::function<void()>> clicks = {
            {QStringLiteral("clear the receipt"), [&] { r.btn_clear_checkClick(); }},
            {QStringLiteral("print"), [&] { d.btn_print_checkClick(); }},
            {QStringLiteral("X report"), [&] { d.btn5Click(); }},
            {QStringLiteral("build the document table"),
             [&] {
                 d.setEdit1(QStringLiteral("Чужой заголовок"));
                 d.btn_make_nonfiscdocClick();
             }},
            {QStringLiteral("clear the document table"), [&] { d.btn_clear_nonfiscdocClick(); }},
            {QStringLiteral("print the document"), [&] { d.Button6Click(); }},
        };
        int clicked = 0;
        QStringList tableDuringPrint;
        auto queuedClick = [&] {
            if (clicked++ > 0)
                return;
            tableDuringPrint = d.nonfiscal().lines();
            QVERIFY(d.commandRunning());
            d.guarded(clicks.value(click));
        };
        f.dialogs.onProcessEvents = queuedClick;
        f.dialogs.onMessage = [&](const QString &) { queuedClick(); };

        d.guarded([&] { d.btn_print_checkClick(); });
        QVERIFY(clicked > 0);
        QVERIFY(!d.commandRunning());
        QCOMPARE(r.vrtgrd1().cell(1, receipt::ColName), QStringLiteral("Хлеб"));
        QCOMPARE(d.nonfiscal().lines(), tableDuringPrint);

        const fiscal::EmulatorState state = stateOf(d.settings.driver.emulatorDir);
        QCOMPARE(state.journal.size(), writeOff ? 1 : 2); // one document (and the shift opening)
        const fiscal::EmulatedDocument &doc = state.journal.constLast();
        QVERIFY(doc.closed && doc.printed);
        if (writeOff) {
            QCOMPARE(doc.kind, fiscal::DocumentKind::Nonfiscal);
            // The write-off is built by the print queue from the sale's own receipt.
            QVERIFY(!doc.lines.isEmpty());
            QVERIFY(doc.lines.join(QLatin1Char('\n')).contains(QStringLiteral("Хлеб")));
        } else {
            QCOMPARE(doc.kind, fiscal::DocumentKind::Receipt);
            QCOMPARE(doc.positions.size(), 1);
        }

        // Once the print is over, the same click works again.
        f.dialogs.onProcessEvents = nullptr;
        f.dialogs.onMessage = nullptr;
        d.guarded([&] { d.btn5Click(); });
        QCOMPARE(stateOf(d.settings.driver.emulatorDir).journal.size(), state.journal.size() + 1);
    }

    void closingTheWindowEndsTheSession()
    {
        test::DeskFixture f;
        app::Desk &d = f.start();
        useEmulatorIn(f);
        d.guarded([&] { d.btn4Click(); }); // Z report on a closed shift: refused silently, session open
        QVERIFY(d.session().driver());
        QVERIFY(f.dialogs.messages().isEmpty());
        d.FormClose();
        QVERIFY(!d.session().driver());
    }
};

QTEST_GUILESS_MAIN(TestDeskRegister)
#include "tst_deskregister.moc"
