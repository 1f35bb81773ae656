#include "printingfixture.h"

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using fiscal::DocumentKind;

class TestPrintCommand : public QObject {
    Q_OBJECT

private slots:
    // A typed receipt goes to the register in one session; the protocols show the session.
    void printInOneSession()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("2"), QStringLiteral("15,5"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.protocols.mmo1().first(), QStringLiteral("Драйвер.Создаем объект"));
        QCOMPARE(f.protocols.mmo1().constLast(), QStringLiteral("Счетчик ККМ- 2"));
        QCOMPARE(f.calls.constLast(), QStringLiteral("close"));
        QVERIFY(!f.session.driver());
        const QList<fiscal::EmulatedDocument> docs = f.documents(DocumentKind::Receipt);
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].total, amount("31"));
        QVERIFY(f.tape().contains(QStringLiteral("клипса")));
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Чек отправлен для печати в ККМ ")});

        // The receipt stays in the table: printing it again prints it again.
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.documents(DocumentKind::Receipt).size(), 2);
    }

    // A receipt refused before the register sees it: nothing is made, the session still ends.
    void refusedReceiptEndsTheSession()
    {
        PrintingFixture f;
        const int row = f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.form.vrtgrd1().setCell(row, receipt::ColQuantity, QStringLiteral("много"));
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QVERIFY(!f.session.driver());
        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
    }

    // Which of the two keeps a receipt from the register, and the reason a sale keeps: test mode
    // first, then a total of exactly "0".
    void printsNothingSaysWhy_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<QString>("itogo");
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("reason");
        const QString test = QStringLiteral("Тестовый режим: чек не передан в ККМ");
        const QString zero = QStringLiteral("ИТОГО = 0: чек не передан в ККМ");
        QTest::newRow("test mode") << true << "150" << int(PrintsNothing::TestMode) << test;
        QTest::newRow("test mode and total 0") << true << "0" << int(PrintsNothing::TestMode) << test;
        QTest::newRow("total 0") << false << "0" << int(PrintsNothing::ZeroTotal) << zero;
        QTest::newRow("total 0,00 prints") << false << "0,00" << int(PrintsNothing::Prints) << QString();
        QTest::newRow("total 0 with a blank prints") << false << "0 " << int(PrintsNothing::Prints) << QString();
        QTest::newRow("empty total prints") << false << "" << int(PrintsNothing::Prints) << QString();
    }
    void printsNothingSaysWhy()
    {
        QFETCH(bool, testMode);
        QFETCH(QString, itogo);
        QFETCH(int, why);
        QFETCH(QString, reason);
        PrintingFixture f;
        f.form.setE_itogo(itogo);
        const PrintsNothing p = printsNothing(testMode, f.form);
        QCOMPARE(int(p.why), why);
        QCOMPARE(bool(p), why != PrintsNothing::Prints);
        QCOMPARE(p.reason(), reason);
        QCOMPARE(int(printsNothing(testMode, itogo).why), why);
    }

    // A write-off prints the "СПИСАНИЕ" document instead of a fiscal receipt; each one is built
    // afresh, so the second of two in a row holds only its own goods.
    void writeOffTwiceInARow()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.printWriteOff().status, PrintStatus::Printed);
        f.form.btn_clear_checkClick();
        f.add(QStringLiteral("шуба"), QStringLiteral("2"), QStringLiteral("3"));
        QCOMPARE(f.printWriteOff().status, PrintStatus::Printed);

        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
        QVERIFY(!f.calls.contains(QStringLiteral("openReceipt")));
        const QList<fiscal::EmulatedDocument> docs = f.documents(DocumentKind::Nonfiscal);
        QCOMPARE(docs.size(), 2);
        QCOMPARE(docs[0].lines, (QStringList{QStringLiteral("СПИСАНИЕ"), QStringLiteral("*****************"),
                                             QStringLiteral("клипса"), QStringLiteral("Кол-во 1"),
                                             QStringLiteral("Цена 1"), QStringLiteral("Сумма 1"),
                                             QStringLiteral("================"), QStringLiteral("Всего 1")}));
        QCOMPARE(docs[1].lines, (QStringList{QStringLiteral("СПИСАНИЕ"), QStringLiteral("*****************"),
                                             QStringLiteral("шуба"), QStringLiteral("Кол-во 2"),
                                             QStringLiteral("Цена 3"), QStringLiteral("Сумма 6"),
                                             QStringLiteral("================"), QStringLiteral("Всего 6")}));
        QVERIFY(docs[0].printed && docs[1].printed);
        QCOMPARE(f.printer.nonfiscal().Edit1(), QStringLiteral("СПИСАНИЕ"));
        QVERIFY(f.dialogs.messages().isEmpty());
        QVERIFY(f.tape().contains(QStringLiteral("НЕФИСКАЛЬНЫЙ ДОКУМЕНТ")));
        QVERIFY(!f.session.driver());
    }

    // A write-off the register did not make is reported as not printed, never as printed.
    void writeOffNotPrinted_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link lost at the start")
            << QByteArray("no-link-at beginNonfiscalDocument\n") << int(PrintStatus::NotPrinted)
            << "Списание не напечатано: ККМ не открыла документ (Нет связи).";
        QTest::newRow("driver fails at the start")
            << QByteArray("fail-at beginNonfiscalDocument\n") << int(PrintStatus::NotPrinted)
            << "Списание не напечатано: сбой драйвера ККМ (";
        QTest::newRow("link lost in the middle")
            << QByteArray("no-link-at printText\n") << int(PrintStatus::Unknown)
            << "Списание не напечатано: ККМ не ответила на проверку документа (Нет связи).";
    }
    void writeOffNotPrinted()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, status);
        QFETCH(QString, reason);
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.setFaults(faults);
        const PrintResult r = f.printWriteOff();
        QCOMPARE(int(r.status), status);
        QVERIFY2(r.reason.startsWith(reason), qPrintable(r.reason));
        QCOMPARE(f.dialogs.messages(), QStringList{r.reason});
        QVERIFY(f.logLines().contains(r.reason));
        f.clearFaults();
        for (const fiscal::EmulatedDocument &d : f.documents(DocumentKind::Nonfiscal))
            QVERIFY(!d.closed);
    }

    // With the protocol off nothing is logged at all.
    void protocolOff()
    {
        PrintingFixture f;
        f.protocols.setChbx_protokol(false);
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QVERIFY(f.protocols.mmo1().isEmpty());
        QVERIFY(f.protocols.mmo2().isEmpty());
        QCOMPARE(f.documents(DocumentKind::Receipt).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPrintCommand)
#include "tst_printcommand.moc"
