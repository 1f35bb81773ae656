// GET /metrics read by the reference Prometheus text parser (prometheus_client of Python, the
// Debian package python3-prometheus-client), every figure checked against the register emulator's
// state, its faults and the journal; GET /v1/health judged the same way. Both answer from the last
// reading of the register: a scrape never asks the register itself.
#include "../exchange/cyclefixture.h"

#include "api/apiserver.h"
#include "sales/salesjournal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace zarvel;

namespace {

const QByteArray kToken = "metrics-t0ken";

const QByteArray kBread =
    R"({"department":1,"payment_type":0,"receipt_type":"1 - Чек прихода","payment_method":4,"cash":"45,5",
        "items":[{"name":"Хлеб","quantity":1,"price":"45.5","payment_object":1,"vat":"6 - Не облагается"}]})";

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class Client {
public:
    explicit Client(quint16 port) : m_port(port) {}
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                QList<std::pair<QByteArray, QByteArray>> headers = {{"Authorization", "Bearer " + kToken}})
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        reply->deleteLater();
        return a;
    }

private:
    quint16 m_port;
    QNetworkAccessManager m_nam;
};

quint16 serve(test::CycleFixture &f)
{
    app::Desk &d = *f.desk;
    d.settings.api.enabled = true;
    d.settings.api.port = 0;
    d.settings.api.token = QString::fromLatin1(kToken);
    QString why;
    if (!d.startApi(&why) || !d.apiServer())
        qWarning("%s", qPrintable(why));
    return d.apiServer() ? d.apiServer()->port() : 0;
}

// One sample as the parser read it.
struct Sample {
    QString family;
    QString type;
    QString help;
    QVariantMap labels;
    double value = 0;
};

// The samples of `text` by the reference parser; nothing (and `why`) when it cannot be run. Debian's
// own python3 comes first: the package installs the parser for it, whatever python3 a PATH names first.
std::optional<QList<Sample>> parse(const QByteArray &text, QString *why, QString *parseError)
{
    QStringList pythons;
    for (const QString &python : {QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")}),
                                  QStandardPaths::findExecutable(QStringLiteral("python3"))}) {
        if (!python.isEmpty() && !pythons.contains(python))
            pythons.append(python);
    }
    *why = QStringLiteral("python3 is not installed");
    for (const QString &python : pythons) {
        QProcess p;
        p.start(python, {QStringLiteral(ZARVEL_SOURCE_DIR "/tests/api/metrics_parse.py")});
        p.write(text);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 3) {
            *why = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
            continue;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *parseError = QString::fromUtf8(p.readAllStandardError());
            return QList<Sample>();
        }
        QList<Sample> samples;
        for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
            const QJsonObject o = v.toObject();
            Sample s;
            s.family = o.value("family").toString();
            s.help = o.value("help").toString();
            s.type = o.value("type").toString();
            s.labels = o.value("labels").toObject().toVariantMap();
            s.value = o.value("value").toDouble();
            samples.append(s);
        }
        return samples;
    }
    return std::nullopt;
}

