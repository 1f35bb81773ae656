#include "core/clock.h"
#include "core/protocols.h"
#include "receipt/paste.h"
#include "receipt/receiptform.h"
#include "support/recordingdialogs.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

using Rows = QList<QStringList>;

struct Fixture {
    explicit Fixture(QChar sep = QLatin1Char(',')) : protocols(clock), form(dialogs, protocols, sep) {}
    ManualClock clock;
    test::RecordingDialogs dialogs;
    Protocols protocols;
    ReceiptForm form;

    // Receipt rows as lists of their cells 0..9.
    Rows rows() const
    {
        Rows result;
        const ReceiptTable &t = form.vrtgrd1();
        for (int r = 1; r < t.RowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < ReceiptTable::ColCount; ++c)
                cells << t.cell(r, c);
            result << cells;
        }
        return result;
    }
    void fill(const Rows &rows)
    {
        ReceiptTable &t = form.vrtgrd1();
        for (const QStringList &cells : rows) {
            const int r = t.appendRow();
            for (int c = 0; c < cells.size(); ++c)
                t.setCell(r, c, cells[c]);
        }
    }
};

QStringList row(std::initializer_list<const char *> cells)
{
    QStringList r;
    for (const char *c : cells)
        r << QString::fromUtf8(c);
    while (r.size() < ReceiptTable::ColCount)
        r << QString();
    return r;
}

const QString CRLF = QStringLiteral("\r\n");

} // namespace

class TestPaste : public QObject {
    Q_OBJECT
private slots:
    // The text part of InsertCells on a table, data-driven: start table, start cell, text, result.
    void insertCells_data()
    {
        QTest::addColumn<Rows>("before");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("startCol");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("after");
        QTest::addColumn<bool>("error");

        const Rows one{row({"1", "old", "9", "9", "1 - Товар", "6 - Не облагается", "", "81", "0", "81"})};
        QTest::newRow("two six-cell rows at column 1 of the last row: overwrite it and add one")
            << one << 1 << 1
            << QStringLiteral("Хлеб\t2\t45,5\t1 - Товар\t6 - Не облагается\t\r\nМолоко\t1\t80\t\t\t\r\n")
            << Rows{row({"1", "Хлеб", "2", "45,5", "1 - Товар", "6 - Не облагается", "", "81", "0", "81"}),
                    row({"", "Молоко", "1", "80", "", "", ""})}
            << false;
        QTest::newRow("a trailing CR LF adds no empty row")
            << one << 1 << 1 << QStringLiteral("a\t1\t2\r\n")
            << Rows{row({"1", "a", "1", "2", "1 - Товар", "6 - Не облагается", "", "81", "0", "81"})}
            << false;
        QTest::newRow("a single cell at column 3 replaces the price only")
            << one << 1 << 3 << QStringLiteral("12,5\r\n")
            << Rows{row({"1", "old", "9", "12,5", "1 - Товар", "6 - Не облагается", "", "81", "0", "81"})}
            << false;
        QTest::newRow("rows ending with LF only: the last cell of each row is not written")
            << Rows{} << 0 << 1 << QStringLiteral("a\t1\t2\nb\t3\t4\n")
            << Rows{row({"", "a", "1"}), row({"", "b", "3"})} << false;
        QTest::newRow("a final row without a line end: its last cell is not written")
            << Rows{} << 0 << 1 << QStringLiteral("a\t1\r\nb\t2") << Rows{row({"", "a", "1"}), row({"", "b"})}
            << false;
        QTest::newRow("empty receipt: starts at column 1 of a new first row (mend)")
            << Rows{} << 0 << 0 << QStringLiteral("x\t1\t5\r\n") << Rows{row({"", "x", "1", "5"})} << false;
        QTest::newRow("pasting at a middle row overwrites rows below, appends past the end")
            << Rows{row({"1", "a"}), row({"2", "b"}), row({"3", "c"})} << 2 << 1
            << QStringLiteral("B\r\nC\r\nD\r\n")
            << Rows{row({"1", "a"}), row({"2", "B"}), row({"3", "C"}), row({"", "D"})} << false;
        QTest::newRow("a row wider than the table stops; cells written stay")
            << Rows{row({"1", "a"})} << 1 << 5 << QStringLiteral("v\tm\ts\tn\tp\tX\r\nnext\r\n")
            << Rows{row({"1", "a", "", "", "", "v", "m", "s", "n", "p"})} << true;
        QTest::newRow("wider row after a good row: the good row stays")
            << Rows{} << 1 << 1 << QStringLiteral("a\t1\t2\r\n1\t2\t3\t4\t5\t6\t7\t8\t9\t10\r\n")
            << Rows{row({"", "a", "1", "2"}), row({"", "1", "2", "3", "4", "5", "6", "7", "8", "9"})} << true;
        QTest::newRow("exactly nine cells from column 1 fit")
            << Rows{} << 1 << 1 << QStringLiteral("1\t2\t3\t4\t5\t6\t7\t8\t9\r\n")
            << Rows{row({"", "1", "2", "3", "4", "5", "6", "7", "8", "9"})} << false;
        QTest::newRow("cells are stored as they come")
            << Rows{} << 1 << 1 << QStringLiteral(" a \t 1,5 \t\t\r\n")
            << Rows{row({"", " a ", " 1,5 ", "", ""})} << false;
        QTest::newRow("blank text changes nothing")
            << one << 1 << 1 << QStringLiteral(" \r\n\t ") << one << false;
        QTest::newRow("empty text changes nothing") << one << 1 << 1 << QString() << one << false;
    }
    void insertCells()
    {
        QFETCH(Rows, before);
        QFETCH(int, startRow);
        QFETCH(int, startCol);
        QFETCH(QString, text);
        QFETCH(Rows, after);
        QFETCH(bool, error);
        Fixture f;
        f.fill(before);
        f.form.vrtgrd1().setCurrentCell(startRow, startCol);
        f.dialogs.clipboard = text;
        const std::optional<PasteError> e = f.form.InsertCells();
        QCOMPARE(e.has_value(), error);
        if (e) {
            QCOMPARE(e->column, ReceiptTable::ColCount);
            QVERIFY(!e->message.isEmpty());
        }
        QCOMPARE(f.rows(), after);
    }

