// The cashier report page of the desk: the calculation off the window thread with its label and
// progress, one at a time, a failing table, saving with the proposed name, and sending a reported
// receipt to the receipt table.
#include "cashdb/cashreportfile.h"
#include "deskfixture.h"
#include "rmkfixture.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace zarvel;
using Record = rmkfixture::Tranz;

namespace {

Record rec(int type, int doc = 0, int ware = 0, double quantity = 0, double price = 0, int info = 0)
{
    Record r = rmkfixture::event(type, 0);
    r.docKind = doc;
    r.wareCode = ware;
    r.quantity = quantity;
    r.price = price;
    r.summ = price * quantity;
    r.priceWD = price;
    r.info = info;
    r.date = QDate(2021, 6, 10);
    r.timeMs = QTime(9, 30).msecsSinceStartOfDay();
    r.cheque = 41;
    return r;
}

void prepare(test::DeskFixture &f, const QString &folder)
{
    app::Desk &d = *f.desk;
    d.RmkDbFolder = folder;
    d.setDateEdit2(QDate(2021, 6, 1));
    d.setDateEdit3(QDate(2021, 6, 30));
}

} // namespace

class TestDeskCashReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void calculate()
    {
        test::DeskFixture f;
        QVERIFY(
            rmkfixture::writeTranz(f.dir.path(), {rec(42, 0, 0, 0, 0, 1), rec(11, 1, 1001, 2, 50), rec(55)}));
        QVERIFY(rmkfixture::writeWares(f.dir.path(), {{1001, QStringLiteral("Молоко")}}));
        prepare(f, f.dir.path());
        app::Desk &d = *f.desk;
        QSignalSpy reports(&d, &app::Desk::cashReportChanged);

        d.guarded([&] { d.btn_calc_cashClick(); });
        QVERIFY(d.L_taimVisible());
        QVERIFY(d.cashReportRunning());
        QVERIFY(d.Memo3().isEmpty());
        d.guarded([&] { d.btn_calc_cashClick(); }); // a second one does not start
        d.waitForCashReport();

        QVERIFY(!d.cashReportRunning());
        QVERIFY(!d.L_taimVisible());
        QCOMPARE(reports.count(), 2); // emptied at the start, filled at the end
        QCOMPARE(d.pb_calc_cash(), 1000);
        QCOMPARE(d.Memo3(),
                 (QStringList{QStringLiteral("c 01.06.2021 по 30.06.2021"), QStringLiteral("Продажи = 100"),
                              QStringLiteral("Возвраты = 0"), QStringLiteral("Выручка = 100"),
                              QStringLiteral("Наличными = 100"), QStringLiteral("Безналично = 0")}));
        QCOMPARE(d.Memo4().value(0), QStringLiteral("Отчет РМК по кассе, магазин Тевра"));
        QCOMPARE(d.Memo1(),
                 QStringList{QStringLiteral("ПРОДАЖА 41 ;10.06.2021 09:30 ;2;50;100; нал.;1001 ; Молоко")});
        QCOMPARE(d.vrtgrd2().rowCount(), 1);
        QCOMPARE(d.vrtgrd2().data(d.vrtgrd2().index(0, cashdb::ColWareName)).toString(),
                 QStringLiteral("Молоко"));
        QVERIFY(f.dialogs.messages().isEmpty());

        // "Распечатать чек в ККМ": the receipt number of the selected line goes to e_numcheck and
        // the receipt is built from the database, ready to print.
        d.setE_dir_in(f.dir.path());
        d.setChbx_rmk_atol(true);
        d.setVrtgrd2Row(0);
        d.guarded([&] { d.MenuItem7Click(); });
        QCOMPARE(d.e_numcheck(), QString());
        d.setVrtgrd2Row(1);
        d.guarded([&] { d.MenuItem7Click(); });
        QCOMPARE(d.e_numcheck(), QStringLiteral("41"));
        QCOMPARE(d.receipt().vrtgrd1().dataRowCount(), 1);
        QCOMPARE(d.receipt().vrtgrd1().cell(1, 1), QStringLiteral("Молоко"));
        QCOMPARE(d.receipt().e_itogo(), QStringLiteral("100"));
    }

    // A failing calculation hides "Минуточку, мы считаем ...." and says what failed.
    void failingTable()
    {
        test::DeskFixture f;
        prepare(f, f.dir.filePath(QStringLiteral("no-such-folder")));
        app::Desk &d = *f.desk;
        d.guarded([&] { d.btn_calc_cashClick(); });
        d.waitForCashReport();
        QVERIFY(!d.L_taimVisible());
        QVERIFY(d.Memo3().isEmpty());
        QCOMPARE(d.vrtgrd2().rowCount(), 0);
        QCOMPARE(
            f.dialogs.messages(),
            QStringList{QStringLiteral("error: Отчет кассира не рассчитан: Paradox file \"%1/TranzT.DB\" "
                                       "does not exist.")
                            .arg(d.RmkDbFolder)});
    }

    void save()
    {
        test::DeskFixture f;
        QVERIFY(rmkfixture::writeTranz(f.dir.path(),
                                       {rec(42, 0, 0, 0, 0, 2), rec(11, 1, 1001, 1, 12.5), rec(55)}));
        QVERIFY(rmkfixture::writeWares(f.dir.path(), {{1001, QStringLiteral("Сыр")}}));
        prepare(f, f.dir.path());
        app::Desk &d = *f.desk;
        d.guarded([&] { d.btn_calc_cashClick(); });
        d.waitForCashReport();

        // Cancelled: nothing is written.
        d.guarded([&] { d.BitBtn7Click(); });
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].text,
                 QStringLiteral("Сохранить файл отчета РМК как|CSV - файлы (Excel)|*.csv;Все|*|.csv|") +
                     QDir(desktop).filePath(QStringLiteral("Тевра_кассовый отчет__01.06.2021-30.06.2021")));
        QVERIFY(f.dialogs.messages().isEmpty());

        const QString path = f.dir.filePath(QStringLiteral("report.csv"));
        f.dialogs.saveAnswers.enqueue(path);
        d.guarded([&] { d.BitBtn7Click(); });
        QCOMPARE(f.dialogs.messages(),
                 QStringList{QStringLiteral("Отчет сохранен в файл ") + QDir::toNativeSeparators(path)});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The head, then the report's lines, CR LF after each, in Windows-1251:
        //   Отчет РМК по кассе, магазин Тевра / Период : 01.06.2021 - 30.06.2021 / " " /
        //   Продажи = 12,5 / Возвраты = 0 / Выручка = 12,5 / Наличными = 0 / Безналично = 12,5 /
        //   ПРОДАЖА 41 ;10.06.2021 09:30 ;1;12,5;12,5; безнал.;1001 ; Сыр
        QCOMPARE(file.readAll(),
                 QByteArray::fromHex("cef2f7e5f220d0ccca20efee20eae0f1f1e52c20ece0e3e0e7e8ed20d2e5e2f0e00d0a"
                                     "cfe5f0e8eee4203a2030312e30362e32303231202d2033302e30362e323032310d0a"
                                     "200d0a"
                                     "cff0eee4e0e6e8203d2031322c350d0a"
                                     "c2eee7e2f0e0f2fb203d20300d0a"
                                     "c2fbf0f3f7eae0203d2031322c350d0a"
                                     "cde0ebe8f7edfbece8203d20300d0a"
                                     "c1e5e7ede0ebe8f7edee203d2031322c350d0a"
                                     "cfd0cec4c0c6c0203431203b31302e30362e323032312030393a3330203b313b31322c353b"
                                     "31322c353b20e1e5e7ede0eb2e3b31303031203b20d1fbf00d0a"));
        QCOMPARE(d.Memo1(), QStringList{QStringLiteral(
                                "ПРОДАЖА 41 ;10.06.2021 09:30 ;1;12,5;12,5; безнал.;1001 ; Сыр")});

        // A character Windows-1251 cannot hold is written as '?' and counted.
        f.dialogs.clear();
        d.setE_cash_report_title(QStringLiteral("Отчет ✓✓"));
        d.guarded([&] { d.btn_calc_cashClick(); });
        d.waitForCashReport();
        f.dialogs.saveAnswers.enqueue(path);
        d.guarded([&] { d.BitBtn7Click(); });
        QCOMPARE(f.dialogs.messages().value(1),
                 QStringLiteral("Символов, которых нет в кодировке Windows-1251, записано как '?': 2"));
    }
};

QTEST_GUILESS_MAIN(TestDeskCashReport)
#include "tst_deskcashreport.moc"
