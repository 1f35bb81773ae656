// The health checks' findings from facts made by hand: each threshold on both sides of its edge,
// what the register did not tell judged by nothing, and the worst finding setting the level.
#include "health/healthcheck.h"
#include "health/healthmetrics.h"

#include <QJsonArray>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::health;

namespace {

const QDateTime kNow(QDate(2026, 12, 16), QTime(12, 0, 0));

// A register read a minute ago that is well: paper, nothing unsent, a storage valid for a year, a
// shift of two hours.
sales::RegisterInfo wellRegister()
{
    sales::RegisterInfo r;
    r.connected = true;
    r.shiftState = 1;
    r.shiftNumber = 7;
    r.unsent = 0;
    r.fnValidUntil = kNow.date().addYears(1);
    r.shiftOpened = kNow.addSecs(-2 * 3600);
    r.readAt = kNow.addSecs(-60);
    return r;
}

HealthFacts wellFacts()
{
    HealthFacts f;
    f.now = kNow;
    f.reading = wellRegister();
    for (const sales::SaleState s : {sales::SaleState::Loaded, sales::SaleState::Done})
        f.journal.byState.insert(s, 0);
    return f;
}

QStringList codes(const HealthReport &r)
{
    QStringList out;
    for (const HealthReason &reason : r.reasons)
        out.append(reason.code);
    return out;
}

} // namespace

class TestHealthCheck : public QObject {
    Q_OBJECT

private slots:
    void findings_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<bool>("registerWarning");

