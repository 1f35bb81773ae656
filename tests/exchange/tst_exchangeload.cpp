#include "core/clock.h"
#include "core/error.h"
#include "core/protocols.h"
#include "exchange/exchangefile.h"
#include "sales/receiptsnapshot.h"
#include "receipt/receiptform.h"
#include "support/recordingdialogs.h"

#include <QStringDecoder>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::exchange;
using namespace zarvel::receipt;

namespace {

struct Fixture {
    explicit Fixture(QChar sep = QLatin1Char(',')) : protocols(clock), form(dialogs, protocols, sep) {}
    ManualClock clock;
    test::RecordingDialogs dialogs;
    Protocols protocols;
    ReceiptForm form;

    void load(const QByteArray &bytes, int rg1 = 0)
    {
        form.btn_clear_checkClick();
        applyExchangeLines(form, exchangeLines(bytes, rg1));
        form.Itogo(ReceiptForm::RowMessages::Once);
    }
    QString cell(int row, int col) const { return form.vrtgrd1().cell(row, col); }
    int rows() const { return form.vrtgrd1().dataRowCount(); }
};

const QByteArray kHeader = "1;\n0 - Наличными;;;\n1 - Общая\n1 - Чек прихода\n4 - Полный расчет\n100\n\n\n";

using Fields = QList<QString>; // "-" for a field the line does not set

Fields fieldsOf(const GoodsFields &f)
{
    Fields out;
    for (const std::optional<QString> &v : f)
        out.append(v ? *v : QStringLiteral("-"));
    return out;
}

} // namespace

