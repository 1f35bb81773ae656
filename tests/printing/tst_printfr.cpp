#include "printing/utf8cut.h"
#include "printingfixture.h"
#include "receipt/marking.h"

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using fiscal::DocumentKind;
using fiscal::EmulatedDocument;
using receipt::ListId;

namespace {

const int kNds10 = 1;     // "2 - 10%"
const int kNds10_110 = 2; // "4 - 10/110"
const int kNdsNone = 4;   // "6 - Не облагается"
const int kNds20 = 5;     // "7 - 20%(18%)"
const int kNds20_120 = 6; // "8 - 20/120(18/118)"
const int kNds0 = 3;      // "5 - 0%"
const int kNdsDept = 0;   // "0 - По отделу"
const QString kNoErrors = QStringLiteral("Ошибок нет");
const QString kSent = QStringLiteral("Чек отправлен для печати в ККМ ");

EmulatedDocument lastReceipt(const PrintingFixture &f)
{
    const QList<EmulatedDocument> docs = f.documents(DocumentKind::Receipt);
    return docs.isEmpty() ? EmulatedDocument() : docs.constLast();
}

} // namespace

namespace {
// The intent of a receipt expected under `number`, its type and total not compared.
PrintIntent intentOf(qint64 number)
{
    PrintIntent intent;
    intent.expectedNumber = number;
    return intent;
}
} // namespace

class TestPrintFR : public QObject {
    Q_OBJECT

private slots:
    // One position paid in cash: the session protocol line by line, the driver calls in order,
    // the journal, the tape and the final message.
    void oneCashReceipt()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"), 1, kNdsNone);
        QCOMPARE(f.form.e_sumclient(), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);

        const QStringList expectedLines = {
            QStringLiteral("Чек.Регистрируем кассира"),
            QStringLiteral("Чек.Вводим тип СНО"),
            QStringLiteral("Чек.Вводим тип чека"),
            QStringLiteral("Чек.Ввели тип чека "),
            QStringLiteral("Чек.Открываем чек для операции 10000000"),
            QStringLiteral("Чек.Вводим имя товара - FPTR.LIBFPTR_PARAM_COMMODITY_NAME клипса"),
            QStringLiteral("Чек.Вводим кол-во товара - FPTR.LIBFPTR_PARAM_QUANTITY 1"),
            QStringLiteral("Чек.Вводим цену товара - FPTR.LIBFPTR_PARAM_PRICE 1"),
            QStringLiteral("Чек.Вводим сумму позиции - FPTR.LIBFPTR_PARAM_POSITION_SUM 1"),
            QStringLiteral("Чек.Вводим НДС"),
            QStringLiteral("6 - Не облагается"),
            QStringLiteral("Чек.Вводим предмет операции - 1"),
            QStringLiteral("Чек.Вводим тип расчета - 4"),
            QStringLiteral("Чек.Вводим номер отдела - 1"),
            QStringLiteral("Чек.Регистрируем товар в чек,если  ошибка то ее номер - 0"),
            QStringLiteral("Подбиваем в кассе - 1"),
            QStringLiteral("Чек.Вводим способ оплаты"),
            QStringLiteral("Чек.Cпособ оплаты- наличными -FPTR.LIBFPTR_PT_CASH "), // Latin "C"
            QStringLiteral("Вводим сводную сумму  оплаты   "),
            QStringLiteral("6 - Не облагается"),
            QStringLiteral("Чек.Закрываем чек"),
            QStringLiteral("Чек.Закрываем документ чека"),
            QStringLiteral("Чек.Закрыли документ чека"),
            QStringLiteral("Счетчик ККМ- 2"), // 1 is the opening of the shift
        };
        for (int i = 0; i < qMax(expectedLines.size(), f.printLines.size()); ++i)
            QCOMPARE(f.printLines.value(i, QStringLiteral("<none>")),
                     expectedLines.value(i, QStringLiteral("<none>")));
        QCOMPARE(f.printLines.at(17).at(4), QLatin1Char('C'));

        const QStringList expectedCalls = {
            // the number the receipt will get: the shift's state and the last fiscal document
            QStringLiteral("setParam(LIBFPTR_PARAM_DATA_TYPE, LIBFPTR_DT_STATUS)"),
            QStringLiteral("queryData"),
            QStringLiteral("getParamInt(LIBFPTR_PARAM_RECEIPT_TYPE)"),
            QStringLiteral("getParamInt(LIBFPTR_PARAM_SHIFT_STATE)"),
            QStringLiteral("getParamBool(LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT)"),
            QStringLiteral("getParamBool(LIBFPTR_PARAM_COVER_OPENED)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_FN_DATA_TYPE, LIBFPTR_FNDT_LAST_DOCUMENT)"),
            QStringLiteral("fnQueryData"),
            QStringLiteral("getParamInt(LIBFPTR_PARAM_DOCUMENT_NUMBER)"),
            QStringLiteral("getParamString(LIBFPTR_PARAM_FISCAL_SIGN)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_RECEIPT_TYPE, LIBFPTR_RT_SELL)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false)"),
            QStringLiteral("openReceipt"),
            QStringLiteral("setParam(LIBFPTR_PARAM_COMMODITY_NAME, \"клипса\")"),
            QStringLiteral("setParam(LIBFPTR_PARAM_QUANTITY, 1)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_PRICE, 1)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_POSITION_SUM, 1)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_TAX_TYPE, LIBFPTR_TAX_NO)"),
            QStringLiteral("setParam(1212, 1)"),
            QStringLiteral("setParam(1214, 4)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_DEPARTMENT, 1)"),
            QStringLiteral("registration"),
            QStringLiteral("setParam(LIBFPTR_PARAM_SUM, 1)"),
            QStringLiteral("receiptTotal"),
            QStringLiteral("setParam(LIBFPTR_PARAM_PAYMENT_TYPE, LIBFPTR_PT_CASH)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_PAYMENT_SUM, 1)"),
            QStringLiteral("payment"),
            QStringLiteral("setParam(LIBFPTR_PARAM_TAX_TYPE, LIBFPTR_TAX_NO)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_TAX_SUM, 0)"),
            QStringLiteral("receiptTax"),
            QStringLiteral("closeReceipt"),
            QStringLiteral("checkDocumentClosed"),
            QStringLiteral("getParamBool(LIBFPTR_PARAM_DOCUMENT_CLOSED)"),
            QStringLiteral("getParamBool(LIBFPTR_PARAM_DOCUMENT_PRINTED)"),
            QStringLiteral("setParam(LIBFPTR_PARAM_FN_DATA_TYPE, LIBFPTR_FNDT_LAST_DOCUMENT)"),
            QStringLiteral("fnQueryData"),
            QStringLiteral("getParamString(LIBFPTR_PARAM_FISCAL_SIGN)"),
            QStringLiteral("getParamInt(LIBFPTR_PARAM_DOCUMENT_NUMBER)"),
        };
        QCOMPARE(f.printCalls, expectedCalls);
        QCOMPARE(f.dialogs.messages(), QStringList{kSent});

