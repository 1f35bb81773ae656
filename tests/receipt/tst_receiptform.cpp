#include "core/clock.h"
#include "core/error.h"
#include "core/protocols.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"
#include "support/recordingdialogs.h"

#include <QSignalSpy>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

// Texts of the Part are written with ','; under a '.' system separator every ',' becomes '.'.
QString sepText(const char *text, QChar sep)
{
    QString t = QString::fromUtf8(text);
    if (sep != QLatin1Char(','))
        t.replace(QLatin1Char(','), sep);
    return t;
}

struct Fixture {
    explicit Fixture(QChar sep) : protocols(clock), form(dialogs, protocols, sep) {}
    ManualClock clock;
    test::RecordingDialogs dialogs;
    Protocols protocols;
    ReceiptForm form;

    // The add command with the manual entry fields set.
    int add(const QString &name, const QString &quantity, const QString &price, int predmet, int nds,
            const QString &mark = QString())
    {
        form.setE_tovar(name);
        form.setE_quantity(quantity);
        form.setE_price(price);
        form.setListIndex(ListId::cb_predmet, predmet);
        form.setListIndex(ListId::cb_nds, nds);
        form.setE_mark(mark);
        return form.btn_add_to_checkClick();
    }
    QString cell(int row, int col) const { return form.vrtgrd1().cell(row, col); }
    QStringList sums(int row) const
    {
        return {cell(row, ColSum), cell(row, ColSumNds), cell(row, ColSumPlusNds)};
    }
    QStringList totals() const { return {form.e_itogo(), form.e_sumnds(), form.e_sum_plusnds()}; }
};

const int kNds10 = 1;     // "2 - 10%"
const int kNds10_110 = 2; // "4 - 10/110"
const int kNds0 = 3;      // "5 - 0%"
const int kNdsNone = 4;   // "6 - Не облагается"
const int kNds20 = 5;     // "7 - 20%(18%)"
const int kNds20_120 = 6; // "8 - 20/120(18/118)"
const int kNdsDept = 0;   // "0 - По отделу"
const int kNdsEmpty = 7;  // ""
const int kNds5 = 8;      // "9 - 5%"
const int kNds7 = 9;      // "10 - 7%"
const int kNds5_105 = 10; // "11 - 5/105"
const int kNds7_107 = 11; // "12 - 7/107"
const int kNds22 = 12;    // "13 - 22%"
const int kNds22_122 = 13; // "14 - 22/122"

} // namespace

class TestReceiptForm : public QObject {
    Q_OBJECT
private slots:
    void initialState()
    {
        Fixture f(QLatin1Char(','));
        const ReceiptForm &r = f.form;
        QCOMPARE(r.vrtgrd1().RowCount(), 1);
        QCOMPARE(r.vrtgrd1().cell(0, 1), QStringLiteral("Наименование"));
        for (const QString &field : {r.e_itogo(), r.e_sumnds(), r.e_sum_plusnds(), r.e_sumclient(),
                                     r.e_sum_beznal(), r.e_sum_avans()})
            QCOMPARE(field, QStringLiteral("0"));
        QCOMPARE(r.e_numberoper(), QStringLiteral("10000000"));
        QCOMPARE(r.e_tovar(), QStringLiteral("клипса"));
        QCOMPARE(r.e_quantity(), QStringLiteral("1"));
        QCOMPARE(r.e_price(), QStringLiteral("1"));
        QCOMPARE(r.e_mark(), QString());
        QCOMPARE(r.se_otdel(), 1);
        QCOMPARE(r.cb_type_check().itemIndex(), -1);
        QCOMPARE(r.cb_type_check().text(), QStringLiteral("1-Чек прихода"));
        QCOMPARE(r.cb_type_raschet().text(), QStringLiteral("4 - Полный расчет"));
        QCOMPARE(r.cb_sposob().itemIndex(), 0);
        QCOMPARE(r.cb_nds().text(), QStringLiteral("6 - Не облагается"));
        QCOMPARE(r.cb_predmet().text(), QStringLiteral("1 - Товар"));
        QCOMPARE(r.cb_sno().itemIndex(), -1);
        QCOMPARE(r.cb_sno().text(), QStringLiteral("0 - По умолчанию"));
        QVERIFY(!r.chbx_mark());
        QVERIFY(r.chbx_nds());
        QVERIFY(!r.chbx_sno());
    }