// The value of the sample `name` with `labels`; NaN when the scrape has no such sample.
double valueOf(const QList<Sample> &samples, const QString &name, const QVariantMap &labels = {})
{
    for (const Sample &s : samples) {
        if (s.family == name && s.labels == labels)
            return s.value;
    }
    return std::nan("");
}

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Two receipts printed, then the register runs out of paper with documents unsent for days and
    // its storage near its end; a third receipt waits. Every figure of the scrape is the emulator's,
    // the faults' or the journal's.
    void everyFigureFromTheRegister()
    {
        test::CycleFixture f;
        Client c(serve(f));
        app::Desk &d = *f.desk;
        for (const QByteArray key : {"m-1", "m-2"}) {
            const Answer accepted =
                c.call("POST", QStringLiteral("/v1/receipts"), kBread,
                       {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", key}});
            QCOMPARE(accepted.status, 202);
            const qint64 id = accepted.json().value("id").toInteger();
            QCOMPARE(c.call("GET", QStringLiteral("/v1/receipts/%1?wait=30").arg(id)).json().value("state").toString(),
                     QStringLiteral("done"));
            f.clock.advanceMs(60'000);
        }
        fiscal::EmulatorFaults faults;
        faults.paperOut = true;
        faults.unsent = 9;
        faults.oldestUnsent = QDateTime(QDate(2021, 3, 10), QTime(10, 0));
        faults.fnValidUntil = QDate(2021, 4, 1);
        f.setFaults(faults);
        const Answer waiting = c.call("POST", QStringLiteral("/v1/receipts"), kBread,
                                      {{"Authorization", "Bearer " + kToken}, {"Idempotency-Key", "m-3"}});
        QCOMPARE(waiting.status, 202);
        QTRY_VERIFY(d.queue().waiting());
        f.clock.advanceMs(90'000);
        QVERIFY(d.registerWatch().refresh());
        // A client without the token is refused, and counted.
        QCOMPARE(c.call("GET", QStringLiteral("/metrics"), {}, {}).status, 401);

        const Answer scrape = c.call("GET", QStringLiteral("/metrics"));
        QCOMPARE(scrape.status, 200);
        QVERIFY(scrape.contentType.startsWith("text/plain; version=0.0.4"));
        QString why, parseError;
        const std::optional<QList<Sample>> parsed = parse(scrape.body, &why, &parseError);
        if (!parsed)
            QSKIP(qPrintable(QStringLiteral("the Prometheus text parser cannot be run here: ") + why));
        QVERIFY2(parseError.isEmpty(), qPrintable(parseError + QString::fromUtf8(scrape.body)));
        const QList<Sample> &m = *parsed;
        QVERIFY(m.size() > 20);
        for (const Sample &s : m) {
            QVERIFY2(s.family.startsWith(QLatin1String("zarvel_")), qPrintable(s.family));
            QVERIFY2(!s.help.isEmpty() && (s.type == QLatin1String("gauge") || s.type == QLatin1String("counter")),
                     qPrintable(s.family));
        }

        // The journal.
        sales::SalesJournal &j = d.journal().journal();
        const QList<sales::Sale> all = j.all();
        for (const sales::SaleState s : {sales::SaleState::Loaded, sales::SaleState::Printing, sales::SaleState::Unknown,
                                         sales::SaleState::Done, sales::SaleState::Failed, sales::SaleState::Test,
                                         sales::SaleState::Open, sales::SaleState::Held}) {
            const auto n = std::count_if(all.begin(), all.end(), [s](const sales::Sale &x) { return x.state == s; });
            QCOMPARE(valueOf(m, "zarvel_sales", {{"state", sales::saleStateText(s)}}), double(n));
        }
        QCOMPARE(valueOf(m, "zarvel_sales", {{"state", "done"}}), 2.0);
        const QList<sales::Sale> pending = j.pending();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(valueOf(m, "zarvel_queue_depth"), 1.0);
        QCOMPARE(valueOf(m, "zarvel_queue_oldest_waiting_seconds"), double(pending.first().created.secsTo(f.clock.now())));
        QCOMPARE(valueOf(m, "zarvel_queue_oldest_waiting_seconds"), 90.0);
        QCOMPARE(valueOf(m, "zarvel_queue_halted"), 0.0);
        QCOMPARE(valueOf(m, "zarvel_journal_up"), 1.0);
        QDateTime lastPrinted;
        for (const sales::Sale &s : all)
            if (s.state == sales::SaleState::Done && s.printed > lastPrinted)
                lastPrinted = s.printed;
        QCOMPARE(valueOf(m, "zarvel_last_print_timestamp_seconds"), double(lastPrinted.toSecsSinceEpoch()));

        // The register, as its state and its faults say.
        const fiscal::EmulatorState reg = f.registerState();
        const QDateTime now = f.clock.now();
        QCOMPARE(valueOf(m, "zarvel_register_up"), 1.0);
        QCOMPARE(valueOf(m, "zarvel_register_read_timestamp_seconds"), double(now.toSecsSinceEpoch()));
        QCOMPARE(valueOf(m, "zarvel_ofd_unsent_documents"), double(*faults.unsent));
        QCOMPARE(valueOf(m, "zarvel_ofd_oldest_unsent_age_seconds"), double(faults.oldestUnsent.secsTo(now)));
        QCOMPARE(valueOf(m, "zarvel_fn_days_left"), double(now.date().daysTo(faults.fnValidUntil)));
        QCOMPARE(valueOf(m, "zarvel_fn_days_left"), 17.0);
        QCOMPARE(valueOf(m, "zarvel_paper_present"), 0.0);
        QVERIFY(reg.shiftOpen);
        QCOMPARE(valueOf(m, "zarvel_shift_open"), 1.0);
        QCOMPARE(valueOf(m, "zarvel_shift_age_seconds"), double(reg.shiftOpened.secsTo(now)));

        // The API's requests by status: three receipts taken, two answers waited for, one refused.
        QCOMPARE(valueOf(m, "zarvel_api_requests", {{"status", "202"}}), 3.0);
        QCOMPARE(valueOf(m, "zarvel_api_requests", {{"status", "200"}}), 2.0);
        QCOMPARE(valueOf(m, "zarvel_api_requests", {{"status", "401"}}), 1.0);
        for (const Sample &s : m)
            if (s.family == QLatin1String("zarvel_api_requests"))
                QCOMPARE(s.type, QStringLiteral("counter"));

        // The health: no paper fails it; the storage's end and the unsent documents are named.
        QCOMPARE(valueOf(m, "zarvel_health_status", {{"status", "failing"}}), 1.0);
        QCOMPARE(valueOf(m, "zarvel_health_status", {{"status", "ok"}}), 0.0);
        for (const char *code : {"paper_out", "ofd_unsent", "storage_expiring"})
            QVERIFY2(!std::isnan(valueOf(m, "zarvel_health_reason",
                                         {{"code", code}, {"level", code == QByteArray("paper_out") ? "failing" : "degraded"}})),
                     code);
        const Answer health = c.call("GET", QStringLiteral("/v1/health"));
        QCOMPARE(health.status, 503);
        QCOMPARE(health.json().value("status").toString(), QStringLiteral("failing"));
        QStringList codes;
        for (const QJsonValue &r : health.json().value("reasons").toArray())
            codes.append(r.toObject().value("code").toString());
        QCOMPARE(codes, (QStringList{"paper_out", "ofd_unsent", "storage_expiring"}));
    }

    // A scrape answers from the last reading: the register switched off since is not asked (and
    // not noticed) until the desk reads it again.
    void scrapeNeverAsksTheRegister()
    {
        test::CycleFixture f;
        Client c(serve(f));
        app::Desk &d = *f.desk;
        // Before the first reading the register's figures are unknown, not zero.
        Answer before = c.call("GET", QStringLiteral("/metrics"));
        QCOMPARE(before.status, 200);
        QVERIFY(before.body.contains("\nzarvel_register_up 0\n"));
        QVERIFY(!before.body.contains("zarvel_ofd_unsent_documents"));
        QCOMPARE(c.call("GET", QStringLiteral("/v1/health")).json().value("reasons").toArray().at(0).toObject().value("code").toString(),
                 QStringLiteral("register_not_read"));

        QVERIFY(d.registerWatch().refresh());
        const QDateTime readAt = f.clock.now();
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        f.clock.advanceMs(30'000);
        for (int i = 0; i < 3; ++i) {
            const Answer a = c.call("GET", QStringLiteral("/metrics"));
            QVERIFY(a.body.contains("\nzarvel_register_up 1\n"));
            const QByteArray stamp =
                QByteArray("\nzarvel_register_read_timestamp_seconds ") + QByteArray::number(readAt.toSecsSinceEpoch()) + '\n';
            QVERIFY(a.body.contains(stamp));
        }
        const Answer health = c.call("GET", QStringLiteral("/v1/health"));
        QCOMPARE(health.status, 200);
        QCOMPARE(health.json().value("status").toString(), QStringLiteral("ok"));
        // The desk's next reading finds it off.
        QVERIFY(d.registerWatch().refresh());
        QCOMPARE(c.call("GET", QStringLiteral("/v1/health")).status, 503);
        QVERIFY(c.call("GET", QStringLiteral("/metrics")).body.contains("\nzarvel_register_up 0\n"));
        // Only GET.
        QCOMPARE(c.call("POST", QStringLiteral("/metrics"), "{}").status, 405);
    }

    // Timer_health reads the register every [health] read_every_s= seconds, not while a print of the
    // window holds it.
    void timerReadsBetweenPasses()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        d.settings.health.readEveryS = 60;
        d.startHealthWatch();
        QVERIFY(d.registerWatch().last());
        const QDateTime first = d.registerWatch().last()->readAt;
        f.scheduler.advance(59'000);
        QCOMPARE(d.registerWatch().last()->readAt, first);
        f.scheduler.advance(1'000);
        QCOMPARE(d.registerWatch().last()->readAt, first.addSecs(60));
    }
};

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