class TestExchangeLoad : public QObject {
    Q_OBJECT

private slots:
    void operationNumberFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("number and sale") << "obmen_12_345.csv"
                                         << "12";
        QTest::newRow("sale only") << "obmen_123.csv"
                                   << "";
        QTest::newRow("seven") << "obmen_7_123.csv"
                               << "7";
        QTest::newRow("no dot") << "obmen_7_123"
                                << "";
        QTest::newRow("txt") << "obmen_x.txt"
                             << "";
        QTest::newRow("underscore after dot") << "obmen_1.csv_2"
                                              << "";
    }
    void operationNumberFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QCOMPARE(operationNumber(name), number);
    }

    void goodsLineSplitting_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Fields>("fields");
        const QString none = QStringLiteral("-");
        QTest::newRow("full line, empty marking")
            << "Хлеб;2;45,50;1 - Товар;6 - Не облагается;;"
            << Fields{"Хлеб", "2", "45,50", "1 - Товар", "6 - Не облагается", ""};
        QTest::newRow("three fields, price after the last separator")
            << "Молоко;1;80" << Fields{"Молоко", "1", "80", none, none, none};
        QTest::newRow("empty quantity takes the remainder")
            << "Хлеб;;45,50;" << Fields{"Хлеб", "45,50;", "45,50", "", none, none};
        QTest::newRow("empty VAT after the last separator")
            << "Хлеб;2;45,50;1 - Товар;" << Fields{"Хлеб", "2", "45,50", "1 - Товар", "", none};
        QTest::newRow("five fields, marking untouched")
            << "Хлеб;2;45,50;1 - Товар;6 - Не облагается"
            << Fields{"Хлеб", "2", "45,50", "1 - Товар", "6 - Не облагается", none};
        QTest::newRow("padding after an empty marking is not a marking")
            << "Хлеб;2;45,50;1 - Товар;6 - Не облагается;;;"
            << Fields{"Хлеб", "2", "45,50", "1 - Товар", "6 - Не облагается", ""};
        QTest::newRow("fields after the sixth ignored")
            << "Хлеб;2;45,50;1 - Товар;6 - Не облагается;010460;x;y"
            << Fields{"Хлеб", "2", "45,50", "1 - Товар", "6 - Не облагается", "010460"};
        QTest::newRow("blanks trimmed")
            << "  Хлеб ; 2 ;45,50 " << Fields{"Хлеб", "2", "45,50", none, none, none};
        QTest::newRow("no separator sets nothing") << "Хлеб" << Fields{none, none, none, none, none, none};
        QTest::newRow("name and quantity after the last separator are not applied")
            << "Хлеб;2" << Fields{"Хлеб", none, none, none, none, none};
    }
    void goodsLineSplitting()
    {
        QFETCH(QString, line);
        QFETCH(Fields, fields);
        QCOMPARE(fieldsOf(splitGoodsLine(line)), fields);
    }

    void lineEndsAndEncodings()
    {
        QCOMPARE(exchangeLines("a\r\nb\nc\rd", 0), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(exchangeLines("a\r\n\r\nb\r\n", 0), (QStringList{"a", "", "b"}));
        QCOMPARE(exchangeLines("\xEF\xBB\xBF"
                               "1\n",
                               0),
                 QStringList{"1"});
        QCOMPARE(exchangeLines("", 0), QStringList{});
        // Windows-1251 "Хлеб"; as UTF-8 it would not read.
        QCOMPARE(exchangeLines("\xD5\xEB\xE5\xE1", 1), QStringList{QStringLiteral("Хлеб")});
        // Every byte decodes as the ICU table does (where this system has it).
        QStringDecoder icu("windows-1251");
        if (icu.isValid()) {
            QByteArray all;
            for (int b = 0x20; b < 256; ++b) {
                if (b != 0x98) // unassigned
                    all.append(char(b));
            }
            QCOMPARE(exchangeLines(all, 1).join(QString()), QString(icu.decode(all)));
        }
    }

    void headerAndGoods()
    {
        Fixture f;
        const QString snoBefore = f.form.cb_sno().text();
        f.load(kHeader + "Хлеб;2;45,50;1 - Товар;6 - Не облагается;\nМолоко;1;80\n");
        QCOMPARE(f.form.se_otdel(), 1);
        QCOMPARE(f.form.cb_sposob().text(), QStringLiteral("0 - Наличными"));
        QCOMPARE(f.form.cb_sposob().itemIndex(), 0);
        QCOMPARE(f.form.cb_type_check().text(), QStringLiteral("1 - Чек прихода"));
        QCOMPARE(f.form.cb_type_raschet().text(), QStringLiteral("4 - Полный расчет"));
        // chbx_sno is unticked: line 3 is read and not applied.
        QCOMPARE(f.form.cb_sno().text(), snoBefore);
        // The recomputation puts the total into the cash field (payment type cash).
        QCOMPARE(f.form.e_sumclient(), QStringLiteral("171"));
        QCOMPARE(f.form.e_sum_beznal(), QStringLiteral("0"));
        QCOMPARE(f.form.e_sum_avans(), QStringLiteral("0"));
        QCOMPARE(f.rows(), 2);
        QCOMPARE(f.cell(2, ColName), QStringLiteral("Молоко"));
        QCOMPARE(f.cell(2, ColPredmet), QStringLiteral("1 - Товар"));
        QCOMPARE(f.cell(2, ColNds), QStringLiteral("6 - Не облагается"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("171"));
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    void taxSystemOnlyWhenTicked()
    {
        Fixture f;
        f.form.setChbx_sno(true);
        f.load(kHeader);
        QCOMPARE(f.form.cb_sno().text(), QStringLiteral("1 - Общая"));
        QCOMPARE(f.form.cb_type_check().text(), QStringLiteral("1 - Чек прихода"));
    }

    // A list text of the file that is no entry of its list is never guessed at: the load names
    // the line and the text, and nothing of the file is applied. Blank texts are no entry either,
    // yet load as before.
    void listTextsMatchingNoEntryAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("sno");
        QTest::addColumn<QString>("message"); // empty: loads
        const QByteArray goods = "Хлеб;1;45,50;1 - Товар;6 - Не облагается;\n";
        QTest::newRow("payment type") << QByteArray("1\n0-Наличными\n\n1 - Чек прихода\n") << false
                                      << "Строка 2: способ оплаты «0-Наличными» не из списка";
        QTest::newRow("tax system applied")
            << QByteArray("1\n0 - Наличными\nОбщая\n1 - Чек прихода\n") << true
            << "Строка 3: система налогообложения «Общая» не из списка";
        QTest::newRow("tax system not applied")
            << QByteArray("1\n0 - Наличными\nОбщая\n1 - Чек прихода\n") << false << "";
        QTest::newRow("receipt type") << QByteArray("1\n0 - Наличными\n\n1-Чек прихода\n") << false
                                      << "Строка 4: тип чека «1-Чек прихода» не из списка";
        QTest::newRow("payment method")
            << QByteArray("1\n0 - Наличными\n\n1 - Чек прихода\nПолный расчет\n") << false
            << "Строка 5: способ расчета «Полный расчет» не из списка";
        QTest::newRow("VAT rate") << kHeader + goods + "Молоко;1;80;1 - Товар;20%;\n" << false
                                  << "Строка 10: ставка НДС «20%» не из списка";
        QTest::newRow("payment object") << kHeader + "Хлеб;1;45,50;Товар;6 - Не облагается;\n" << false
                                        << "Строка 9: предмет расчета «Товар» не из списка";
        QTest::newRow("after a blank line")
            << kHeader + goods + "\n" + "Хлеб;1;45,50;1 - Товар;10%\n" << false
            << "Строка 11: ставка НДС «10%» не из списка";
        QTest::newRow("every one named")
            << QByteArray("1\nнал\n\n1 - Чек прихода\n\n\n\n\nХлеб;1;1;Товар;20%\n") << false
            << "Строка 2: способ оплаты «нал» не из списка\nСтрока 9: предмет расчета «Товар» не из списка\n"
               "Строка 9: ставка НДС «20%» не из списка";
        QTest::newRow("blank texts") << QByteArray("1\n\n\n\n\n\n\n\nХлеб;1;45,50;;;\n") << true << "";
        QTest::newRow("marked quantity neither kg nor a part")
            << kHeader + "Сыр;1;800;1 - Товар;6 - Не облагается;010460123456789321AbC;грамм\n" << false
            << "Строка 9: количество маркированного товара «грамм» не «кг» и не доля упаковки вида «1/2»";
        QTest::newRow("a part that is no part")
            << kHeader + "Сыр;1;800;1 - Товар;6 - Не облагается;010460123456789321AbC;2/2\n" << false
            << "Строка 9: количество маркированного товара «2/2» не «кг» и не доля упаковки вида «1/2»";
        QTest::newRow("marked quantity without a code")
            << kHeader + "Сыр;1;800;1 - Товар;6 - Не облагается;;кг\n" << false
            << "Строка 9: количество «кг» указано для товара без кода маркировки";
    }
    void listTextsMatchingNoEntryAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, sno);
        QFETCH(QString, message);
        Fixture f;
        f.form.loadChbx(QStringLiteral("chbx_sno"), sno);
        if (message.isEmpty()) {
            f.load(file);
            return;
        }
        const int before = f.form.cb_sposob().itemIndex();
        try {
            f.load(file);
            QFAIL("the file was loaded");
        } catch (const ExchangeContentError &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(f.rows(), 0);
        QCOMPARE(f.form.cb_sposob().itemIndex(), before);
    }

    void markingCarriesOverAFiveFieldLine()
    {
        Fixture f;
        f.load(kHeader +
               "Сапоги;1;1000;1 - Товар;6 - Не облагается;ABC\nТуфли;1;500;1 - Товар;6 - Не облагается\n");
        QCOMPARE(f.rows(), 2);
        QVERIFY(!f.cell(1, ColMark).isEmpty());
        QCOMPARE(f.cell(2, ColMark), f.cell(1, ColMark));
    }

    // The seventh field says how a marked good's quantity is counted; it is said for its own line
    // only, and the stored receipt keeps it.
    void markMeasuresOfGoodsLines()
    {
        Fixture f;
        f.load(kHeader + "Сыр;0,750;800;1 - Товар;6 - Не облагается;010460123456789321AbC;кг\n"
                         "Творожок;0,5;60;1 - Товар;6 - Не облагается;010460123456789321XyZ; 1/2 \n"
                         "Молоко;1;80;1 - Товар;6 - Не облагается;010460123456789321Mlk\n");
        QCOMPARE(f.rows(), 3);
        QCOMPARE(f.form.vrtgrd1().markMeasure(1), QStringLiteral("kg"));
        QCOMPARE(f.form.vrtgrd1().markMeasure(2), QStringLiteral("1/2"));
        QCOMPARE(f.form.vrtgrd1().markMeasure(3), QString());
        Fixture again;
        bool ok = false;
        sales::restoreReceipt(again.form, sales::captureReceipt(f.form, false), &ok);
        QVERIFY(ok);
        QCOMPARE(again.form.vrtgrd1().markMeasure(1), QStringLiteral("kg"));
        QCOMPARE(again.form.vrtgrd1().markMeasure(2), QStringLiteral("1/2"));
        QCOMPARE(again.form.vrtgrd1().markMeasure(3), QString());
    }

    // A number of the file that is none refuses the whole file before anything is applied, one
    // message per number: nobody is at the screen in automatic mode to answer a message box.
    void numbersThatAreNoneAreRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty quantity takes the rest of the line")
            << kHeader + "Хлеб;;45,50;\n" << "Строка 9: количество «45,50;» не число";
        QTest::newRow("every bad number named")
            << kHeader + "a;x;1;1 - Товар;6 - Не облагается\nb;2;y\nc;1,5 шт;1\nd;1;2\n"
            << "Строка 9: количество «x» не число\nСтрока 10: цена «y» не число\n"
               "Строка 11: количество «1,5 шт» не число";
        QTest::newRow("thousands separator") << kHeader + "Хлеб;1;1.234,50\n"
                                             << "Строка 9: цена «1.234,50» не число";
        QTest::newRow("blank inside") << kHeader + "Хлеб;1;45 50\n" << "Строка 9: цена «45 50» не число";
        QTest::newRow("an exponent is no number here") << kHeader + "Хлеб;1E3;1\n"
                                                       << "Строка 9: количество «1E3» не число";
        QTest::newRow("cash") << QByteArray("1\n0 - Наличными\n\n1 - Чек прихода\n\n1O0\n")
                              << "Строка 6: сумма наличными «1O0» не число";
        QTest::newRow("card and advance")
            << QByteArray("1\n1 - Безналичными\n\n1 - Чек прихода\n\n\n5,5,5\nx\n")
            << "Строка 7: сумма безналичными «5,5,5» не число\nСтрока 8: аванс «x» не число";
    }
    void numbersThatAreNoneAreRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        Fixture f;
        try {
            f.load(file);
            QFAIL("the file was loaded");
        } catch (const ExchangeContentError &e) {
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(f.rows(), 0);
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    // Either "," or "." is the decimal separator of the file, whatever the system's: the receipt
    // shows the numbers in the system's separator and sums them alike.
    void eitherSeparatorOnEitherSystem_data()
    {
        QTest::addColumn<QChar>("system");
        QTest::addColumn<QByteArray>("goods");
        for (const QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
            const char name = char(sep.unicode());
            QTest::addRow("comma file [%c]", name) << sep << QByteArray("Хлеб;2;45,50\nМолоко;1,5;80\n");
            QTest::addRow("dot file [%c]", name) << sep << QByteArray("Хлеб;2;45.50\nМолоко;1.5;80\n");
            QTest::addRow("mixed [%c]", name) << sep << QByteArray("Хлеб;2;45.50\nМолоко;1,5;80\n");
        }
    }
    void eitherSeparatorOnEitherSystem()
    {
        QFETCH(QChar, system);
        QFETCH(QByteArray, goods);
        Fixture f(system);
        f.load("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\n" + goods);
        const auto sys = [&](const char *text) { return QString::fromLatin1(text).replace(QLatin1Char(','), system); };
        QCOMPARE(f.cell(1, ColPrice), sys("45,50"));
        QCOMPARE(f.cell(2, ColQuantity), sys("1,5"));
        QCOMPARE(f.cell(1, ColSum), QStringLiteral("91"));
        QCOMPARE(f.form.e_itogo(), QStringLiteral("211"));
        QVERIFY(f.dialogs.messages().isEmpty());
    }

    void blankGoodsLinesAreSkipped()
    {
        Fixture f;
        f.load(kHeader + "Хлеб;2;10;1 - Товар;6 - Не облагается;\n\n   \nМолоко;1;80\n\n");
        QCOMPARE(f.rows(), 2);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("100"));
    }

    // A correction's file has three more header lines: the correction's type, the day of the
    // settlement it corrects and the order's number; its goods start at line 12.
    void correctionReceipt_data()
    {
        QTest::addColumn<QByteArray>("basis");
        QTest::addColumn<int>("type"); // -1: refused
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("message");
        QTest::newRow("of its own accord") << QByteArray("0 - Самостоятельно\n15.01.2026\n\n") << 0
                                           << "2026-01-15" << "" << "";
        QTest::newRow("by order, numbers and ISO day") << QByteArray("1\n2025-12-31\nАБ-17;\n") << 1
                                                       << "2025-12-31" << "АБ-17" << "";
        QTest::newRow("by order without its number")
            << QByteArray("1 - По предписанию\n15.01.2026\n\n") << -1 << "" << ""
            << "Строка 11: для коррекции по предписанию нужен номер предписания";
        QTest::newRow("type not in the list")
            << QByteArray("2 - Иначе\n15.01.2026\n\n") << -1 << "" << ""
            << "Строка 9: тип коррекции «2 - Иначе» не из списка (0 - Самостоятельно, 1 - По предписанию)";
        QTest::newRow("no such day") << QByteArray("0\n31.02.2026\n\n") << -1 << "" << ""
                                     << "Строка 10: дата исправляемого расчета «31.02.2026» не дата (ДД.ММ.ГГГГ)";
        QTest::newRow("goods where the basis should be")
            << QByteArray("Хлеб;1;5;1 - Товар;6 - Не облагается\n") << -1 << "" << ""
            << "Строка 9: тип коррекции «Хлеб151 - Товар6 - Не облагается» не из списка (0 - Самостоятельно, 1 - "
               "По предписанию)\nСтрока 10: дата исправляемого расчета «Хлеб151 - Товар6 - Не облагается» не "
               "дата (ДД.ММ.ГГГГ)";
    }
    void correctionReceipt()
    {
        QFETCH(QByteArray, basis);
        QFETCH(int, type);
        QFETCH(QString, day);
        QFETCH(QString, order);
        QFETCH(QString, message);
        Fixture f;
        const QByteArray file = "1\n0 - Наличными\n\n7 - Чек коррекции прихода;\n4 - Полный расчет\n5\n6\n7\n" +
                                basis + "Хлеб;1;5;1 - Товар;6 - Не облагается\n";
        if (type < 0) {
            try {
                f.load(file);
                QFAIL("the file was loaded");
            } catch (const ExchangeContentError &e) {
                QCOMPARE(e.message(), message);
            }
            QVERIFY(!f.form.correction());
            return;
        }
        f.load(file);
        QVERIFY(f.dialogs.messages().isEmpty());
        QCOMPARE(f.form.cb_type_check().text(), QStringLiteral("7 - Чек коррекции прихода"));
        QVERIFY(f.form.correction());
        QCOMPARE(f.form.correction()->type, type);
        QCOMPARE(f.form.correction()->date, QDate::fromString(day, Qt::ISODate));
        QCOMPARE(f.form.correction()->orderNumber, order);
        QCOMPARE(f.form.e_sum_avans(), QStringLiteral("7")); // the advance applies to corrections too
        QCOMPARE(f.rows(), 1);
        QCOMPARE(f.cell(1, ColName), QStringLiteral("Хлеб"));
        // Kept with the sale, and gone with the next clear.
        Fixture again;
        bool ok = false;
        sales::restoreReceipt(again.form, sales::captureReceipt(f.form, false), &ok);
        QVERIFY(ok);
        QCOMPARE(again.form.correction(), f.form.correction());
        f.form.btn_clear_checkClick();
        QVERIFY(!f.form.correction());
    }

    void departmentThatIsNoNumberAppliesNothing()
    {
        Fixture f;
        f.form.setSe_otdel(3);
        f.form.setE_sumclient(QStringLiteral("0"));
        try {
            applyExchangeLines(f.form, exchangeLines(kHeader.mid(2).prepend("x1"), 0));
            QFAIL("no error");
        } catch (const ConvertError &e) {
            QCOMPARE(e.message(), QStringLiteral("\"x1\" is not a valid integer value"));
        }
        QCOMPARE(f.form.se_otdel(), 3);
        QCOMPARE(f.form.e_sumclient(), QStringLiteral("0"));
        QCOMPARE(f.rows(), 0);
    }

    void headerOnlyAndShortFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("header only") << kHeader;
        QTest::newRow("two lines") << QByteArray("2\n1 - Безналичными\n");
        QTest::newRow("empty") << QByteArray();
    }
    void headerOnlyAndShortFiles()
    {
        QFETCH(QByteArray, bytes);
        Fixture f;
        f.load(bytes);
        QCOMPARE(f.rows(), 0);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("0"));
        QCOMPARE(f.form.e_sumclient(), QStringLiteral("0"));
        QCOMPARE(f.form.e_sum_avans(), QStringLiteral("0"));
    }

    void cp1251Names()
    {
        Fixture f;
        const QByteArray bytes = "1\n0 - \xCD\xE0\xEB\xE8\xF7\xED\xFB\xEC\xE8\n\n"
                                 "1 - \xD7\xE5\xEA \xEF\xF0\xE8\xF5\xEE\xE4\xE0\n\n\n\n\n"
                                 "\xD5\xEB\xE5\xE1;1;10\n";
        f.load(bytes, 1);
        QCOMPARE(f.form.cb_sposob().text(), QStringLiteral("0 - Наличными"));
        QCOMPARE(f.form.cb_type_check().text(), QStringLiteral("1 - Чек прихода"));
        QCOMPARE(f.cell(1, ColName), QStringLiteral("Хлеб"));
    }

    void archiveNamesAndCopy()
    {
        const QDateTime t(QDate(2021, 3, 15), QTime(14, 5, 9, 123));
        QCOMPARE(archiveName(t, QStringLiteral("obmen_7_123.csv")),
                 QStringLiteral("21_15_03_14_05_123_obmen_7_123.csv.txt"));
        QCOMPARE(failedArchiveName(QStringLiteral("21_15_03_14_05_123_obmen_7_123.csv.txt")),
                 QStringLiteral("21_15_03_14_05_123_obmen_7_123.csv_ОШИБКА.txt"));
        QCOMPARE(archiveCopyName(t), QStringLiteral("obmen_archive_21_15_03_14_05_123.csv"));

        Fixture f;
        f.load(kHeader + "Хлеб;2;45,50;1 - Товар;6 - Не облагается;\n");
        f.form.vrtgrd1().appendRow(); // a row without a name is not written
        QCOMPARE(QString::fromUtf8(archiveCopy(f.form)),
                 QStringLiteral(
                     "1\r\n0 - Наличными\r\n%1\r\n1 - Чек прихода\r\n4 - Полный расчет\r\n91\r\n0\r\n91\r\n"
                     "Хлеб;2;45,50;1 - Товар;6 - Не облагается;;\r\n")
                     .arg(f.form.cb_sno().text()));
    }

    // The receipt kept in the journal comes back as it was, also texts that begin with U+FEFF (a
    // byte-order mark inside an exchange file lands at the start of a line), and snapshots written
    // with the mark as raw bytes still read.
    void snapshotKeepsALeadingByteOrderMark()
    {
        Fixture f;
        f.load("\n0 - Наличными\n\n\n\n\n\n\n\xEF\xBB\xBFХлеб;1;10\n");
        const QString mark(QChar(0xFEFF));
        QCOMPARE(f.cell(1, ColName), mark + QStringLiteral("Хлеб"));
        const QByteArray kept = sales::captureReceipt(f.form, false);

        Fixture again;
        bool ok = false;
        sales::restoreReceipt(again.form, kept, &ok);
        QVERIFY(ok);
        QCOMPARE(sales::captureReceipt(again.form, false), kept);
        QCOMPARE(archiveCopy(again.form), archiveCopy(f.form));

        Fixture old;
        sales::restoreReceipt(old.form, QByteArray(kept).replace("\\ufeff", "\xEF\xBB\xBF"), &ok);
        QVERIFY(ok);
        QCOMPARE(old.cell(1, ColName), QStringLiteral("Хлеб"));
    }
};

QTEST_GUILESS_MAIN(TestExchangeLoad)
#include "tst_exchangeload.moc"