    // ---- Itogo: the Part's examples, under ',' and under '.'
    void rowSums_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<int>("nds");
        QTest::addColumn<QStringList>("sums");
        QTest::addColumn<QStringList>("totals");
        const struct {
            const char *name;
            const char *quantity;
            const char *price;
            int nds;
            QList<const char *> sums;   // columns 7, 8, 9
            QList<const char *> totals; // e_itogo, e_sumnds, e_sum_plusnds
        } cases[] = {
            {"клипса 1x1 не облагается", "1", "1", kNdsNone, {"1", "0", "1"}, {"1", "0", "1"}},
            {"10,55x3 at 10%",
             "3",
             "10,55",
             kNds10,
             {"31,65", "3,165", "34,815"},
             {"31,65", "3,165", "34,815"}},
            {"10/110 like 10%",
             "3",
             "10,55",
             kNds10_110,
             {"31,65", "3,165", "34,815"},
             {"31,65", "3,165", "34,815"}},
            {"0,05 at 20%", "1", "0,05", kNds20, {"0,05", "0,01", "0,06"}, {"0,05", "0,01", "0,06"}},
            {"0,05 at 10%", "1", "0,05", kNds10, {"0,05", "0,005", "0,055"}, {"0,05", "0,005", "0,055"}},
            {"20/120 like 20%", "1", "0,05", kNds20_120, {"0,05", "0,01", "0,06"}, {"0,05", "0,01", "0,06"}},
            // Exact sums, halves away from zero, as the register rounds a position.
            {"0,125 rounds to 0,13", "1", "0,125", kNdsNone, {"0,13", "0", "0,13"}, {"0,13", "0", "0,13"}},
            {"1,005 rounds to 1,01", "1", "1,005", kNdsNone, {"1,01", "0", "1,01"}, {"1,01", "0", "1,01"}},
            {"1,5 x 12345,67 is 18518,51",
             "1,5",
             "12345,67",
             kNdsNone,
             {"18518,51", "0", "18518,51"},
             {"18518,51", "0", "18518,51"}},
            {"22%", "2", "45,5", kNds22, {"91", "20,02", "111,02"}, {"91", "20,02", "111,02"}},
            {"22/122 like 22%", "1", "0,05", kNds22_122, {"0,05", "0,011", "0,061"}, {"0,05", "0,011", "0,061"}},
            {"5%", "3", "10,55", kNds5, {"31,65", "1,5825", "33,2325"}, {"31,65", "1,5825", "33,2325"}},
            {"5/105 like 5%", "1", "1", kNds5_105, {"1", "0,05", "1,05"}, {"1", "0,05", "1,05"}},
            {"7%", "1", "0,33", kNds7, {"0,33", "0,0231", "0,3531"}, {"0,33", "0,0231", "0,3531"}},
            {"7/107 like 7%", "2", "50", kNds7_107, {"100", "7", "107"}, {"100", "7", "107"}},
            {"0% no VAT", "2", "1,5", kNds0, {"3", "0", "3"}, {"3", "0", "3"}},
            {"fractional quantity", "0,333", "3", kNds20, {"1", "0,2", "1,2"}, {"1", "0,2", "1,2"}},
            {"by department: no sums", "1", "5", kNdsDept, {"", "", ""}, {"0", "0", "0"}},
            {"empty VAT entry: no sums", "1", "5", kNdsEmpty, {"", "", ""}, {"0", "0", "0"}},
        };
        for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
            for (const auto &c : cases) {
                QStringList sums, totals;
                for (const char *s : c.sums)
                    sums << sepText(s, sep);
                for (const char *s : c.totals)
                    totals << sepText(s, sep);
                QTest::addRow("%s [%c]", c.name, char(sep.unicode()))
                    << sep << sepText(c.quantity, sep) << sepText(c.price, sep) << c.nds << sums << totals;
            }
        }
    }
    void rowSums()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(int, nds);
        QFETCH(QStringList, sums);
        QFETCH(QStringList, totals);
        Fixture f(sep);
        const int row = f.add(QStringLiteral("клипса"), quantity, price, 1, nds);
        QCOMPARE(row, 1);
        QCOMPARE(f.sums(1), sums);
        QCOMPARE(f.totals(), totals);
        QCOMPARE(f.cell(1, ColNumber), QStringLiteral("1"));
        QCOMPARE(f.cell(1, ColPredmet), QStringLiteral("1 - Товар"));
        QCOMPARE(f.cell(1, ColNds), listEntries(ListId::cb_nds)[nds]);
        QVERIFY(f.dialogs.messages().isEmpty());
        // The cashier choosing the entry: only "по отделу" is refused with a message.
        f.form.cb_ndsChange();
        QCOMPARE(f.dialogs.messages(), nds == kNdsDept
                                           ? QStringList{QStringLiteral("НДС по отделу не обрабатывается")}
                                           : QStringList());
        // Cash payment type: the cash field takes the total, the card field "0".
        QCOMPARE(f.form.e_sumclient(), totals[0]);
        QCOMPARE(f.form.e_sum_beznal(), QStringLiteral("0"));
    }

    void addCommandCells()
    {
        Fixture f(QLatin1Char(','));
        f.form.setE_tovar(QStringLiteral(" Хлеб "));
        f.form.setE_quantity(QStringLiteral(" 2 "));
        f.form.setE_price(QStringLiteral("45,50 "));
        f.form.setListText(ListId::cb_nds, QStringLiteral(" 6 - Не облагается "));
        f.form.setListText(ListId::cb_predmet, QStringLiteral(" 1 - Товар"));
        QSignalSpy sizing(&f.form, &ReceiptForm::columnsSizingRequested);
        f.form.btn_add_to_checkClick();
        // Columns 1 to 4 as they stand, column 5 trimmed.
        QCOMPARE(f.cell(1, ColName), QStringLiteral(" Хлеб "));
        QCOMPARE(f.cell(1, ColQuantity), QStringLiteral(" 2 "));
        QCOMPARE(f.cell(1, ColPrice), QStringLiteral("45,50 "));
        QCOMPARE(f.cell(1, ColPredmet), QStringLiteral(" 1 - Товар"));
        QCOMPARE(f.cell(1, ColNds), QStringLiteral("6 - Не облагается"));
        QCOMPARE(f.cell(1, ColMark), QString());
        QCOMPARE(f.sums(1), (QStringList{"91", "0", "91"}));
        QCOMPARE(sizing.count(), 1);
    }

    void addCommandMarking_data()
    {
        QTest::addColumn<bool>("chbxMark");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QStringList>("messages");
        const QString c1 = QStringLiteral("0104601234567893") + QStringLiteral("21AbC5xYz91EE0792testtail");
        QTest::newRow("empty, checked") << true << QString() << QStringLiteral(" ") << QStringList();
        QTest::newRow("blank, checked")
            << true << QStringLiteral("   ") << QStringLiteral(" ") << QStringList();
        QTest::newRow("empty, unchecked") << false << QString() << QString() << QStringList();
        QTest::newRow("C1 trimmed, checked")
            << true << QStringLiteral("  ") + c1 + QStringLiteral(" ")
            << QStringLiteral("68,77,4,47,78,243,178,213,65,98,67,53,120,89,122") << QStringList();
        QTest::newRow("C1, unchecked") << false << c1 << c1.left(25) + QChar(29) << QStringList();
        QTest::newRow("failure, checked") << true << QStringLiteral("0121") << markFailureText()
                                          << QStringList{QStringLiteral("Ошибка разбора штрих-кода")};
    }
    void addCommandMarking()
    {
        QFETCH(bool, chbxMark);
        QFETCH(QString, mark);
        QFETCH(QString, cell);
        QFETCH(QStringList, messages);
        Fixture f(QLatin1Char(','));
        f.form.setChbx_mark(chbxMark);
        f.add(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone, mark);
        QCOMPARE(f.cell(1, ColMark), cell);
        QCOMPARE(f.dialogs.messages(), messages);
        // The row is there in every case.
        QCOMPARE(f.form.vrtgrd1().RowCount(), 2);
    }

    void badQuantityMessage_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::newRow("1.5 under comma")
            << QChar(QLatin1Char(',')) << QStringLiteral("1.5") << QStringLiteral("2");
        QTest::newRow("1,5 under dot")
            << QChar(QLatin1Char('.')) << QStringLiteral("1,5") << QStringLiteral("2");
        QTest::newRow("letters in price")
            << QChar(QLatin1Char(',')) << QStringLiteral("1") << QStringLiteral("abc");
        QTest::newRow("empty price") << QChar(QLatin1Char(',')) << QStringLiteral("1") << QString();
    }
    void badQuantityMessage()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        Fixture f(sep);
        f.add(QStringLiteral("good"), QStringLiteral("2"), QStringLiteral("3"), 1, kNdsNone);
        f.form.vrtgrd1().setCell(1, ColNumber, QStringLiteral("old"));
        f.dialogs.clear();
        f.add(QStringLiteral("bad"), quantity, price, 1, kNdsNone);
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Ошибка в цене или в количестве: цена=") +
                                                   price + QStringLiteral(", количество=") + quantity});
        // The failing row keeps columns 0 and 7 to 9; the other rows and the totals are computed.
        QCOMPARE(f.cell(2, ColNumber), QStringLiteral("2")); // written by the add command
        QCOMPARE(f.sums(2), (QStringList{"", "", ""}));
        QCOMPARE(f.cell(1, ColNumber), QStringLiteral("1"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("6"));
        // And again on every recomputation.
        f.dialogs.clear();
        f.form.Itogo();
        QCOMPARE(f.dialogs.messages().size(), 1);
    }

    void myStrtocurr_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // money text under ',', or "error: <message>"
        const QChar comma = QLatin1Char(','), dot = QLatin1Char('.');
        QTest::newRow("12,5 / comma setting / comma system") << comma << "  ,"
                                                             << "12,5"
                                                             << "12,5";
        QTest::newRow("12.5 / comma setting / comma system") << comma << "  ,"
                                                             << "12.5"
                                                             << "12,5";
        QTest::newRow("1.5 / comma setting") << comma << ","
                                             << "1.5"
                                             << "1,5";
        QTest::newRow("12,5 / dot setting / dot system") << dot << "."
                                                         << "12,5"
                                                         << "12,5";
        QTest::newRow("12.5 / dot setting / dot system") << dot << "."
                                                         << "12.5"
                                                         << "12,5";
        QTest::newRow("setting does not name the system separator") << dot << ","
                                                                    << "12.5"
                                                                    << "error: \"12,5\" is an invalid float";
        QTest::newRow("empty text (mend)") << comma << ","
                                           << ""
                                           << "error: \"\" is an invalid float";
        QTest::newRow("empty text, dot system (mend)") << dot << "."
                                                       << ""
                                                       << "error: \"\" is an invalid float";
        QTest::newRow("empty setting falls back (mend), comma") << comma << ""
                                                                << "7.25"
                                                                << "7,25";
        QTest::newRow("blank setting falls back (mend), dot") << dot << "   "
                                                              << "7,25"
                                                              << "7,25";
        QTest::newRow("not a number") << comma << ","
                                      << "abc"
                                      << "error: \"abc\" is an invalid float";
        QTest::newRow("blank text") << comma << ","
                                    << "  "
                                    << "error: \"  \" is an invalid float";
        QTest::newRow("two separators") << comma << ","
                                        << "1.000,5"
                                        << "error: \"1,000,5\" is an invalid float";
    }
    void myStrtocurr()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, setting);
        QFETCH(QString, text);
        QFETCH(QString, value);
        Fixture f(sep);
        QString got;
        try {
            got = f.form.MyStrtocurr(setting, text).toString(QLatin1Char(','));
        } catch (const ConvertError &e) {
            got = QStringLiteral("error: ") + e.message();
        }
        QCOMPARE(got, value);
    }

    void noQuantityRowUntouched()
    {
        Fixture f(QLatin1Char(','));
        ReceiptTable &t = f.form.vrtgrd1();
        const int r = t.appendRow();
        t.setCell(r, ColName, QStringLiteral("note"));
        t.setCell(r, ColQuantity, QStringLiteral("  "));
        t.setCell(r, ColPrice, QStringLiteral("5"));
        f.form.Itogo();
        QCOMPARE(t.row(r), (ReceiptTable::Row{"", "note", "  ", "5", "", "", "", "", "", ""}));
        QCOMPARE(f.totals(), (QStringList{"0", "0", "0"}));
    }

    void blankListCellsFilledFromLists()
    {
        Fixture f(QLatin1Char(','));
        f.form.setListIndex(ListId::cb_nds, kNds20);
        f.form.setListText(ListId::cb_predmet, QStringLiteral(" 4 - Услуга "));
        ReceiptTable &t = f.form.vrtgrd1();
        const int r = t.appendRow();
        t.setCell(r, ColQuantity, QStringLiteral("1"));
        t.setCell(r, ColPrice, QStringLiteral("10"));
        t.setCell(r, ColPredmet, QStringLiteral(" "));
        f.form.Itogo();
        QCOMPARE(t.cell(r, ColNds), QStringLiteral("7 - 20%(18%)"));
        QCOMPARE(t.cell(r, ColPredmet), QStringLiteral(" 4 - Услуга ")); // untrimmed list text
        QCOMPARE(f.sums(r), (QStringList{"10", "2", "12"}));
        QCOMPARE(t.cell(r, ColNumber), QStringLiteral("1"));
    }

    void vatChangedByHandToByDepartmentKeepsSums()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("10"), 1, kNds10);
        f.form.vrtgrd1().setCell(1, ColNds, QStringLiteral("0 - По отделу"));
        f.form.Itogo();
        QCOMPARE(f.sums(1), (QStringList{"10", "1", "11"}));
        QCOMPARE(f.totals(), (QStringList{"10", "1", "11"}));
    }

    // Totals past the range of money are a conversion error; the total fields keep their values
    // instead of showing a wrapped negative sum.
    void totalOverflowIsAConversionError()
    {
        Fixture f(QLatin1Char(','));
        const QString huge = QStringLiteral("900000000000000");
        f.add(QStringLiteral("a"), QStringLiteral("1"), huge, 1, kNdsNone);
        QCOMPARE(f.form.e_itogo(), huge);
        QVERIFY_THROWS_EXCEPTION(ConvertError,
                                 f.add(QStringLiteral("b"), QStringLiteral("1"), huge, 1, kNdsNone));
        QCOMPARE(f.totals(), (QStringList{huge, "0", huge}));
        QCOMPARE(f.form.e_sumclient(), huge);
    }

    void handEditedSumStopsRecomputation()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("10"), 1, kNdsNone);
        // A row without quantity whose sum cell was typed into: not recomputed, still summed.
        ReceiptTable &t = f.form.vrtgrd1();
        const int r = t.appendRow();
        t.setCell(r, ColSum, QStringLiteral("x"));
        f.form.setE_itogo(QStringLiteral("prev"));
        QVERIFY_THROWS_EXCEPTION(ConvertError, f.form.Itogo());
        QCOMPARE(f.form.e_itogo(), QStringLiteral("prev"));
        t.setCell(r, ColSum, QStringLiteral("5"));
        t.setCell(r, ColSumNds, QStringLiteral("y"));
        QVERIFY_THROWS_EXCEPTION(ConvertError, f.form.Itogo());
        QCOMPARE(f.form.e_itogo(), QStringLiteral("prev"));
        t.setCell(r, ColSumNds, QStringLiteral("0,5"));
        f.form.Itogo();
        QCOMPARE(f.totals(), (QStringList{"15", "0,5", "15,5"}));
    }

    void paymentFields_data()
    {
        QTest::addColumn<int>("sposob");
        QTest::addColumn<QStringList>("fields"); // e_sumclient, e_sum_beznal, e_sum_avans
        QTest::newRow("0 - Наличными") << 0 << QStringList{"12", "0", "7"};
        QTest::newRow("1 - Безналичными") << 1 << QStringList{"0", "12", "7"};
        QTest::newRow("2 - Предварительная оплата (аванс)") << 2 << QStringList{"3", "4", "7"};
        QTest::newRow("no selection") << -1 << QStringList{"3", "4", "7"};
    }
    void paymentFields()
    {
        QFETCH(int, sposob);
        QFETCH(QStringList, fields);
        Fixture f(QLatin1Char(','));
        f.form.setListIndex(ListId::cb_sposob, sposob);
        f.form.setE_sumclient(QStringLiteral("3"));
        f.form.setE_sum_beznal(QStringLiteral("4"));
        f.form.setE_sum_avans(QStringLiteral("7"));
        f.add(QStringLiteral("a"), QStringLiteral("3"), QStringLiteral("4"), 1, kNdsNone);
        QCOMPARE((QStringList{f.form.e_sumclient(), f.form.e_sum_beznal(), f.form.e_sum_avans()}), fields);
    }

    void cardByTextNotIndex()
    {
        // The card rule compares the text: a typed text equal to the entry counts.
        Fixture f(QLatin1Char(','));
        f.form.setListText(ListId::cb_sposob, QStringLiteral("1 - Безналичными"));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("5"), 1, kNdsNone);
        QCOMPARE(f.form.e_sum_beznal(), QStringLiteral("5"));
        QCOMPARE(f.form.e_sumclient(), QStringLiteral("0"));
    }

    void deleteRow()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        f.add(QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2"), 1, kNdsNone);
        f.add(QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("4"), 1, kNdsNone);
        f.form.DeleteRow(2);
        QCOMPARE(f.form.vrtgrd1().RowCount(), 3);
        QCOMPARE(f.cell(2, ColName), QStringLiteral("c"));
        QCOMPARE(f.cell(2, ColNumber), QStringLiteral("3")); // not renumbered here
        f.form.Itogo();
        QCOMPARE(f.cell(1, ColNumber), QStringLiteral("1"));
        QCOMPARE(f.cell(2, ColNumber), QStringLiteral("2"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("5"));
        // Out of range: nothing.
        f.form.DeleteRow(0);
        f.form.DeleteRow(3);
        QCOMPARE(f.form.vrtgrd1().RowCount(), 3);
    }

    void menuDeleteRow()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        f.add(QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2"), 1, kNdsNone);
        f.form.vrtgrd1().setCurrentCell(1, 1);
        f.form.MenuItem2Click();
        QCOMPARE(f.form.vrtgrd1().RowCount(), 2);
        QCOMPARE(f.cell(1, ColName), QStringLiteral("b"));
        QCOMPARE(f.cell(1, ColNumber), QStringLiteral("1"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("2"));
    }

    void menuDeleteOnTitleRowDoesNothing()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        f.form.vrtgrd1().setCurrentCell(0, 1);
        f.form.setE_itogo(QStringLiteral("stale"));
        f.form.MenuItem2Click();
        QCOMPARE(f.form.vrtgrd1().RowCount(), 2);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("stale"));
    }

    void menuDeleteSwallowsErrors()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        f.add(QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("2"), 1, kNdsNone);
        ReceiptTable &t = f.form.vrtgrd1();
        const int r = t.appendRow();
        t.setCell(r, ColSum, QStringLiteral("bad"));
        t.setCurrentCell(1, 2);
        f.form.MenuItem2Click(); // Itogo raises; swallowed
        QCOMPARE(t.RowCount(), 3);
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    void clear()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNds10);
        f.form.setE_sum_avans(QStringLiteral("3"));
        f.form.setE_sum_beznal(QStringLiteral("3"));
        QSignalSpy changed(&f.form, &ReceiptForm::changed);
        f.form.btn_clear_checkClick();
        QCOMPARE(f.form.vrtgrd1().RowCount(), 1);
        QCOMPARE(f.form.vrtgrd1().cell(0, 9), QStringLiteral("Сумма с НДС"));
        const ReceiptForm &r = f.form;
        QCOMPARE((QStringList{r.e_itogo(), r.e_sumnds(), r.e_sum_plusnds(), r.e_sumclient(), r.e_sum_beznal(),
                              r.e_sum_avans()}),
                 QStringList(6, QStringLiteral("0")));
        QVERIFY(changed.count() > 0);
    }

    // ---- Coupling rules
    void couplingRules_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<int>("raschet");
        // Expected: cb_sposob index, cb_predmet index, e_sumclient, e_sum_avans, e_sum_beznal.
        QTest::addColumn<int>("sposob");
        QTest::addColumn<int>("predmet");
        QTest::addColumn<QStringList>("fields");
        // Start: sposob 1, predmet 4, fields "5", "6", "7".
        const QStringList untouched{"5", "6", "7"};
        QTest::newRow("raschet 6: A B")
            << "cb_type_raschetChange" << 6 << 3 << 1 << QStringList{"0", "0", "0"};
        QTest::newRow("raschet 5: A C")
            << "cb_type_raschetChange" << 5 << 3 << 1 << QStringList{"5", "0", "7"};
        QTest::newRow("raschet 7: A D") << "cb_type_raschetChange" << 7 << 3 << 10 << untouched;
        QTest::newRow("raschet 4: E F")
            << "cb_type_raschetChange" << 4 << 1 << 0 << QStringList{"5", "0", "7"};
        QTest::newRow("raschet 2: none") << "cb_type_raschetChange" << 2 << 1 << 4 << untouched;
        QTest::newRow("raschet 8 (empty entry): none") << "cb_type_raschetChange" << 8 << 1 << 4 << untouched;
        QTest::newRow("sposob, raschet 6: A B")
            << "cb_sposobChange" << 6 << 3 << 1 << QStringList{"0", "0", "0"};
        QTest::newRow("sposob, raschet 5: A only") << "cb_sposobChange" << 5 << 3 << 4 << untouched;
        QTest::newRow("sposob, raschet 7: A only") << "cb_sposobChange" << 7 << 3 << 4 << untouched;
        QTest::newRow("sposob, raschet 4: E only") << "cb_sposobChange" << 4 << 1 << 0 << untouched;
        QTest::newRow("predmet, raschet 6: B")
            << "cb_predmetChange" << 6 << 1 << 1 << QStringList{"0", "0", "0"};
        QTest::newRow("predmet, raschet 5: C")
            << "cb_predmetChange" << 5 << 1 << 1 << QStringList{"5", "0", "7"};
        QTest::newRow("predmet, raschet 7: D") << "cb_predmetChange" << 7 << 1 << 10 << untouched;
        QTest::newRow("predmet, raschet 4: none") << "cb_predmetChange" << 4 << 1 << 4 << untouched;
        QTest::newRow("avans, raschet 6: B")
            << "e_sum_avansChange" << 6 << 1 << 1 << QStringList{"0", "0", "0"};
        QTest::newRow("avans, raschet 5: C")
            << "e_sum_avansChange" << 5 << 1 << 1 << QStringList{"5", "0", "7"};
        QTest::newRow("avans, raschet 4: F")
            << "e_sum_avansChange" << 4 << 1 << 4 << QStringList{"5", "0", "7"};
        QTest::newRow("avans, raschet 7: none") << "e_sum_avansChange" << 7 << 1 << 4 << untouched;
    }
    void couplingRules()
    {
        QFETCH(QString, handler);
        QFETCH(int, raschet);
        QFETCH(int, sposob);
        QFETCH(int, predmet);
        QFETCH(QStringList, fields);
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        r.setListIndex(ListId::cb_type_raschet, raschet);
        r.setListIndex(ListId::cb_sposob, 1);
        r.setListIndex(ListId::cb_predmet, 4);
        r.setE_sumclient(QStringLiteral("5"));
        r.setE_sum_avans(QStringLiteral("6"));
        r.setE_sum_beznal(QStringLiteral("7"));
        QVERIFY(QMetaObject::invokeMethod(&r, [&] {
            if (handler == QLatin1String("cb_type_raschetChange"))
                r.cb_type_raschetChange();
            else if (handler == QLatin1String("cb_sposobChange"))
                r.cb_sposobChange();
            else if (handler == QLatin1String("cb_predmetChange"))
                r.cb_predmetChange();
            else
                r.e_sum_avansChange();
        }));
        QCOMPARE(r.cb_sposob().itemIndex(), sposob);
        QCOMPARE(r.cb_predmet().itemIndex(), predmet);
        QCOMPARE((QStringList{r.e_sumclient(), r.e_sum_avans(), r.e_sum_beznal()}), fields);
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    void creditTransferScenario()
    {
        // Choosing "6 - Передача в кредит" ...
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        r.setE_sumclient(QStringLiteral("5"));
        r.setE_sum_avans(QStringLiteral("6"));
        r.setE_sum_beznal(QStringLiteral("7"));
        r.setListIndex(ListId::cb_type_raschet, 6);
        r.cb_type_raschetChange();
        QCOMPARE(r.cb_sposob().text(), QStringLiteral("3 - Последующая оплата (кредит)"));
        QCOMPARE((QStringList{r.e_sumclient(), r.e_sum_avans(), r.e_sum_beznal()}), QStringList(3, "0"));
        QCOMPARE(r.cb_predmet().text(), QStringLiteral("1 - Товар"));
        // ... then another payment object is turned back at once.
        r.setListIndex(ListId::cb_predmet, 4);
        r.cb_predmetChange();
        QCOMPARE(r.cb_predmet().text(), QStringLiteral("1 - Товар"));
    }

    void fullPaymentScenario()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        QCOMPARE(r.cb_type_raschet().itemIndex(), 4);
        // Typing into the advance field leaves it at "0".
        r.setE_sum_avans(QStringLiteral("15"));
        r.e_sum_avansChange();
        QCOMPARE(r.e_sum_avans(), QStringLiteral("0"));
        // Changing the payment type sets the payment object to "0 - Без типа".
        r.setListIndex(ListId::cb_sposob, 1);
        r.cb_sposobChange();
        QCOMPARE(r.cb_predmet().text(), QStringLiteral("0 - Без типа"));
    }

    void selectingFromCodeRunsNoHandler()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        r.setListIndex(ListId::cb_type_raschet, 6);
        QCOMPARE(r.cb_sposob().itemIndex(), 0);
        r.setListIndex(ListId::cb_nds, 0);
        QVERIFY(f.dialogs.messages().isEmpty());
        r.setE_sum_avans(QStringLiteral("9")); // plain setter
        QCOMPARE(r.e_sum_avans(), QStringLiteral("9"));
    }

    void listSelectionRules()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        QVERIFY(!r.setListIndex(ListId::cb_nds, 14)); // beyond the last entry: unchanged
        QCOMPARE(r.cb_nds().itemIndex(), 4);
        QVERIFY(r.setListIndex(ListId::cb_nds, -1));
        QCOMPARE(r.cb_nds().itemIndex(), -1);
        QCOMPARE(r.cb_nds().text(), QString());
        r.setListText(ListId::cb_sposob, QStringLiteral("1 - Безналичными"));
        QCOMPARE(r.cb_sposob().itemIndex(), 1);
        r.setListText(ListId::cb_sposob, QStringLiteral("foreign"));
        QCOMPARE(r.cb_sposob().itemIndex(), -1);
        QCOMPARE(r.cb_sposob().text(), QStringLiteral("foreign"));
        r.setListText(ListId::cb_type_raschet, QString()); // the empty entry
        QCOMPARE(r.cb_type_raschet().itemIndex(), 8);
    }

    void ndsByDepartmentMessage()
    {
        Fixture f(QLatin1Char(','));
        f.form.setListIndex(ListId::cb_nds, 0);
        f.form.cb_ndsChange();
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("НДС по отделу не обрабатывается")});
        QCOMPARE(f.form.cb_nds().itemIndex(), 0); // the selection stays
        f.dialogs.clear();
        f.form.setListIndex(ListId::cb_nds, 1);
        f.form.cb_ndsChange();
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    void checkBoxHandlers()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        r.setChbx_nds(false);
        QVERIFY(r.cb_nds().enabled()); // plain setter: no handler
        r.chbx_ndsChange();
        QVERIFY(!r.cb_nds().enabled());
        r.setChbx_sno(true);
        r.chbx_snoChange();
        QVERIFY(r.cb_sno().enabled());
        r.setChbx_sno(false);
        r.chbx_snoChange();
        QVERIFY(!r.cb_sno().enabled());
        r.setChbx_mark(false);
        r.chbx_markChange();
        QVERIFY(!r.e_markEnabled());
        r.setChbx_mark(true);
        r.chbx_markChange();
        QVERIFY(r.e_markEnabled());
    }

    void loadChbxRunsHandlerOnChange()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        QVERIFY(r.loadChbx(QStringLiteral("chbx_nds"), false));
        QVERIFY(!r.chbx_nds());
        QVERIFY(!r.cb_nds().enabled());
        QVERIFY(r.loadChbx(QStringLiteral("chbx_sno"), true));
        QVERIFY(r.cb_sno().enabled());
        // Unchanged state: no handler (the enabled flag set by hand stays).
        QVERIFY(r.loadChbx(QStringLiteral("chbx_mark"), false));
        QVERIFY(r.e_markEnabled());
        QVERIFY(!r.loadChbx(QStringLiteral("chbx_auto"), true));
    }

    void sumclientEnter()
    {
        Fixture f(QLatin1Char(','));
        ReceiptForm &r = f.form;
        r.setE_sumclient(QStringLiteral("12,5"));
        r.e_sumclientKeyDown(Qt::Key_Return); // parses, nothing changes
        r.e_sumclientKeyDown(Qt::Key_Enter);
        r.setE_sumclient(QStringLiteral("abc"));
        r.e_sumclientKeyDown(Qt::Key_A); // other keys: nothing
        QVERIFY_THROWS_EXCEPTION(ConvertError, r.e_sumclientKeyDown(Qt::Key_Return));
        QCOMPARE(r.e_sumclient(), QStringLiteral("abc"));
        r.setE_sumclient(QStringLiteral("1"));
        r.setE_itogo(QStringLiteral(""));
        QVERIFY_THROWS_EXCEPTION(ConvertError, r.e_sumclientKeyDown(Qt::Key_Return));
    }

    // ---- Loaders: many adds, one recomputation
    void addWithoutRecomputeThenItogoMatchesPart()
    {
        Fixture perRow(QLatin1Char(','));
        Fixture once(QLatin1Char(','));
        QSignalSpy sizing(&once.form, &ReceiptForm::columnsSizingRequested);
        QSignalSpy changed(&once.form, &ReceiptForm::changed);
        const char *prices[] = {"10,55", "0,05", "0,125", "1,005", "3"};
        const int nds[] = {kNds10, kNds20, kNdsNone, kNds10_110, kNdsDept};
        {
            ReceiptForm::Batch batch(once.form);
            for (int i = 0; i < 5; ++i) {
                once.form.setE_tovar(QString::number(i));
                once.form.setE_quantity(QStringLiteral("3"));
                once.form.setE_price(QString::fromUtf8(prices[i]));
                once.form.setListIndex(ListId::cb_nds, nds[i]);
                once.form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
            }
            QCOMPARE(once.cell(1, ColSum), QString()); // not recomputed yet
            once.form.Itogo();
            once.form.requestColumnSizing();
            QCOMPARE(changed.count(), 0); // coalesced
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(sizing.count(), 1);
        for (int i = 0; i < 5; ++i)
            perRow.add(QString::number(i), QStringLiteral("3"), QString::fromUtf8(prices[i]), 1, nds[i]);
        QCOMPARE(once.form.vrtgrd1().rows(), perRow.form.vrtgrd1().rows());
        QCOMPARE(once.totals(), perRow.totals());
        QCOMPARE(once.form.e_sumclient(), perRow.form.e_sumclient());
    }

    void changedSignal()
    {
        Fixture f(QLatin1Char(','));
        QSignalSpy changed(&f.form, &ReceiptForm::changed);
        f.form.setE_tovar(QStringLiteral("x"));
        QCOMPARE(changed.count(), 1);
        f.form.setE_tovar(QStringLiteral("x")); // same value: no signal
        QCOMPARE(changed.count(), 1);
        f.form.setListIndex(ListId::cb_sno, 2);
        QCOMPARE(changed.count(), 2);
        f.form.setChbx_sno(true);
        QCOMPARE(changed.count(), 3);
    }

    void messageBoxMayChangeTable()
    {
        // While the price-or-quantity message is open the window runs events; a clear command then
        // must not break the recomputation.
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("1"), 1, kNdsNone);
        f.add(QStringLiteral("b"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        bool cleared = false;
        f.dialogs.onMessage = [&](const QString &) {
            if (!cleared) {
                cleared = true;
                f.form.btn_clear_checkClick();
            }
        };
        f.form.Itogo();
        QVERIFY(cleared);
        QCOMPARE(f.form.vrtgrd1().RowCount(), 1);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("0"));
    }

    // ---- Printability (for printing)
    void printability_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("delimitter");
        QTest::addColumn<bool>("chbxMark");
        QTest::addColumn<QStringList>("cells");  // name, quantity, price, predmet, mark
        QTest::addColumn<QList<int>>("columns"); // columns at fault, in order
        const QChar comma = QLatin1Char(','), dot = QLatin1Char('.');
        QTest::newRow("good") << comma << "," << false << QStringList{"a", "1", "2,5", "1 - Товар", ""}
                              << QList<int>{};
        QTest::newRow("good, dot system")
            << dot << "." << false << QStringList{"a", "1", "2,5", "1 - Товар", ""} << QList<int>{};
        QTest::newRow("blank name is not printed")
            << comma << "," << false << QStringList{"  ", "x", "y", "", ""} << QList<int>{};
        QTest::newRow("empty quantity")
            << comma << "," << false << QStringList{"a", "", "2", "1 - Товар", ""} << QList<int>{ColQuantity};
        QTest::newRow("bad price") << comma << "," << false << QStringList{"a", "1", "abc", "1 - Товар", ""}
                                   << QList<int>{ColPrice};
        QTest::newRow("payment object without blank")
            << comma << "," << false << QStringList{"a", "1", "1", "1-Товар", ""} << QList<int>{ColPredmet};
        QTest::newRow("payment object 10")
            << comma << "," << false << QStringList{"a", "1", "1", "10 - Платеж", ""} << QList<int>{};
        QTest::newRow("raw code with chbx_mark")
            << comma << "," << true << QStringList{"a", "1", "1", "1 - Товар", "0104601234567893"}
            << QList<int>{ColMark};
        QTest::newRow("byte list with chbx_mark")
            << comma << "," << true << QStringList{"a", "1", "1", "1 - Товар", "68,77,4"} << QList<int>{};
        QTest::newRow("blank mark with chbx_mark")
            << comma << "," << true << QStringList{"a", "1", "1", "1 - Товар", " "} << QList<int>{};
        QTest::newRow("raw code without chbx_mark")
            << comma << "," << false << QStringList{"a", "1", "1", "1 - Товар", "0104601234567893"}
            << QList<int>{};
        QTest::newRow("value above 255")
            << comma << "," << true << QStringList{"a", "1", "1", "1 - Товар", "68,300"}
            << QList<int>{ColMark};
        QTest::newRow("everything wrong") << comma << "," << true << QStringList{"a", "q", "p", "x", "z"}
                                          << QList<int>{ColQuantity, ColPrice, ColMark, ColPredmet};
    }
    void printability()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, delimitter);
        QFETCH(bool, chbxMark);
        QFETCH(QStringList, cells);
        QFETCH(QList<int>, columns);
        Fixture f(sep);
        f.form.setE_delimitter(delimitter);
        f.form.setChbx_mark(chbxMark);
        ReceiptTable &t = f.form.vrtgrd1();
        const int r = t.appendRow();
        const int cols[] = {ColName, ColQuantity, ColPrice, ColPredmet, ColMark};
        for (int i = 0; i < 5; ++i)
            t.setCell(r, cols[i], cells[i]);
        const auto before = t.rows();
        const QList<RowProblem> problems = f.form.printabilityProblems();
        QList<int> got;
        for (const RowProblem &p : problems) {
            QCOMPARE(p.row, r);
            QVERIFY(!p.message.isEmpty());
            got << p.column;
        }
        QCOMPARE(got, columns);
        QCOMPARE(f.form.allNamedRowsPrintable(), columns.isEmpty());
        QCOMPARE(t.rows(), before); // unchanged
    }

    void printabilityPaymentMethod()
    {
        Fixture f(QLatin1Char(','));
        f.add(QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        QVERIFY(f.form.allNamedRowsPrintable());
        f.form.setListIndex(ListId::cb_type_raschet, 8); // the empty entry
        const QList<RowProblem> problems = f.form.printabilityProblems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].column, -1);
        QCOMPARE(problems[0].message, QStringLiteral("\"\" is an invalid integer"));
    }

    void paymentObjectCodes_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("code"); // -1: none
        QTest::newRow("1 - Товар") << "1 - Товар" << 1;
        QTest::newRow("10 - Платеж") << "10 - Платеж" << 10;
        QTest::newRow("9 -  Предоставление РИД") << "9 -  Предоставление РИД" << 9;
        QTest::newRow("26 - Платеж казино") << "26 - Платеж казино" << 26;
        QTest::newRow("no blank") << "1-Товар" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "x - y" << -1;
        QTest::newRow("leading blank cuts early") << " 10 - Платеж" << 1;
    }
    void paymentObjectCodes()
    {
        QFETCH(QString, cell);
        QFETCH(int, code);
        const std::optional<int> got = paymentObjectCode(cell);
        QCOMPARE(got.value_or(-1), code);
    }
};

QTEST_GUILESS_MAIN(TestReceiptForm)
#include "tst_receiptform.moc"
