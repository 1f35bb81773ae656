// The desk's cashier-database commands: the import by number, the ware-name paste, the debug
// page's tools, and `zarvel-cli import` on the same tables.
#include "deskfixture.h"
#include "rmkfixture.h"

#include "receipt/codelists.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::test;
using namespace rmkfixture;
using receipt::ListId;

namespace {

QStringList logMessages(const Protocols &p)
{
    QStringList out;
    for (const QString &line : p.mmo2())
        out << line.left(line.size() - 24); // without " YYYY.MM.DD hh:mm:ss_zzz"
    return out;
}

} // namespace

class TestDeskCashDb : public QObject {
    Q_OBJECT
private:
    QTemporaryDir db;

    app::Desk &rmkDesk(DeskFixture &f)
    {
        app::Desk &d = f.restart();
        d.setChbx_protokol(true);
        d.setE_dir_in(db.path());
        d.setChbx_rmk_atol(true);
        return d;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(writeTranz(db.path(),
                           {opening(5, 2), ware(5, 1, 50, 2, 1, 0), record(87, 5, 99.99), closing(5),
                            opening(6), ware(6, 2, 70, -3, 2), closing(6), opening(7), ware(7, 1, 10, 1)}));
        QVERIFY(writeWares(db.path(), {{1, QStringLiteral("Хлеб")}, {2, QStringLiteral("Молоко  ")}}));
    }

