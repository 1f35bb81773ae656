// The cashier report page offscreen: a calculation on a table of a few hundred receipts fills the
// grid, the totals and the chart, the progress bar and the cancel button show only while it runs,
// and "Распечатать чек в ККМ" takes the selected row's receipt number.
#include "app/desk.h"
#include "core/clock.h"
#include "core/virtualscheduler.h"
#include "gui/cashreportpage.h"
#include "gui/mainwindow.h"
#include "rmkfixture.h"
#include "support/recordingdialogs.h"

#include <QAction>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;

namespace {

// Three receipts a day from 1 to 10 June 2021: two sales of 2 × 50 paid in cash, then a return
// of one ware at 12,5 on every third day.
QList<rmkfixture::Tranz> june()
{
    QList<rmkfixture::Tranz> records;
    qint64 cheque = 0;
    for (int day = 1; day <= 10; ++day) {
        for (int i = 0; i < 3; ++i) {
            ++cheque;
            QList<rmkfixture::Tranz> receipt;
            const bool giveBack = i == 2 && day % 3 == 0;
            receipt << rmkfixture::open(cheque, 1)
                    << (giveBack ? rmkfixture::ware(cheque, 1001, 12.5, -1, 2)
                                 : rmkfixture::ware(cheque, 1001, 50, 2))
                    << rmkfixture::close(cheque);
            for (rmkfixture::Tranz &t : receipt) {
                t.date = QDate(2021, 6, day);
                t.timeMs = (9 + i) * 3600 * 1000;
            }
            records << receipt;
        }
    }
    return records;
}

} // namespace

class TestCashReportPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void calculateShowAndSend()
    {
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(dir.path(), june()));
        QVERIFY(rmkfixture::writeWares(dir.path(), {{1001, QStringLiteral("Молоко")}}));
        ManualClock clock{QDateTime(QDate(2021, 6, 30), QTime(12, 0))};
        VirtualScheduler scheduler{clock};
        test::RecordingDialogs dialogs;
        app::Desk desk(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                       dir.path(), QLatin1Char(','));
        desk.setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        desk.RmkDbFolder = dir.path();
        desk.setDateEdit2(QDate(2021, 6, 1));
        desk.setDateEdit3(QDate(2021, 6, 30));
        gui::MainWindow window(desk);
        auto *page = window.findChild<gui::CashReportPage *>();
        QVERIFY(page);
        auto *calc = window.findChild<QPushButton *>(QStringLiteral("btn_calc_cash"));
        auto *cancel = window.findChild<QPushButton *>(QStringLiteral("btn_cancel_cash"));
        auto *progress = window.findChild<QProgressBar *>(QStringLiteral("pb_calc_cash"));
        auto *wait = window.findChild<QLabel *>(QStringLiteral("L_taim"));
        auto *grid = window.findChild<QTableView *>(QStringLiteral("vrtgrd2"));
        QVERIFY(calc && cancel && progress && wait && grid);
        QVERIFY(wait->isHidden() && progress->isHidden() && cancel->isHidden());

        calc->click();
        QVERIFY(!wait->isHidden());
        QVERIFY(!progress->isHidden());
        QVERIFY(!cancel->isHidden());
        QVERIFY(!calc->isEnabled()); // one calculation at a time
        desk.waitForCashReport();

        QVERIFY(wait->isHidden() && progress->isHidden() && cancel->isHidden());
        QVERIFY(calc->isEnabled());
        QCOMPARE(grid->model()->rowCount(), 30);
        QCOMPARE(grid->model()->data(grid->model()->index(8, 2)).toString(), QStringLiteral("ВОЗВРАТ"));
        QCOMPARE(
            window.findChild<QPlainTextEdit *>(QStringLiteral("Memo3"))->toPlainText(),
            QStringLiteral("c 01.06.2021 по 30.06.2021\nПродажи = 2700\nВозвраты = 37,5\nВыручка = 2662,5\n"
                           "Наличными = 2662,5\nБезналично = 0"));

        // The chart follows the grid: a category per day, sales and returns.
        const QList<QAbstractSeries *> series = page->chart()->series();
        QCOMPARE(series.size(), 1);
        const QList<QBarSet *> sets = static_cast<QBarSeries *>(series[0])->barSets();
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets[0]->count(), 10);
        QCOMPARE(sets[0]->at(0), 300.0);
        QCOMPARE(sets[0]->at(2), 200.0);
        QCOMPARE(sets[1]->at(2), 12.5);
        QCOMPARE(sets[1]->at(0), 0.0);

        // "Распечатать чек в ККМ" on the fifth row: receipt 5.
        grid->setCurrentIndex(grid->model()->index(4, 1));
        auto *send = grid->findChild<QAction *>(QStringLiteral("MenuItem7"));
        QVERIFY(send);
        send->trigger();
        QCOMPARE(desk.e_numcheck(), QStringLiteral("5"));
    }
};

QTEST_MAIN(TestCashReportPage)
#include "tst_cashreportpage.moc"