    // A spreadsheet writes its numbers with its own separator: a quantity or price with "," or "."
    // is stored in the system's; other cells and texts that are no number stay as they come.
    void pastedNumbersTakeTheSystemSeparator_data()
    {
        QTest::addColumn<QChar>("system");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("after");
        QTest::newRow("dots on a comma system")
            << QChar(u',') << QStringLiteral("Хлеб\t2.5\t45.50\t1.5\r\n")
            << Rows{row({"", "Хлеб", "2,5", "45,50", "1.5"})};
        QTest::newRow("commas on a dot system")
            << QChar(u'.') << QStringLiteral("Хлеб\t2,5\t45,50\r\n") << Rows{row({"", "Хлеб", "2.5", "45.50"})};
        QTest::newRow("no number stays") << QChar(u',') << QStringLiteral("Хлеб\t1.234,5\t2 шт\r\n")
                                         << Rows{row({"", "Хлеб", "1.234,5", "2 шт"})};
    }
    void pastedNumbersTakeTheSystemSeparator()
    {
        QFETCH(QChar, system);
        QFETCH(QString, text);
        QFETCH(Rows, after);
        Fixture f(system);
        f.form.vrtgrd1().setCurrentCell(1, 1);
        f.dialogs.clipboard = text;
        QVERIFY(!f.form.InsertCells());
        QCOMPARE(f.rows(), after);
    }