        QTest::newRow("all well") << "" << "ok" << QStringList() << false;
        QTest::newRow("unsent for 2 days 23 h") << "unsent 71h" << "ok" << QStringList() << false;
        QTest::newRow("unsent for 3 days") << "unsent 72h" << "degraded" << QStringList{"ofd_unsent"} << true;
        QTest::newRow("unsent, date not told") << "unsent untold" << "ok" << QStringList() << false;
        QTest::newRow("storage 30 days left") << "storage 30" << "ok" << QStringList() << false;
        QTest::newRow("storage 29 days left") << "storage 29" << "degraded" << QStringList{"storage_expiring"} << true;
        QTest::newRow("storage last day") << "storage 0" << "degraded" << QStringList{"storage_expiring"} << true;
        QTest::newRow("storage ended") << "storage -1" << "failing" << QStringList{"storage_expired"} << true;
        QTest::newRow("shift 23 h") << "shift 23h" << "ok" << QStringList() << false;
        QTest::newRow("shift 23 h 1 min") << "shift 23h1m" << "degraded" << QStringList{"shift_long"} << true;
        QTest::newRow("shift expired, start not told") << "shift expired" << "degraded" << QStringList{"shift_long"} << true;
        QTest::newRow("no paper") << "paper" << "failing" << QStringList{"paper_out"} << true;
        QTest::newRow("register unreachable") << "offline" << "failing" << QStringList{"register_unreachable"} << false;
        QTest::newRow("never read") << "unread" << "degraded" << QStringList{"register_not_read"} << false;
        QTest::newRow("reading old") << "stale" << "degraded" << QStringList{"register_reading_old"} << false;
        QTest::newRow("queue halted") << "halted" << "failing" << QStringList{"queue_halted"} << false;
        QTest::newRow("journal unusable") << "journal" << "failing" << QStringList{"journal_unavailable"} << false;
        QTest::newRow("sale waits 10 min") << "waiting 10m" << "ok" << QStringList() << false;
        QTest::newRow("sale waits 11 min") << "waiting 11m" << "degraded" << QStringList{"queue_waiting"} << false;
        QTest::newRow("outcome unknown") << "unknown" << "degraded" << QStringList{"sales_unknown"} << false;
        QTest::newRow("held for the cashier") << "held" << "degraded" << QStringList{"sales_held"} << false;
        QTest::newRow("worst wins") << "paper+unsent 72h" << "failing" << QStringList{"paper_out", "ofd_unsent"} << true;
    }
    void findings()
    {
        QFETCH(QString, change);
        QFETCH(QString, level);
        QFETCH(QStringList, codes);
        QFETCH(bool, registerWarning);
        HealthFacts f = wellFacts();
        sales::RegisterInfo &r = *f.reading;
        for (const QString &c : change.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
            if (c == QLatin1String("unsent 71h") || c == QLatin1String("unsent 72h")) {
                r.unsent = 4;
                r.oldestUnsent = kNow.addSecs(-3600 * c.mid(7, 2).toInt());
            } else if (c == QLatin1String("unsent untold")) {
                r.unsent = 400;
            } else if (c.startsWith(QLatin1String("storage "))) {
                r.fnValidUntil = kNow.date().addDays(c.mid(8).toInt());
            } else if (c == QLatin1String("shift 23h")) {
                r.shiftOpened = kNow.addSecs(-23 * 3600);
            } else if (c == QLatin1String("shift 23h1m")) {
                r.shiftOpened = kNow.addSecs(-23 * 3600 - 60);
            } else if (c == QLatin1String("shift expired")) {
                r.shiftState = 2;
                r.shiftOpened = QDateTime();
            } else if (c == QLatin1String("paper")) {
                r.paperOut = true;
            } else if (c == QLatin1String("offline")) {
                r.connected = false;
                r.error = QStringLiteral("Нет связи");
            } else if (c == QLatin1String("unread")) {
                f.reading.reset();
            } else if (c == QLatin1String("stale")) {
                r.readAt = kNow.addSecs(-181);
            } else if (c == QLatin1String("halted")) {
                f.queueHalted = true;
                f.queueText = QStringLiteral("диск полон");
            } else if (c == QLatin1String("journal")) {
                f.journalError = QStringLiteral("заблокирован");
            } else if (c.startsWith(QLatin1String("waiting "))) {
                f.journal.byState[sales::SaleState::Loaded] = 1;
                f.journal.oldestPending = kNow.addSecs(-60 * c.mid(8, 2).toInt());
            } else if (c == QLatin1String("unknown")) {
                f.journal.byState[sales::SaleState::Unknown] = 2;
            } else if (c == QLatin1String("held")) {
                f.journal.byState[sales::SaleState::Held] = 1;
            } else {
                QFAIL(qPrintable(c));
            }
        }
        const HealthReport report = checkHealth(f, HealthSettings());
        QCOMPARE(healthLevelText(report.level), level);
        QCOMPARE(::codes(report), codes);
        QCOMPARE(!report.registerWarnings().isEmpty(), registerWarning);
        const QJsonObject json = healthJson(report, f);
        QCOMPARE(json.value("status").toString(), level);
        QCOMPARE(json.value("reasons").toArray().size(), codes.size());
    }

    // The thresholds are the settings': a shop that wants a day's warning about the operator gets it.
    void thresholdsFromSettings()
    {
        HealthFacts f = wellFacts();
        f.reading->unsent = 1;
        f.reading->oldestUnsent = kNow.addSecs(-25 * 3600);
        f.reading->fnValidUntil = kNow.date().addDays(40);
        HealthSettings s;
        QCOMPARE(checkHealth(f, s).level, HealthLevel::Ok);
        s.ofdWarnDays = 1;
        s.storageWarnDays = 41;
        QCOMPARE(::codes(checkHealth(f, s)), (QStringList{"ofd_unsent", "storage_expiring"}));
    }

    // A figure the register did not tell is left out of the metrics, never written as 0.
    void untoldFiguresLeftOut()
    {
        HealthFacts f = wellFacts();
        f.reading->fnValidUntil = QDate();
        f.reading->shiftOpened = QDateTime();
        f.reading->unsent = 3;
        const QByteArray text = metricsText(f, checkHealth(f, HealthSettings()));
        QVERIFY(text.contains("\nzarvel_ofd_unsent_documents 3\n"));
        QVERIFY(!text.contains("zarvel_fn_days_left"));
        QVERIFY(!text.contains("zarvel_shift_age_seconds"));
        QVERIFY(!text.contains("zarvel_ofd_oldest_unsent_age_seconds"));
        f.reading.reset();
        const QByteArray unread = metricsText(f, checkHealth(f, HealthSettings()));
        QVERIFY(unread.contains("\nzarvel_register_up 0\n"));
        QVERIFY(!unread.contains("zarvel_paper_present"));
    }
};

QTEST_GUILESS_MAIN(TestHealthCheck)
#include "tst_healthcheck.moc"