        const EmulatedDocument doc = lastReceipt(f);
        QVERIFY(doc.closed && doc.printed && !doc.cancelled);
        QCOMPARE(doc.number, 2);
        QCOMPARE(f.result.documentNumber, 2);
        QCOMPARE(f.result.expectedNumber, 2);
        QCOMPARE(f.result.fiscalSign, doc.fiscalSign);
        QCOMPARE(doc.receiptType, Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(doc.positions.size(), 1);
        QCOMPARE(doc.positions[0].name, QStringLiteral("клипса"));
        QCOMPARE(doc.positions[0].quantity, amount("1"));
        QCOMPARE(doc.positions[0].price, amount("1"));
        QCOMPARE(doc.positions[0].taxType, Libfptr::LIBFPTR_TAX_NO);
        QCOMPARE(doc.positions[0].paymentObject, 1);
        QCOMPARE(doc.positions[0].paymentMethod, 4);
        QCOMPARE(doc.positions[0].department, 1);
        QCOMPARE(doc.total, amount("1"));
        QCOMPARE(doc.payments.size(), 1);
        QCOMPARE(doc.payments[0].type, Libfptr::LIBFPTR_PT_CASH);
        QCOMPARE(doc.payments[0].sum, amount("1"));
        QVERIFY(doc.receiptTax);
        QCOMPARE(doc.receiptTax->type, Libfptr::LIBFPTR_TAX_NO);
        QCOMPARE(doc.receiptTax->sum, amount("0"));
        QVERIFY(!doc.tag1055);
        QVERIFY(!doc.electronically);
        QVERIFY(f.tape().contains(QStringLiteral("клипса")));
        QVERIFY(f.tape().contains(QStringLiteral("КАССОВЫЙ ЧЕК")));
        QVERIFY(!f.state().openDocument);

        // The table keeps the printed receipt; automatic mode shows no final message.
        QCOMPARE(f.form.vrtgrd1().RowCount(), 2);
        f.autoMode = true;
        QCOMPARE(f.print(), PrintStatus::Printed);
        QVERIFY(f.dialogs.messages().isEmpty());
        QCOMPARE(f.printLines.constLast(), QStringLiteral("Счетчик ККМ- 3"));
    }

