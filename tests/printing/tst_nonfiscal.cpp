#include "printing/nonfiscaltablemodel.h"
#include "printingfixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using fiscal::DocumentKind;

class TestNonfiscal : public QObject {
    Q_OBJECT

private slots:
    void build_data()
    {
        QTest::addColumn<int>("receiptRows");
        QTest::addColumn<int>("builds");
        QTest::addColumn<QStringList>("lines");
        const QString title = NonfiscalDocument::initialTitle();
        QTest::newRow("empty receipt")
            << 0 << 1 << QStringList{title, QStringLiteral("================"), QStringLiteral("Всего 0")};
        QTest::newRow("one row") << 1 << 1
                                 << QStringList{title,
                                                QStringLiteral("*****************"),
                                                QStringLiteral(" клипса"),
                                                QStringLiteral("Кол-во 2"),
                                                QStringLiteral("Цена 1,5"),
                                                QStringLiteral("Сумма 3"),
                                                QStringLiteral("================"),
                                                QStringLiteral("Всего 3")};
        // Building twice appends: the title once in row 1, an empty row after the first block.
        QTest::newRow("twice, empty receipt")
            << 0 << 2
            << QStringList{title,     QStringLiteral("================"), QStringLiteral("Всего 0"),
                           QString(), QStringLiteral("================"), QStringLiteral("Всего 0")};
    }
    void build()
    {
        QFETCH(int, receiptRows);
        QFETCH(int, builds);
        QFETCH(QStringList, lines);
        PrintingFixture f;
        if (receiptRows)
            f.add(QStringLiteral(" клипса"), QStringLiteral("2"), QStringLiteral("1,5"));
        for (int i = 0; i < builds; ++i)
            f.printer.btn_make_nonfiscdocClick();
        QCOMPARE(f.printer.nonfiscal().lines(), lines);
        QCOMPARE(f.printer.nonfiscal().RowCount(), lines.size() + 1);
    }

    // Two receipt rows give 13 data rows; a second build adds 13 more, the title stays in row 1.
    void buildTwiceWithRows()
    {
        PrintingFixture f;
        f.add(QStringLiteral("чай"), QStringLiteral("1"), QStringLiteral("1"));
        f.add(QStringLiteral("сахар"), QStringLiteral("1"), QStringLiteral("2"));
        NonfiscalDocument &doc = f.printer.nonfiscal();
        f.printer.btn_make_nonfiscdocClick();
        QCOMPARE(doc.RowCount() - 1, 13);
        doc.setEdit1(QStringLiteral("Второй"));
        f.printer.btn_make_nonfiscdocClick();
        QCOMPARE(doc.RowCount() - 1, 26);
        QCOMPARE(doc.cell(1), QStringLiteral("Второй"));
        QCOMPARE(doc.cell(14), QString());
        QCOMPARE(doc.cell(15), QStringLiteral("*****************"));
        QCOMPARE(doc.cell(26), QStringLiteral("Всего 3"));

        // The cashier's own command empties it.
        f.printer.btn_clear_nonfiscdocClick();
        QCOMPARE(doc.RowCount(), 1);
        f.printer.btn_make_nonfiscdocClick();
        QCOMPARE(doc.cell(1), QStringLiteral("Второй"));
        QCOMPARE(doc.RowCount() - 1, 13);
    }

    // Each row trimmed and cut to 128 bytes; an empty row prints an empty line.
    void print_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("printed");
        QTest::newRow("empty table") << QStringList() << QStringList();
        QTest::newRow("trimmed, blank lines")
            << QStringList{QStringLiteral("  Заголовок  "), QStringLiteral("   "), QStringLiteral("x")}
            << QStringList{QStringLiteral("Заголовок"), QString(), QStringLiteral("x")};
        QTest::newRow("100 Cyrillic letters")
            << QStringList{QString(100, QChar(u'щ'))} << QStringList{QString(64, QChar(u'щ'))};
        QTest::newRow("odd byte before Cyrillic") << QStringList{QLatin1Char('1') + QString(100, QChar(u'щ'))}
                                                  << QStringList{QLatin1Char('1') + QString(63, QChar(u'щ'))};
    }
    void print()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, printed);
        PrintingFixture f;
        NonfiscalDocument &doc = f.printer.nonfiscal();
        if (!rows.isEmpty()) {
            f.printer.btn_make_nonfiscdocClick();
            f.printer.btn_clear_nonfiscdocClick();
            // Rows typed by the cashier: build a table of the right size, then edit its cells.
            NonfiscalTableModel model(doc);
            while (doc.RowCount() - 1 < rows.size())
                f.printer.btn_make_nonfiscdocClick();
            for (int i = 0; i < rows.size(); ++i)
                QVERIFY(model.setData(model.index(i, 0), rows[i]));
            for (int i = int(rows.size()) + 1; i < doc.RowCount(); ++i)
                doc.setCell(i, QStringLiteral("!"));
            printed.append(QStringList(doc.RowCount() - 1 - int(rows.size()), QStringLiteral("!")));
        }
        f.printer.Button6Click();
        const QList<fiscal::EmulatedDocument> docs = f.documents(DocumentKind::Nonfiscal);
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs[0].lines, printed);
        QVERIFY(docs[0].closed);
        QCOMPARE(f.calls.constLast(), QStringLiteral("close"));
        QVERIFY(!f.session.driver());
    }

    // The session does not open: nothing is printed.
    void printOffline()
    {
        PrintingFixture f;
        f.printer.btn_make_nonfiscdocClick();
        f.setFaults("offline\n");
        f.printer.Button6Click();
        QVERIFY(!f.calls.contains(QStringLiteral("beginNonfiscalDocument")));
    }

    // A driver failure during printing reaches the caller's guard; the session stays as it is.
    void printFailureReachesTheCaller()
    {
        PrintingFixture f;
        f.printer.btn_make_nonfiscdocClick();
        f.setFaults("fail-at printText\n");
        QVERIFY_THROWS_EXCEPTION(fiscal::DriverError, f.printer.Button6Click());
        QVERIFY(f.session.driver());
        QVERIFY(!f.printer.busy());
    }

    void tableModel()
    {
        PrintingFixture f;
        NonfiscalTableModel model(f.printer.nonfiscal());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 1);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("текст строки"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.printer.btn_make_nonfiscdocClick();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rowCount(), 8);
        QCOMPARE(model.data(model.index(2, 0)).toString(), QStringLiteral("клипса"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(2, 0), QStringLiteral("шуба")));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.printer.nonfiscal().cell(3), QStringLiteral("шуба"));
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
        f.printer.btn_clear_nonfiscdocClick();
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNonfiscal)
#include "tst_nonfiscal.moc"