    void importByNumber()
    {
        DeskFixture f;
        app::Desk &d = rmkDesk(f);
        d.setChbx_auto(true);
        d.setE_numcheck(QStringLiteral(" 5"));
        d.btn_loaddata1Click();
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 1), QStringLiteral("Хлеб"));
        QCOMPARE(d.receipt().e_itogo(), QStringLiteral("100"));
        QCOMPARE(d.receipt().cb_type_check().itemIndex(), 0);
        QCOMPARE(d.receipt().cb_type_raschet().itemIndex(), 4);
        QCOMPARE(d.receipt().cb_sposob().itemIndex(), 1);
        QVERIFY(d.WriteOffReceipt);
        QVERIFY(d.RmkReceiptLoaded);
        QCOMPARE(d.E_posnum(), QStringLiteral("5"));
        QCOMPARE(d.receipt().e_numberoper(), QStringLiteral("5"));
        QCOMPARE(d.sg2().size(), 4);
        QVERIFY(!d.Timer_loaddata.enabled());
        QVERIFY(d.Timer_printcheck.enabled());
        QCOMPARE(logMessages(d.protocols()),
                 QStringList({"Списание, внесли данные по товару Хлеб", "способ оплаты - безналично ",
                              "Запустили таймер печати чека"}));

        // A return; the flags of the previous import are cleared.
        d.setChbx_auto(false);
        d.setE_numcheck(QStringLiteral("6"));
        d.btn_loaddata1Click();
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 2), QStringLiteral("3"));
        QCOMPARE(d.receipt().cb_type_check().itemIndex(), 1);
        QVERIFY(!d.WriteOffReceipt);
        QCOMPARE(d.E_warename(), QStringLiteral("Молоко  "));
    }

    void importThatLoadsNothing_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("empty number") << "" << QString() << QStringList{};
        QTest::newRow("number not in the table") << "99" << QString() << QStringList{};
        QTest::newRow("receipt still open") << "7" << QString() << QStringList{};
        QTest::newRow("not a number") << "5 or 1=1" << QString() << QStringList{"Ошибка в данных РМК"};
        QTest::newRow("no database") << "5"
                                     << "missing" << QStringList{"Ошибка в данных РМК"};
    }
    void importThatLoadsNothing()
    {
        QFETCH(QString, number);
        QFETCH(QString, folder);
        QFETCH(QStringList, log);
        DeskFixture f;
        app::Desk &d = rmkDesk(f);
        if (!folder.isEmpty()) {
            d.setChbx_rmk_atol(false);
            d.setE_dir_in(db.filePath(folder));
            d.setChbx_rmk_atol(true);
        }
        d.setChbx_auto(true);
        d.receipt().btn_add_to_checkClick();
        d.setE_numcheck(number);
        d.btn_loaddata1Click();
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 0);
        QVERIFY(!d.RmkReceiptLoaded);
        QVERIFY(d.Timer_loaddata.enabled());
        QVERIFY(!d.Timer_printcheck.enabled());
        QCOMPARE(logMessages(d.protocols()), log);
    }

    void wareNamePasteAndFilters()
    {
        DeskFixture f;
        app::Desk &d = rmkDesk(f);
        f.dialogs.inputAnswers << QStringLiteral("2") << QStringLiteral("2 or Code=1") << std::nullopt;
        d.MenuItem5Click();
        QCOMPARE(d.receipt().e_tovar(), QStringLiteral("Молоко  "));
        QCOMPARE(f.dialogs.shown.first().text, QStringLiteral("Введите код товара| |1"));
        d.receipt().setE_tovar(QStringLiteral("typed"));
        d.MenuItem5Click(); // not a code: nothing happens, nothing is shown
        d.MenuItem5Click(); // cancelled
        QCOMPARE(d.receipt().e_tovar(), QStringLiteral("typed"));
        QCOMPARE(f.dialogs.messages(), QStringList());

        d.setE_warecode(QStringLiteral("1"));
        d.btn_filtre2Click();
        QCOMPARE(d.E_warename(), QStringLiteral("Хлеб"));
        QCOMPARE(d.DBGrid2().rowCount(), 1);

        d.setE_posnum(QStringLiteral("6"));
        d.btn_filtreClick();
        QCOMPARE(d.DBGrid1().rowCount(), 3);
        d.setE_posnum(QStringLiteral("6 or 1=1"));
        QVERIFY_THROWS_EXCEPTION(Error, d.btn_filtreClick());
    }

    void printedNumbersList()
    {
        DeskFixture f;
        app::Desk &d = rmkDesk(f);
        d.btn_get_last_posnumClick();
        QCOMPARE(d.e_lastposnum(), QStringLiteral("7"));
        d.btn_addlastnumposClick();
        d.setE_numcheck3(QStringLiteral("12"));
        d.btn_addlastnumpos1Click();
        d.setE_numcheck3(QStringLiteral("12a"));
        d.btn_addlastnumpos1Click();
        QCOMPARE(d.lst_posnum, QStringList({"7", "12"}));
        QCOMPARE(f.dialogs.messages(), QStringList({"Номер чека должен быть целым числом"}));
        // Marks stay: the list of handled numbers never goes back.
        d.setLst_posnumSelection({0, 1});
        d.MenuItem4Click();
        QCOMPARE(d.lst_posnum, QStringList({"7", "12"}));
        QCOMPARE(f.dialogs.messages().size(), 3);
        QVERIFY(f.dialogs.messages().at(1).startsWith(QStringLiteral("Чек 7 отмечен без печати")));
        QVERIFY(f.dialogs.messages().at(2).endsWith(QStringLiteral("из списка не удаляется")));

        QVERIFY(d.setE_testcheck(QStringLiteral(" 5 ")));
        QCOMPARE(d.e_testcheck(), QStringLiteral("5"));
        QVERIFY(!d.setE_testcheck(QStringLiteral("5,5")));
        QCOMPARE(d.e_testcheck(), QStringLiteral("5"));
        QVERIFY(d.setE_testcheck(QString()));
    }

    void test2()
    {
        DeskFixture f;
        app::Desk &d = rmkDesk(f);
        d.setE_numcheck(QStringLiteral("6"));
        d.setE_numcheck2(QStringLiteral("6"));
        d.btn_test2Click();
        // Each ware line once, the quantity without its sign.
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 2), QStringLiteral("3"));
        QCOMPARE(logMessages(d.protocols()), QStringList({"Загрузили (test2)данные по чеку 6"}));
        d.setE_numcheck2(QStringLiteral("x"));
        d.btn_test2Click();
        QCOMPARE(f.dialogs.messages(), QStringList({"Ошибка в введенном номере чека РМК"}));
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 0);
    }

    // RMK mode off: the exchange file of that number in the exchange folder.
    void exchangeFileByNumber()
    {
        DeskFixture f;
        app::Desk &d = f.restart();
        d.setChbx_protokol(true);
        QTemporaryDir exchange;
        d.setE_dir_in(exchange.path());
        QFile file(exchange.filePath(QStringLiteral("obmen_123.csv")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1\n\n\n\n\n\n\n\nМыло;2;30;1 - Товар;\n");
        file.close();
        d.setE_numcheck(QStringLiteral("123"));
        d.btn_loaddata1Click();
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 1), QStringLiteral("Мыло"));
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 2), QStringLiteral("2"));
        QCOMPARE(d.receipt().e_numberoper(), QStringLiteral("123"));
        QCOMPARE(logMessages(d.protocols()), QStringList({QStringLiteral("Загружаем ") + file.fileName()}));
        QVERIFY(!d.Timer_movefile.enabled());

        d.setChbx_movefile(true);
        d.btn_loaddata1Click();
        QVERIFY(d.Timer_movefile.enabled());

        d.setE_numcheck(QStringLiteral("124"));
        d.btn_loaddata1Click();
        d.setE_numcheck(QStringLiteral("../123"));
        d.btn_loaddata1Click();
        QCOMPARE(f.dialogs.messages(), QStringList({QStringLiteral("Файл заблокирован"),
                                                    QStringLiteral("Номер чека должен быть целым числом")}));
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 0);
    }

    void cliImport()
    {
        QTemporaryDir work;
        QProcess p;
        p.setWorkingDirectory(work.path());
        p.start(QStringLiteral(ZARVEL_CLI),
                {QStringLiteral("import"), db.path(), QStringLiteral("5"),
                 QStringLiteral("--decimal-separator"), QStringLiteral(","), QStringLiteral("--json")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(o.value(QStringLiteral("rows")).toArray().size(), 1);
        QCOMPARE(o.value(QStringLiteral("rows")).toArray().at(0).toArray().at(1).toString(),
                 QStringLiteral("Хлеб"));
        QCOMPARE(o.value(QStringLiteral("totals")).toObject().value(QStringLiteral("e_itogo")).toString(),
                 QStringLiteral("100"));
        QCOMPARE(o.value(QStringLiteral("params")).toObject().value(QStringLiteral("cb_sposob")).toString(),
                 receipt::listEntries(ListId::cb_sposob).at(1));
        QCOMPARE(o.value(QStringLiteral("log")).toArray().at(0).toString(),
                 QStringLiteral("Списание, внесли данные по товару Хлеб"));
        QCOMPARE(o.value(QStringLiteral("write_off")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("loaded")).toBool(), true);
        QCOMPARE(o.value(QStringLiteral("records")).toInt(), 4);
        QVERIFY(o.value(QStringLiteral("error")).isNull());
        QVERIFY(o.contains(QStringLiteral("messages")));

        p.start(QStringLiteral(ZARVEL_CLI), {QStringLiteral("import"), work.filePath(QStringLiteral("none")),
                                             QStringLiteral("5"), QStringLiteral("--json")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QJsonObject failed = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QVERIFY(failed.value(QStringLiteral("error")).toString().contains(QLatin1String("does not exist")));
        QCOMPARE(failed.value(QStringLiteral("loaded")).toBool(), false);
        QCOMPARE(failed.value(QStringLiteral("log")).toArray().at(0).toString(),
                 QStringLiteral("Ошибка в данных РМК"));
    }
};

QTEST_GUILESS_MAIN(TestDeskCashDb)
#include "tst_deskcashdb.moc"