    // One payment: advance + card + cash, of the payment type chosen by entry number.
    void payment_data()
    {
        QTest::addColumn<int>("sposob");
        QTest::addColumn<QStringList>("fields"); // advance, card, cash
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("line");
        QTest::newRow("card 500+300+200")
            << 1 << QStringList{"200", "300", "500"} << "LIBFPTR_PT_ELECTRONICALLY"
            << "1000"
            << "Чек.Тип кассовой операции- безналично -FPTR.LIBFPTR_PT_ELECTRONICALLY ";
        QTest::newRow("entry 8") << 8 << QStringList{"0", "0", "1000"} << "LIBFPTR_PT_9"
                                 << "1000"
                                 << "Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_9  ";
        QTest::newRow("entry 9") << 9 << QStringList{"0", "0", "1000"} << "LIBFPTR_PT_10"
                                 << "1000"
                                 << "Чек.Тип кассовой операции- форма оплаты -LIBFPTR_PT_10  ";
        QTest::newRow("prepaid, decimals")
            << 2 << QStringList{"999,5", " 0,25 ", "0,25"} << "LIBFPTR_PT_PREPAID"
            << "1000"
            << "Чек.Тип кассовой операции-аванс -LIBFPTR_PT_PREPAID ";
    }
    void payment()
    {
        QFETCH(int, sposob);
        QFETCH(QStringList, fields);
        QFETCH(QString, type);
        QFETCH(QString, sum);
        QFETCH(QString, line);
        PrintingFixture f;
        f.form.setListIndex(ListId::cb_sposob, sposob);
        f.add(QStringLiteral("чайник"), QStringLiteral("1"), QStringLiteral("1000"));
        f.form.setE_sum_avans(fields[0]);
        f.form.setE_sum_beznal(fields[1]);
        f.form.setE_sumclient(fields[2]);
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_PAYMENT")),
                 (QStringList{QStringLiteral("setParam(LIBFPTR_PARAM_PAYMENT_TYPE, %1)").arg(type),
                              QStringLiteral("setParam(LIBFPTR_PARAM_PAYMENT_SUM, %1)").arg(sum)}));
        QCOMPARE(f.callsStartingWith(QStringLiteral("payment")).size(), 1);
        QVERIFY(f.printLines.contains(line));
        const EmulatedDocument doc = lastReceipt(f);
        QVERIFY(doc.closed);
        QCOMPARE(doc.payments.size(), 1);
        QCOMPARE(fiscal::constantName(doc.payments[0].type), type);
        QCOMPARE(doc.payments[0].sum.toString(), sum);
    }

    // The register refuses a position, the total, the payment or the receipt VAT: the print stops
    // there, the receipt is cancelled and the cashier learns which row or step and why.
    void refusedByTheRegister_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("position of a negative price")
            << "negative" << "(строка 2, товар «скидка»): Неверное значение параметра LIBFPTR_PARAM_PRICE: "
                             "отрицательная цена.";
        QTest::newRow("negative payment")
            << "payment" << "(оплата «-5»): Неверное значение параметра LIBFPTR_PARAM_PAYMENT_SUM: "
                            "отрицательная сумма.";
    }
    void refusedByTheRegister()
    {
        QFETCH(QString, what);
        QFETCH(QString, refusal);
        PrintingFixture f;
        if (what == QLatin1String("negative")) {
            f.add(QStringLiteral("чай"), QStringLiteral("1"), QStringLiteral("100"));
            const int row = f.add(QStringLiteral("скидка"), QStringLiteral("1"), QStringLiteral("1"));
            f.form.vrtgrd1().setCell(row, receipt::ColPrice, QStringLiteral("-5"));
            f.form.Itogo();
        } else if (what == QLatin1String("payment")) {
            f.add(QStringLiteral("чай"), QStringLiteral("1"), QStringLiteral("100"));
            f.form.setE_sumclient(QStringLiteral("-5"));
        }
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        const QString text = QStringLiteral("Чек не напечатан: ККМ отказала ") + refusal + QStringLiteral(" Чек отменен.");
        QCOMPARE(f.result.reason, text);
        QCOMPARE(f.result.expectedNumber, 2);
        QCOMPARE(f.dialogs.messages().constLast(), text);
        QCOMPARE(f.printLines.constLast(), text);
        QVERIFY(f.protocols.e_log().startsWith(text));
        QVERIFY(!f.printCalls.contains(QStringLiteral("closeReceipt")));
        QVERIFY(!f.dialogs.messages().contains(kSent));
        QVERIFY(lastReceipt(f).cancelled);
        QVERIFY(!f.state().openDocument);
    }

    // The receipt total is the sum of the positions' sums, each sent as the table shows it (VAT
    // the table adds on top is no part of what the customer pays): the register takes it.
    void totalIsThePositionsSum()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("3"), QStringLiteral("10,55"), 1, kNds10);
        f.add(QStringLiteral("сыр"), QStringLiteral("1,5"), QStringLiteral("12345,67"), 1, kNdsNone);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("18550,16"));
        QCOMPARE(f.form.e_sum_plusnds(), QStringLiteral("18553,325"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_POSITION_SUM")),
                 (QStringList{QStringLiteral("setParam(LIBFPTR_PARAM_POSITION_SUM, 31.65)"),
                              QStringLiteral("setParam(LIBFPTR_PARAM_POSITION_SUM, 18518.51)")}));
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_SUM")),
                 QStringList{QStringLiteral("setParam(LIBFPTR_PARAM_SUM, 18550.16)")});
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.positions[1].sum, amount("18518.51"));
        QCOMPARE(doc.total, amount("18550.16"));
        QCOMPARE(doc.change, amount("0"));
        QVERIFY(f.printLines.contains(QStringLiteral("Подбиваем в кассе - 18550,16")));
    }

    // The receipt VAT is sent once per rate, the rates in the order of their first row, each the
    // VAT of its rows in kopecks; rows without a rate send none.
    void receiptVatPerRate()
    {
        PrintingFixture f;
        f.add(QStringLiteral("чай"), QStringLiteral("1"), QStringLiteral("33,33"), 1, kNds20_120);
        f.add(QStringLiteral("спички"), QStringLiteral("1"), QStringLiteral("10"), 1, kNds0);
        f.add(QStringLiteral("кофе"), QStringLiteral("1"), QStringLiteral("10"), 1, kNds20);
        f.add(QStringLiteral("права"), QStringLiteral("1"), QStringLiteral("0"), 1, kNdsDept);
        QCOMPARE(f.form.e_sumnds(), QStringLiteral("8,666"));
        f.form.setE_sumclient(QStringLiteral("200"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.positions[0].taxType, Libfptr::LIBFPTR_TAX_VAT18);
        QCOMPARE(doc.receiptTaxes.size(), 2);
        QCOMPARE(doc.receiptTaxes[0].type, Libfptr::LIBFPTR_TAX_VAT18);
        QCOMPARE(doc.receiptTaxes[0].sum, amount("8.67")); // 6,666 + 2
        QCOMPARE(doc.receiptTaxes[1].type, Libfptr::LIBFPTR_TAX_VAT0);
        QCOMPARE(doc.receiptTaxes[1].sum, amount("0"));
        QCOMPARE(doc.change, amount("146.67"));
        QCOMPARE(f.callsStartingWith(QStringLiteral("receiptTax")).size(), 2);
    }

    // Two named rows and a blank one: two positions; VAT and payment-object mappings.
    void positions()
    {
        PrintingFixture f;
        f.form.setListIndex(ListId::cb_type_raschet, 4);
        f.add(QStringLiteral("  услуга  "), QStringLiteral("2"), QStringLiteral("5"), 10, kNds10_110);
        f.add(QStringLiteral("   "), QString(), QStringLiteral("1")); // no quantity: not in the total
        f.add(QStringLiteral("права"), QStringLiteral("1"), QStringLiteral("0"), 9, kNdsDept);
        f.form.setE_sumclient(QStringLiteral("100"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(
            f.printLines.count(QStringLiteral("Чек.Регистрируем товар в чек,если  ошибка то ее номер - 0")),
            2);
        QVERIFY(f.printLines.contains(
            QStringLiteral("Чек.Вводим имя товара - FPTR.LIBFPTR_PARAM_COMMODITY_NAME услуга")));
        QVERIFY(f.printLines.contains(QStringLiteral("Чек.Вводим предмет операции - 10")));
        QVERIFY(f.printLines.contains(QStringLiteral("Чек.Вводим предмет операции - 9")));
        // The position's rate, then the receipt VAT of that rate; the row by department has none.
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_TAX_TYPE")),
                 QStringList(2, QStringLiteral("setParam(LIBFPTR_PARAM_TAX_TYPE, LIBFPTR_TAX_VAT10)")));
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(1214")),
                 (QStringList{QStringLiteral("setParam(1214, 4)"), QStringLiteral("setParam(1214, 4)")}));
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.positions.size(), 2);
        QCOMPARE(doc.positions[0].name, QStringLiteral("услуга"));
        QCOMPARE(doc.positions[0].taxType, Libfptr::LIBFPTR_TAX_VAT10);
        QCOMPARE(doc.positions[0].paymentObject, 10);
        QVERIFY(!doc.positions[1].taxType);
        QCOMPARE(doc.positions[1].paymentObject, 9);
    }

    // Tax system only with chbx_sno and a known text; electronic receipt with the address as is.
    void header_data()
    {
        QTest::addColumn<bool>("sno");
        QTest::addColumn<QString>("snoText");
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("tag1055");
        QTest::newRow("sno unchecked") << false << "1 - Общая" << false << ""
                                       << "";
        QTest::newRow("sno default text") << true << "0 - По умолчанию" << false << ""
                                          << "";
        QTest::newRow("sno simplified") << true << "2 - Упрощенная доход" << false << ""
                                        << "LIBFPTR_TT_USN_INCOME";
        QTest::newRow("patent, e-mail empty")
            << true << "32 - Патентная система налогообложения" << true << ""
            << "LIBFPTR_TT_PATENT";
        QTest::newRow("e-mail") << false << "" << true << "buyer@example.ru"
                                << "";
    }
    void header()
    {
        QFETCH(bool, sno);
        QFETCH(QString, snoText);
        QFETCH(bool, email);
        QFETCH(QString, mail);
        QFETCH(QString, tag1055);
        PrintingFixture f;
        f.form.setChbx_sno(sno);
        f.form.setListText(ListId::cb_sno, snoText);
        f.email = email;
        f.mail = mail;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(1055")).size(), tag1055.isEmpty() ? 0 : 1);
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.tag1055 ? fiscal::constantName(*doc.tag1055) : QString(), tag1055);
        QCOMPARE(doc.electronically, email);
        QCOMPARE(doc.tag1008.has_value(), email);
        if (email)
            QCOMPARE(*doc.tag1008, mail);
    }

    // Ordinary types open a receipt; correction types are not opened and nothing else is sent.
    void receiptTypes_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("constant");
        QTest::addColumn<bool>("opened");
        QTest::newRow("1 sell") << 0 << "LIBFPTR_RT_SELL" << true;
        QTest::newRow("2 sell return") << 1 << "LIBFPTR_RT_SELL_RETURN" << true;
        QTest::newRow("4 buy") << 2 << "LIBFPTR_RT_BUY" << true;
        QTest::newRow("5 buy return") << 3 << "LIBFPTR_RT_BUY_RETURN" << true;
        QTest::newRow("7 sell correction") << 4 << "LIBFPTR_RT_SELL_CORRECTION" << false;
        QTest::newRow("8 sell return correction") << 5 << "LIBFPTR_RT_SELL_RETURN_CORRECTION" << false;
        QTest::newRow("9 buy correction") << 6 << "LIBFPTR_RT_BUY_CORRECTION" << false;
        QTest::newRow("10 buy return correction") << 7 << "LIBFPTR_RT_BUY_RETURN_CORRECTION" << false;
    }
    void receiptTypes()
    {
        QFETCH(int, entry);
        QFETCH(QString, constant);
        QFETCH(bool, opened);
        PrintingFixture f;
        f.form.setListIndex(ListId::cb_type_check, entry);
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        const PrintStatus outcome = f.print();
        if (opened) {
            QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_RECEIPT_TYPE")),
                     QStringList{QStringLiteral("setParam(LIBFPTR_PARAM_RECEIPT_TYPE, %1)").arg(constant)});
            QCOMPARE(outcome, PrintStatus::Printed);
            QCOMPARE(fiscal::constantName(lastReceipt(f).receiptType), constant);
            QCOMPARE(f.dialogs.messages(), QStringList{kSent});
        } else {
            QCOMPARE(outcome, PrintStatus::NotPrinted);
            QVERIFY2(f.printCalls.isEmpty(), qPrintable(f.printCalls.join(QLatin1Char(','))));
            QVERIFY(f.printLines.isEmpty());
            // Only "7 - Чек коррекции прихода" has a message of its own.
            QCOMPARE(f.dialogs.messages(),
                     entry == 4 ? QStringList{QStringLiteral("Чек коррекции печатается через тест-драйвер ")}
                                : QStringList());
            QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
        }
    }

    // Names are cut to 128 bytes of UTF-8, never inside a character.
    void nameCut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");
        const QString cyr70 = QString(70, QChar(u'ж'));
        QTest::newRow("70 Cyrillic letters") << cyr70 << QString(64, QChar(u'ж'));
        QTest::newRow("200 Latin letters")
            << QString(200, QLatin1Char('a')) << QString(128, QLatin1Char('a'));
        QTest::newRow("odd byte before Cyrillic")
            << QLatin1Char('a') + cyr70 << QLatin1Char('a') + QString(63, QChar(u'ж'));
        QTest::newRow("four-byte character at the edge")
            << QString(126, QLatin1Char('b')) + QStringLiteral("😀x") << QString(126, QLatin1Char('b'));
        QTest::newRow("exactly 128 bytes") << QString(64, QChar(u'ж')) << QString(64, QChar(u'ж'));
    }
    void nameCut()
    {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        QCOMPARE(cutUtf8(name), sent);
        PrintingFixture f;
        f.add(name, QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(lastReceipt(f).positions[0].name, sent);
        QVERIFY(f.printLines.contains(
            QStringLiteral("Чек.Вводим имя товара - FPTR.LIBFPTR_PARAM_COMMODITY_NAME ") + name));
    }

    // Mode A: the cell is the tag 1162 byte list.
    void markingModeA()
    {
        PrintingFixture f;
        f.setFfd(fiscal::LIBFPTR_FFD_1_0_5); // tag 1162: a register working by FFD 1.05
        f.form.setChbx_mark(true);
        const int row = f.add(QStringLiteral("шуба"), QStringLiteral("1"), QStringLiteral("1"));
        f.form.vrtgrd1().setCell(row, receipt::ColMark, QStringLiteral(" 2,1,4,6 "));
        QCOMPARE(f.print(), PrintStatus::Printed);
        const qsizetype at = f.printLines.indexOf(QStringLiteral("Размер массива символов (DEC формат) = 4"));
        QVERIFY(at > 0);
        QCOMPARE(
            f.printLines.mid(at, 7),
            (QStringList{QStringLiteral("Размер массива символов (DEC формат) = 4"),
                         QStringLiteral("Последний  сивол (DEC формат) = 6"),
                         QStringLiteral("Создали вариант массив идем заполнять"),
                         QStringLiteral("Заполнили объявляем тип маркировки -LIBFPTR_MCT_OTHER"),
                         QStringLiteral("Объявили тип маркировки -LIBFPTR_MCT_OTHER, вносим массив в 1162"),
                         QStringLiteral("Внесли  массив в 1162"),
                         QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 2,1,4,6")}));
        QVERIFY(f.printLines.at(at - 1).startsWith(QStringLiteral("6 - ")));
        QCOMPARE(f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_MARKING_CODE_TYPE")).size(), 1);
        QVERIFY(!f.printCalls.contains(QStringLiteral("parseMarkingCode")));
        QCOMPARE(lastReceipt(f).positions[0].tag1162, QByteArray("\x02\x01\x04\x06", 4));
    }

    // Mode B: the code text goes to the driver's parser (at most 32 bytes); its tag is sent.
    void markingModeB_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("bytesSent");
        QTest::addColumn<QByteArray>("tag");
        const QString code = receipt::MakeShkod(QStringLiteral("010460123456789021ABC123") + QChar(29) +
                                                QStringLiteral("91EE0692dGVz"));
        QTest::newRow("GS1 code") << code << int(code.toUtf8().size())
                                  << QByteArray("\x44\x4d\x04\x2f\x4e\xf3\xb2\xd2"
                                                "ABC123",
                                                14);
        QTest::newRow("31 bytes") << QStringLiteral("0104601234567890211234567890123") << 31
                                  << QByteArray("\x44\x4d\x04\x2f\x4e\xf3\xb2\xd2"
                                                "1234567890123",
                                                21);
        QTest::newRow("40 bytes") << QStringLiteral("01046012345678902112345678901234567890ab") << 32
                                  << QByteArray("\x44\x4d\x04\x2f\x4e\xf3\xb2\xd2"
                                                "12345678901234",
                                                22);
    }
    void markingModeB()
    {
        QFETCH(QString, cell);
        QFETCH(int, bytesSent);
        QFETCH(QByteArray, tag);
        PrintingFixture f;
        f.setFfd(fiscal::LIBFPTR_FFD_1_0_5); // tag 1162: a register working by FFD 1.05
        const int row = f.add(QStringLiteral("шуба"), QStringLiteral("1"), QStringLiteral("1"));
        f.form.vrtgrd1().setCell(row, receipt::ColMark, cell);
        QCOMPARE(f.print(), PrintStatus::Printed);
        const QStringList sent =
            f.callsStartingWith(QStringLiteral("setParam(LIBFPTR_PARAM_MARKING_CODE, bytes:"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].count(QLatin1Char(' ')), bytesSent); // "setParam(X, bytes:aa bb ...)"
        // Converted before the receipt is opened; the tag goes into the position.
        const qsizetype parse = f.printCalls.indexOf(QStringLiteral("parseMarkingCode"));
        const qsizetype open = f.printCalls.indexOf(QStringLiteral("openReceipt"));
        QVERIFY(parse >= 0 && parse < open);
        QCOMPARE(f.printCalls.mid(parse, 3),
                 (QStringList{QStringLiteral("parseMarkingCode"), QStringLiteral("errorDescription"),
                              QStringLiteral("getParamByteArray(1162)")}));
        const QString setTag =
            QStringLiteral("setParam(1162, bytes:") + QString::fromLatin1(tag.toHex(' ')) + QLatin1Char(')');
        const qsizetype at = f.printCalls.indexOf(setTag);
        QVERIFY(at > open);
        QCOMPARE(f.printCalls.at(at - 1),
                 QStringLiteral("setParam(LIBFPTR_PARAM_MARKING_CODE_TYPE, LIBFPTR_MCT_OTHER)"));
        QVERIFY(f.printLines.contains(QStringLiteral("Чек.Вводим маркировку.Содержимое тега 1162 ") +
                                      receipt::ByteToString(tag)));
        QCOMPARE(lastReceipt(f).positions[0].tag1162, tag);
    }

    // Debug mode: a message after each step with the driver's description, then the fiscal data.
    void debugMessages()
    {
        PrintingFixture f;
        f.otladka = true;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        const EmulatedDocument doc = lastReceipt(f);
        const QStringList expected = {
            QStringLiteral("Чек.Ввели тип чека ") + kNoErrors,
            QStringLiteral("Открыли чек для операции ") + kNoErrors,
            QStringLiteral("Ввели имя товара - ") + kNoErrors,
            QStringLiteral("Ввели кол-во товара - ") + kNoErrors,
            QStringLiteral("Ввели цену товара - ") + kNoErrors,
            QStringLiteral("Ввели НДС товара - ") + kNoErrors,
            QStringLiteral("Ввели предмет операции - ") + kNoErrors,
            QStringLiteral("Вводим тип расчета -") + kNoErrors,
            QStringLiteral("Чек.Ввели номер отдела - ") + kNoErrors,
            QStringLiteral("Регистрировали товар в чек ") + kNoErrors,
            QStringLiteral("Подбили в кассе - fptr.receiptTotal - код ошибки - ") + kNoErrors,
            QStringLiteral("Cпособ оплаты- наличными - ") + kNoErrors,
            QStringLiteral("Ввели НДС чека - ") + kNoErrors,
            QStringLiteral("Ввели сумму НДС чека - ") + kNoErrors,
            kNoErrors,
            QStringLiteral("Fiscal Sign = ") + doc.fiscalSign,
            QStringLiteral("Fiscal Document Number = 2"),
            kNoErrors,
            kSent,
        };
        QCOMPARE(f.dialogs.messages(), expected);
        QVERIFY(!doc.fiscalSign.isEmpty());
    }

    // A blank advance field: the message, no payment; the register then does not close the unpaid
    // receipt, and it is cancelled and reported.
    void emptyAdvanceField()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.form.setE_sum_avans(QStringLiteral(" "));
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QVERIFY(!f.printCalls.contains(QStringLiteral("payment")));
        QVERIFY(f.printCalls.contains(QStringLiteral("cancelReceipt")));
        QCOMPARE(f.dialogs.messages(),
                 (QStringList{QStringLiteral("Ошибка во вносимой сумме"),
                              QStringLiteral("Чек не закрыт ККМ (Чек оплачен не полностью) и отменен.")}));
        const EmulatedDocument doc = lastReceipt(f);
        QVERIFY(doc.cancelled);
        QVERIFY(!f.state().openDocument);
    }

    // The register does not close the receipt: cancelled, the cashier is told (outside automatic
    // mode), the protocols get it, no counter line and no final message.
    void notClosedCancelled_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("manual") << false;
        QTest::newRow("automatic") << true;
    }
    void notClosedCancelled()
    {
        QFETCH(bool, automatic);
        PrintingFixture f;
        f.autoMode = automatic;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.setFaults("fail-close\n");
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        const QString text = QStringLiteral(
            "Чек не закрыт ККМ (Ошибка закрытия чека: фискальный накопитель не ответил) и отменен.");
        QCOMPARE(f.dialogs.messages(), automatic ? QStringList() : QStringList{text});
        QCOMPARE(f.printLines.constLast(), text);
        QVERIFY(f.protocols.e_log().startsWith(text));
        QVERIFY(!f.printLines.contains(QStringLiteral("Чек.Закрыли документ чека")));
        QVERIFY(lastReceipt(f).cancelled);
        QVERIFY(!f.state().openDocument);
    }

    // Paper out before the receipt: the register opens none. Paper out in the middle: the receipt
    // closes unprinted (it is made), and continuePrint runs until the paper is back; with nobody
    // watching it gives up after three boxes, and the next receipt is refused until the print is
    // continued.
    void paperOut_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("automatic");
        QTest::newRow("before the receipt") << true << false;
        QTest::newRow("mid-receipt, cashier loads paper") << false << false;
        QTest::newRow("mid-receipt, automatic") << false << true;
    }
    void paperOut()
    {
        QFETCH(bool, before);
        QFETCH(bool, automatic);
        PrintingFixture f;
        f.autoMode = automatic;
        f.otladka = !before; // its box after the registration is where the paper runs out
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        if (before)
            f.setFaults("paper-out\n");
        int boxes = 0;
        f.dialogs.onMessage = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("Регистрировали товар в чек ")))
                f.setFaults("paper-out\n");
            if (!automatic && text.startsWith(QStringLiteral("Не удалось напечатать")) && ++boxes == 2)
                f.clearFaults(); // the cashier loads paper after the second box
        };
        const PrintStatus status = f.print();
        const QString box =
            QStringLiteral("Не удалось напечатать документ (Ошибка \"Нет бумаги\"). Устраните "
                           "неполадку и повторите.");
        if (before) {
            QCOMPARE(status, PrintStatus::NotPrinted);
            QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Чек не открыт ККМ (Нет бумаги).")});
            QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
            return;
        }
        QCOMPARE(status, PrintStatus::Printed);
        QCOMPARE(f.result.documentNumber, 2);
        // With nobody at the screen no box waits: the tries end and the document is continued
        // before the next one.
        QCOMPARE(f.dialogs.messages().count(box), automatic ? 0 : 2);
        QCOMPARE(lastReceipt(f).printed, !automatic);
        QCOMPARE(f.tape().contains(QStringLiteral("клипса")), !automatic);
        if (automatic) {
            f.otladka = false;
            QCOMPARE(f.print(), PrintStatus::NotPrinted);
            QVERIFY(f.result.reason.startsWith(QStringLiteral("Чек не открыт ККМ (Нет бумаги")));
            QCOMPARE(f.documents(DocumentKind::Receipt).size(), 1);
        }
    }

    // The shift passes 24 hours while the receipt is composed: the register refuses to close it,
    // and it is cancelled.
    void shiftExpiresAtClose()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed); // opens the shift at 9:00
        f.clock.advanceMs(24LL * 3600 * 1000 - 1000);
        f.otladka = true;
        f.dialogs.onMessage = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("Ввели сумму НДС чека")))
                f.clock.advanceMs(2000);
        };
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        const QString text = QStringLiteral("Чек не закрыт ККМ (Смена превысила 24 часа) и отменен.");
        QCOMPARE(f.result.reason, text);
        QCOMPARE(f.dialogs.messages().constLast(), text);
        QVERIFY(lastReceipt(f).cancelled);
        QVERIFY(!f.state().openDocument);
    }

    // A receipt that would not print whole is refused before anything reaches the register.
    void refusedBeforeTheRegister_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("quantity") << "quantity"
                                  << "abc"
                                  << "строка 1, столбец «Кол-во», значение «abc»: не число";
        QTest::newRow("empty price") << "price"
                                     << ""
                                     << "строка 1, столбец «Цена», значение «»: не число";
        QTest::newRow("payment object") << "predmet"
                                        << "Товар"
                                        << "строка 1, столбец «Предмет расч.», значение «Товар»";
        QTest::newRow("payment method empty entry") << "method"
                                                    << ""
                                                    << "поле «Способ расчета», значение «»";
        QTest::newRow("mode A value over 255") << "markA"
                                               << "1,300"
                                               << "строка 1, столбец «Маркировка», значение «1,300»";
        QTest::newRow("mode A raw code") << "markA"
                                         << "0104601234567890"
                                         << "строка 1, столбец «Маркировка», значение «0104601234567890»";
        QTest::newRow("mode A 33 values") << "markA" << QString("1,").repeated(32) + "1"
                                          << "столбец «Маркировка»";
        QTest::newRow("receipt total") << "total"
                                       << "1x"
                                       << "поле «итого», значение «1x»: не число";
        QTest::newRow("receipt total not the positions' sum")
            << "total"
            << "5"
            << "поле «итого», значение «5»: не сумма печатаемых позиций (2; строки без наименования не "
               "печатаются): пересчитайте чек";
        QTest::newRow("a row's sum edited") << "sum"
                                            << "7"
                                            << "строка 1, столбец «Сумма», значение «7»: не цена × количество "
                                               "(1): пересчитайте чек";
        QTest::newRow("a row's quantity edited after the recomputation")
            << "quantity without recomputation"
            << "3"
            << "строка 1, столбец «Сумма», значение «1»: не цена × количество (3): пересчитайте чек";
        QTest::newRow("no rows, edited total") << "norows"
                                               << "5"
                                               << "в чеке нет ни одной строки с наименованием";
        QTest::newRow("receipt type matches no entry") << "type"
                                                       << "1-Чек прихода"
                                                       << "поле «Тип чека», значение «1-Чек прихода»";
        QTest::newRow("only a blank name") << "blankname"
                                           << ""
                                           << "в чеке нет ни одной строки с наименованием";
    }
    void refusedBeforeTheRegister()
    {
        QFETCH(QString, what);
        QFETCH(QString, value);
        QFETCH(QString, fragment);
        PrintingFixture f;
        // A good row first, so that a fault in the second row would have left a half receipt.
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        const int row = f.add(QStringLiteral("шуба"), QStringLiteral("1"), QStringLiteral("1"));
        fragment.replace(QStringLiteral("строка 1"), QStringLiteral("строка 2"));
        auto &grid = f.form.vrtgrd1();
        if (what == QLatin1String("quantity"))
            grid.setCell(row, receipt::ColQuantity, value);
        else if (what == QLatin1String("price"))
            grid.setCell(row, receipt::ColPrice, value);
        else if (what == QLatin1String("predmet"))
            grid.setCell(row, receipt::ColPredmet, value);
        else if (what == QLatin1String("method"))
            f.form.setListIndex(ListId::cb_type_raschet, 8);
        else if (what == QLatin1String("markA"))
            f.form.setChbx_mark(true), grid.setCell(row, receipt::ColMark, value);
        else if (what == QLatin1String("total"))
            f.form.setE_itogo(value);
        else if (what == QLatin1String("sum"))
            grid.setCell(row, receipt::ColSum, value);
        else if (what == QLatin1String("quantity without recomputation"))
            grid.setCell(row, receipt::ColQuantity, value);
        else if (what == QLatin1String("norows"))
            f.form.btn_clear_checkClick(), f.form.setE_itogo(value), f.form.setE_sum_plusnds(value);
        else if (what == QLatin1String("type"))
            f.form.setListText(ListId::cb_type_check, value);
        else if (what == QLatin1String("blankname"))
            grid.setRowCount(2), grid.setCell(1, receipt::ColName, QStringLiteral("  "));

        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QVERIFY2(f.printCalls.isEmpty(), qPrintable(f.printCalls.join(QLatin1Char(','))));
        QVERIFY(f.printLines.isEmpty());
        const QStringList messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith(QStringLiteral("Чек не отправлен в ККМ, исправьте чек:\n")),
                 qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(fragment), qPrintable(messages[0]));
        QVERIFY(f.logLines().constLast().startsWith(QStringLiteral("Чек не отправлен в ККМ: ")));
        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
        QVERIFY(!f.state().openDocument);
    }

    // The driver fails on the way. Before closeReceipt an open receipt is cancelled (not printed);
    // from closeReceipt on the register's last document decides; a register that cannot be asked
    // leaves the outcome unknown, and settling it later tells the truth.
    void driverFailure_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("leftOpen");
        QTest::addColumn<int>("settled"); // settlePrint once the faults are gone
        QTest::newRow("registration fails, cancelled")
            << QByteArray("fail-at registration\n") << int(PrintStatus::NotPrinted) << "Чек отменен." << false
            << int(PrintStatus::NotPrinted);
        // Nothing fiscal is made before closeReceipt: the receipt left open is cancelled before
        // the next document.
        QTest::newRow("register stops answering before closing")
            << QByteArray("fail-at registration\nfail-at cancelReceipt\n") << int(PrintStatus::NotPrinted)
            << "открытый чек будет отменен перед следующим документом." << true << int(PrintStatus::NotPrinted);
        QTest::newRow("open fails")
            << QByteArray("fail-at openReceipt\n") << int(PrintStatus::NotPrinted) << "Открытого чека в ККМ нет."
            << false << int(PrintStatus::NotPrinted);
        QTest::newRow("last document unknown: nothing sent")
            << QByteArray("fail-at fnQueryData\n") << int(PrintStatus::NotPrinted)
            << "при вызове fnQueryData)." << false << int(PrintStatus::NotPrinted);
        QTest::newRow("closeReceipt fails inside the driver")
            << QByteArray("fail-at closeReceipt\n") << int(PrintStatus::NotPrinted)
            << "Документ №2 не сделан: последний документ ККМ №1, открытый чек отменен." << false
            << int(PrintStatus::NotPrinted);
        QTest::newRow("closing check fails after the receipt was closed")
            << QByteArray("fail-at checkDocumentClosed\n") << int(PrintStatus::Printed) << kSent << false
            << int(PrintStatus::Printed);
    }
    void driverFailure()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, status);
        QFETCH(QString, tail);
        QFETCH(bool, leftOpen);
        QFETCH(int, settled);
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.setFaults(faults);
        QCOMPARE(int(f.print()), status);
        const QStringList messages = f.dialogs.messages();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].endsWith(tail), qPrintable(messages[0]));
        if (status != int(PrintStatus::Printed)) {
            QCOMPARE(f.printLines.constLast(), messages[0]);
            QVERIFY(f.protocols.e_log().startsWith(messages[0]));
            QCOMPARE(f.result.reason, messages[0]);
        } else {
            QCOMPARE(f.result.documentNumber, 2);
            QCOMPARE(f.result.fiscalSign, lastReceipt(f).fiscalSign);
            QVERIFY(f.protocols.e_log().contains(QStringLiteral("Чек напечатан: документ №2.")));
        }
        QCOMPARE(f.state().openDocument.has_value(), leftOpen);

        f.clearFaults();
        QVERIFY(f.session.driverinitial());
        const PrintResult later = settlePrint(*f.session.driver(), intentOf(2));
        QCOMPARE(int(later.status), settled);
        QVERIFY(!f.state().openDocument);
        f.session.disconnect_kkm();
    }

    // The cable is pulled at a driver call. In automatic mode nobody closes the boxes of the
    // closing check: after a few attempts the outcome is unknown, with the number the receipt
    // gets; once the link is back, settlePrint tells whether the register made it. In manual mode
    // the cashier stays in the loop until the link is back.
    void linkLost_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("settled");
        QTest::addColumn<QString>("reason");
        const QString unknown = QStringLiteral("Неизвестно, напечатан ли чек (документ №2): ККМ не ответила на "
                                               "проверку закрытия чека (Нет связи).");
        QTest::newRow("lost after closeReceipt: settled as printed")
            << QByteArray("no-link-at checkDocumentClosed\n") << true << int(PrintStatus::Unknown)
            << int(PrintStatus::Printed) << unknown;
        QTest::newRow("lost at closeReceipt: settled as not printed")
            << QByteArray("no-link-at closeReceipt\n") << true << int(PrintStatus::Unknown)
            << int(PrintStatus::NotPrinted) << unknown;
        QTest::newRow("lost before closing: not printed, cancelled later")
            << QByteArray("no-link-at receiptTotal\n") << true << int(PrintStatus::NotPrinted)
            << int(PrintStatus::NotPrinted)
            << "Чек не напечатан: ККМ отказала (итог чека «1»): Нет связи. Отменить чек не удалось (Нет связи)";
        QTest::newRow("manual: the loop waits for the link")
            << QByteArray("no-link-at checkDocumentClosed\n") << false << int(PrintStatus::Printed)
            << int(PrintStatus::Printed) << "";
    }
    void linkLost()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, automatic);
        QFETCH(int, status);
        QFETCH(int, settled);
        QFETCH(QString, reason);
        PrintingFixture f;
        f.autoMode = automatic;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        f.setFaults(faults);
        int boxes = 0;
        f.dialogs.onMessage = [&](const QString &text) {
            // The cashier plugs the cable back after the third box of the closing check.
            if (!automatic && text == QStringLiteral("Нет связи") && ++boxes == 3)
                f.clearFaults();
        };
        QCOMPARE(int(f.print()), status);
        QCOMPARE(f.result.expectedNumber, 2);
        if (status != int(PrintStatus::Printed)) {
            // Nobody is at the screen: no box waits, the protocols tell.
            QVERIFY2(f.result.reason.startsWith(reason), qPrintable(f.result.reason));
            QVERIFY(f.dialogs.messages().isEmpty());
            QVERIFY(f.protocols.e_log().startsWith(f.result.reason));
        } else {
            QCOMPARE(boxes, 3);
            QCOMPARE(f.dialogs.messages(), (QStringList{QStringLiteral("Нет связи"), QStringLiteral("Нет связи"),
                                                        QStringLiteral("Нет связи"), kSent}));
            QCOMPARE(f.result.documentNumber, 2);
        }

        f.clearFaults();
        QVERIFY(f.session.driverinitial());
        const PrintResult later = settlePrint(*f.session.driver(), intentOf(f.result.expectedNumber));
        f.session.disconnect_kkm();
        QCOMPARE(int(later.status), settled);
        QVERIFY(!f.state().openDocument);
        const EmulatedDocument doc = lastReceipt(f);
        if (settled == int(PrintStatus::Printed)) {
            QCOMPARE(later.documentNumber, 2);
            QCOMPARE(later.fiscalSign, doc.fiscalSign);
            QVERIFY(doc.closed && !doc.cancelled);
        } else {
            QVERIFY(doc.cancelled);
            QCOMPARE(f.state().lastDocumentNumber, 1); // only the shift opening
        }
    }

    // Settling reads the document with the expected number back, whatever came after it; a
    // register that does not answer leaves it unknown.
    void settleWithoutAnswer()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(f.print(), PrintStatus::Printed);
        QVERIFY(f.session.driverinitial());
        QCOMPARE(lastFiscalDocumentNumber(*f.session.driver()), 3);
        QCOMPARE(settlePrint(*f.session.driver(), intentOf(2)).status, PrintStatus::Printed);
        QCOMPARE(settlePrint(*f.session.driver(), intentOf(3)).status, PrintStatus::Printed);
        QCOMPARE(settlePrint(*f.session.driver(), intentOf(4)).status, PrintStatus::NotPrinted);
        // The shift opening under number 1 is no receipt of the sale.
        QCOMPARE(settlePrint(*f.session.driver(), intentOf(1)).status, PrintStatus::NotPrinted);
        f.session.disconnect_kkm();
        f.setFaults("no-link-after 5\n");
        QVERIFY(f.session.driverinitial());
        QCOMPARE(lastFiscalDocumentNumber(*f.session.driver()), -1);
        const PrintResult r = settlePrint(*f.session.driver(), intentOf(4));
        QCOMPARE(r.status, PrintStatus::Unknown);
        QCOMPARE(r.expectedNumber, 4);
        f.session.disconnect_kkm();
    }

    // A marking code the register cannot convert stops the receipt before it is opened.
    void markingConversionFails()
    {
        PrintingFixture f;
        f.setFfd(fiscal::LIBFPTR_FFD_1_0_5); // tag 1162: a register working by FFD 1.05
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        const int row = f.add(QStringLiteral("шуба"), QStringLiteral("1"), QStringLiteral("1"));
        f.form.vrtgrd1().setCell(row, receipt::ColMark, QStringLiteral("not a code"));
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        const QString text = QStringLiteral(
            "Чек не отправлен в ККМ: строка 2, маркировка «not a code» не преобразована ККМ (Неверный формат "
            "кода маркировки).");
        QCOMPARE(f.result.reason, text);
        QCOMPARE(f.dialogs.messages(), QStringList{text});
        QVERIFY(f.protocols.e_log().startsWith(text));
        QVERIFY(!f.printCalls.contains(QStringLiteral("openReceipt")));
        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
    }

    // The register refuses to open the receipt: nothing more is sent and nothing reported as
    // printed; a receipt left open by an earlier run is cancelled.
    void notOpened_data()
    {
        QTest::addColumn<bool>("shiftExpired");
        QTest::addColumn<QString>("message");
        QTest::newRow("shift over 24 hours") << true << "Чек не открыт ККМ (Смена превысила 24 часа).";
        QTest::newRow("receipt left open")
            << false
            << "Чек не открыт ККМ (Чек открыт – операция невозможна). Открытый в ККМ "
               "прежний чек отменен: пробейте чек еще раз.";
    }
    void notOpened()
    {
        QFETCH(bool, shiftExpired);
        QFETCH(QString, message);
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        if (shiftExpired) {
            QCOMPARE(f.print(), PrintStatus::Printed);
            f.clock.advanceMs(25LL * 3600 * 1000);
        } else {
            fiscal::RegisterEmulator earlier(f.dir(), f.clock);
            QCOMPARE(earlier.open(), 0);
            earlier.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
            QCOMPARE(earlier.openReceipt(), 0);
            earlier.close();
        }
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QCOMPARE(f.dialogs.messages(), QStringList{message});
        QVERIFY(!f.printCalls.contains(QStringLiteral("registration")));
        QVERIFY(!f.printCalls.contains(QStringLiteral("closeReceipt")));
        QCOMPARE(f.printLines.constLast(), message);
        QVERIFY(!f.state().openDocument);
        const QList<EmulatedDocument> receipts = f.documents(DocumentKind::Receipt);
        QCOMPARE(receipts.size(), 1);
        QCOMPARE(receipts[0].cancelled, !shiftExpired);
    }

    // With nobody at the screen the closing check and the continued print are tried again after a
    // pause that doubles from one second, never longer than a minute, for at most the time limit
    // in all; then the outcome is settled (the closing check) or the print left to be continued
    // before the next document. The fault starts once the receipt is recorded.
    void unattendedPauses_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QList<int>>("pauses");
        QTest::addColumn<int>("status");
        const QByteArray noLink("no-link-at checkDocumentClosed\n");
        QTest::newRow("closing check, 10 s") << noLink << 10000 << QList<int>{1000, 2000, 4000, 3000}
                                             << int(PrintStatus::Unknown);
        QTest::newRow("closing check, 200 s: a minute at most")
            << noLink << 200000 << QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 17000}
            << int(PrintStatus::Unknown);
        QTest::newRow("closing check, no time") << noLink << 0 << QList<int>{} << int(PrintStatus::Unknown);
        QTest::newRow("continued print, 10 s") << QByteArray("paper-out\n") << 10000
                                               << QList<int>{1000, 2000, 4000, 3000} << int(PrintStatus::Printed);
    }
    void unattendedPauses()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, limitMs);
        QFETCH(QList<int>, pauses);
        QFETCH(int, status);
        PrintingFixture f;
        f.autoMode = true;
        QList<int> paused;
        PrintingContext ctx = f.context();
        ctx.pause = [&](int ms) {
            paused.append(ms);
            f.scheduler.wait(ms);
        };
        ctx.checkLimitMs = [&] { return limitMs; };
        ctx.beforeOpen = [&](const PrintIntent &) {
            f.setFaults(faults);
            return true;
        };
        ReceiptPrinter printer(std::move(ctx));
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        QVERIFY(f.session.driverinitial());
        const PrintResult r = printer.PrintFR(f.form.cb_type_check().text(), f.form.e_numberoper(), f.form.vrtgrd1());
        QCOMPARE(int(r.status), status);
        QCOMPARE(paused, pauses);
        QVERIFY(f.dialogs.messages().isEmpty());
        f.clearFaults();
        try {
            f.session.disconnect_kkm();
        } catch (const fiscal::DriverError &) {
            // The link the test pulled may fail the session end as well.
        }
    }

    // Re-entering while a receipt is being printed (a timer ticking inside a message box) does nothing.
    void notReentered()
    {
        PrintingFixture f;
        f.add(QStringLiteral("клипса"), QStringLiteral("1"), QStringLiteral("1"));
        PrintStatus inner = PrintStatus::Printed;
        f.dialogs.onMessage = [&](const QString &) {
            inner = f.printer.PrintFR(f.form.cb_type_check().text(), f.form.e_numberoper(), f.form.vrtgrd1()).status;
        };
        QCOMPARE(f.print(), PrintStatus::Printed);
        QCOMPARE(inner, PrintStatus::NotPrinted);
        QCOMPARE(f.documents(DocumentKind::Receipt).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPrintFR)
#include "tst_printfr.moc"
