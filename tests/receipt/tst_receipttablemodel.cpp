#include "core/clock.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"
#include "support/recordingdialogs.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::receipt;

class TestReceiptTableModel : public QObject {
    Q_OBJECT
private slots:
    void shape()
    {
        ReceiptTable table;
        ReceiptTableModel model(table);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 10);
        const QStringList titles{"№",   "Наименование", "Кол-во", "Цена",      "Предмет расч.",
                                 "НДС", "Маркировка",   "Сумма",  "Сумма НДС", "Сумма с НДС"};
        for (int c = 0; c < 10; ++c) {
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(ReceiptTable::columnTitle(c), titles[c]);
        }
        const int widths[] = {27, 300, 80, 80, 100, 64, 120, 64, 64, 64};
        for (int c = 0; c < 10; ++c)
            QCOMPARE(ReceiptTable::designWidth(c), widths[c]);
    }

    void followsTheReceipt()
    {
        ManualClock clock;
        Protocols protocols(clock);
        test::RecordingDialogs dialogs;
        ReceiptForm form(dialogs, protocols, QLatin1Char(','));
        ReceiptTableModel model(form.vrtgrd1());
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        form.btn_add_to_checkClick();
        QCOMPARE(inserted.count(), 1);
        QVERIFY(changed.count() >= 1); // the sums of Itogo
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, ColName)).toString(), QStringLiteral("клипса"));
        QCOMPARE(model.data(model.index(0, ColSum)).toString(), QStringLiteral("1"));

        form.btn_add_to_checkClick();
        form.btn_add_to_checkClick();
        QCOMPARE(model.rowCount(), 3);

        // In-place edit goes straight into the grid; totals follow on the next recomputation.
        QVERIFY(model.setData(model.index(1, ColQuantity), QStringLiteral("4")));
        QCOMPARE(form.vrtgrd1().cell(2, ColQuantity), QStringLiteral("4"));
        QCOMPARE(form.e_itogo(), QStringLiteral("3"));
        form.vrtgrd1Exit();
        QCOMPARE(form.e_itogo(), QStringLiteral("6"));
        QCOMPARE(model.data(model.index(1, ColSum)).toString(), QStringLiteral("4"));

        // Column 0 is the fixed column: read-only.
        QVERIFY(!(model.flags(model.index(0, ColNumber)) & Qt::ItemIsEditable));
        QVERIFY(model.flags(model.index(0, ColName)) & Qt::ItemIsEditable);
        QVERIFY(!model.setData(model.index(0, ColNumber), QStringLiteral("9")));

        form.DeleteRow(2);
        QCOMPARE(model.rowCount(), 2);
        form.vrtgrd1().setCurrentCell(1, 1);
        form.MenuItem2Click();
        QCOMPARE(model.rowCount(), 1);

        // Paste appends rows.
        form.vrtgrd1().setCurrentCell(1, 1);
        dialogs.clipboard = QStringLiteral("a\t1\t2\r\nb\t1\t3\r\nc\t1\t4\r\n");
        form.MenuItem1Click();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(2, ColSum)).toString(), QStringLiteral("4"));

        // A batch is one reset.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        {
            ReceiptForm::Batch batch(form);
            form.btn_clear_checkClick();
            for (int i = 0; i < 5; ++i)
                form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
            form.Itogo();
        }
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(model.data(model.index(4, ColNumber)).toString(), QStringLiteral("5"));

        form.btn_clear_checkClick();
        QCOMPARE(model.rowCount(), 0);
    }

    void invalidIndexes()
    {
        ReceiptTable table;
        table.appendRow();
        ReceiptTableModel model(table);
        QVERIFY(!model.data(QModelIndex()).isValid());
        QVERIFY(!model.setData(QModelIndex(), QStringLiteral("x")));
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("x"), Qt::DisplayRole));
        QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);
        QCOMPARE(model.headerData(0, Qt::Vertical).toInt(), 1);
        QVERIFY(!model.headerData(5, Qt::Vertical).isValid());
    }

    void tableOutlivesModel()
    {
        ReceiptTable table;
        {
            ReceiptTableModel model(table);
            QVERIFY(table.observer() != nullptr);
        }
        QCOMPARE(table.observer(), nullptr);
        table.appendRow(); // no observer: nothing to tell
        QCOMPARE(table.RowCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TestReceiptTableModel)
#include "tst_receipttablemodel.moc"