    void accessText_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::newRow("field names dropped, last character dropped, CR LF added")
            << QStringLiteral("Имя\tКол\r\nХлеб\t2\r\nСыр\t1\r\n")
            << QStringLiteral("Хлеб\t2\r\nСыр\t1\r\r\n");
        QTest::newRow("no LF: only the last character goes")
            << QStringLiteral("abc") << QStringLiteral("ab\r\n");
        QTest::newRow("only the first line") << QStringLiteral("a\tb\r\n") << QStringLiteral("\r\n");
    }
    void accessText()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QCOMPARE(accessPasteText(clipboard), text);
    }

    void insertCellsANeverWritesTheFirstLine()
    {
        Fixture f;
        f.dialogs.clipboard = QStringLiteral("Наименование\tКол-во\tЦена\r\nХлеб\t2\t45\r\nСыр\t1\t300\r\n");
        f.form.vrtgrd1().setCurrentCell(0, 1);
        QVERIFY(!f.form.InsertCellsA());
        // The last character of the text was the final LF; CR LF is added back, so the last row ends
        // "\r\r\n" and its last cell is written twice, the second time with the first CR (as the Part's
        // steps give; blanks around numbers are ignored by the totals and printing trims).
        QCOMPARE(f.rows(), (Rows{row({"", "Хлеб", "2", "45"}), row({"", "Сыр", "1", "300\r"})}));
    }

    void menuPasteRecomputes_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::newRow("comma") << QChar(QLatin1Char(','));
        QTest::newRow("dot") << QChar(QLatin1Char('.'));
    }
    void menuPasteRecomputes()
    {
        QFETCH(QChar, sep);
        Fixture f(sep);
        f.form.btn_add_to_checkClick(); // клипса 1 x 1
        f.form.vrtgrd1().setCurrentCell(1, 1);
        f.dialogs.clipboard = QStringLiteral("Хлеб\t2\t45") + sep +
                              QStringLiteral("5\t\t\t\r\nМолоко\t1\t80\t\t7 - 20%(18%)\t\r\n");
        QSignalSpy sizing(&f.form, &ReceiptForm::columnsSizingRequested);
        f.form.MenuItem1Click();
        QCOMPARE(sizing.count(), 1);
        QVERIFY(f.dialogs.messages().isEmpty());
        const QString s91 = QStringLiteral("91");
        QCOMPARE(f.rows(),
                 (Rows{row({"1", "Хлеб", "2", qPrintable(QStringLiteral("45") + sep + QStringLiteral("5")),
                            "1 - Товар", "6 - Не облагается", "", "91", "0", "91"}),
                       row({"2", "Молоко", "1", "80", "1 - Товар", "7 - 20%(18%)", "", "80", "16", "96"})}));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("171"));
        QCOMPARE(f.form.e_sumnds(), QStringLiteral("16"));
        QCOMPARE(f.form.e_sum_plusnds(), QStringLiteral("187"));
    }

    void menuPasteWideRowShowsErrorNoRecompute()
    {
        Fixture f;
        f.form.vrtgrd1().setCurrentCell(0, 1);
        f.dialogs.clipboard = QStringLiteral("a\t1\t2\t\t\t\t\t\t\tX\r\n");
        f.form.setE_itogo(QStringLiteral("stale"));
        f.form.MenuItem1Click();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("stale"));
        QCOMPARE(f.form.vrtgrd1().cell(1, ColName), QStringLiteral("a"));
    }

    void menuPasteIncorrectData()
    {
        Fixture f;
        // A hand-typed non-number in a sum cell makes the recomputation raise.
        f.form.vrtgrd1().appendRow();
        f.form.vrtgrd1().setCell(1, ColSum, QStringLiteral("abc"));
        f.form.vrtgrd1().setCurrentCell(1, 1);
        f.dialogs.clipboard = QStringLiteral("a\r\n");
        f.form.MenuItem3Click(); // Access paste: the only line is dropped, "\r\n" writes an empty cell
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Некорректные данные")});
        f.dialogs.clear();
        f.form.MenuItem1Click();
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Некорректные данные")});
    }

    void badQuantityReportedByTotals()
    {
        Fixture f;
        f.form.vrtgrd1().setCurrentCell(0, 1);
        f.dialogs.clipboard = QStringLiteral("a\tx\t2\r\n");
        f.form.MenuItem1Click();
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("Ошибка в цене или в количестве: цена=2, количество=x")});
    }

    void ctrlV()
    {
        Fixture f;
        f.form.vrtgrd1().setCurrentCell(0, 1);
        f.dialogs.clipboard = QStringLiteral("a\t1\t2\r\n");
        QSignalSpy sizing(&f.form, &ReceiptForm::columnsSizingRequested);
        QVERIFY(!f.form.vrtgrd1KeyDown(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(!f.form.vrtgrd1KeyDown(Qt::Key_C, Qt::ControlModifier));
        QCOMPARE(f.form.vrtgrd1().RowCount(), 1);
        QVERIFY(f.form.vrtgrd1KeyDown(Qt::Key_V, Qt::ControlModifier));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("2"));
        QCOMPARE(sizing.count(), 1);
        // A recomputation error is swallowed, the columns are sized all the same.
        f.form.vrtgrd1().setCell(1, ColSum, QStringLiteral("bad"));
        f.form.vrtgrd1().setCell(1, ColQuantity, QString());
        f.dialogs.clipboard = QStringLiteral("b\r\n");
        QVERIFY(f.form.vrtgrd1KeyDown(Qt::Key_V, Qt::ControlModifier));
        QVERIFY(f.dialogs.messages().isEmpty());
        QCOMPARE(sizing.count(), 2);
    }

    void emptyClipboardChangesNothing()
    {
        Fixture f;
        f.form.btn_add_to_checkClick();
        const auto before = f.rows();
        f.dialogs.clipboard = QString();
        f.form.MenuItem1Click();
        f.form.MenuItem3Click();
        QCOMPARE(f.rows(), before);
        QVERIFY(f.dialogs.messages().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPaste)
#include "tst_paste.moc"
