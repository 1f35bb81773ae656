// The Prometheus text format as written: HELP and TYPE before the samples, label values and help
// texts escaped so that no text can end a line or a value early, numbers as the format reads them.
#include "health/metricstext.h"

#include <QtTest>
#include <cmath>
#include <limits>

using namespace zarvel::health;

class TestMetricsText : public QObject {
    Q_OBJECT

private slots:
    void labelValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "done" << "done";
        QTest::newRow("quote") << "a\"b" << "a\\\"b";
        QTest::newRow("backslash") << "C:\\obmen" << "C:\\\\obmen";
        QTest::newRow("line feed") << "one\ntwo" << "one\\ntwo";
        QTest::newRow("forged sample") << "x\"} 1\nzarvel_fake 2" << "x\\\"} 1\\nzarvel_fake 2";
        QTest::newRow("cyrillic") << "Нет связи" << "Нет связи";
        QTest::newRow("empty") << "" << "";
    }
    void labelValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(MetricsText::escapeLabelValue(value), escaped);
        MetricsText m;
        m.family(QStringLiteral("zarvel_x"), QStringLiteral("X."), "gauge");
        m.sample(1, {{QStringLiteral("reason"), value}});
        const QList<QByteArray> lines = m.text().split('\n');
        // HELP, TYPE, one sample, and the end of the last line: nothing the value holds adds a line.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(2), "zarvel_x{reason=\"" + escaped.toUtf8() + "\"} 1");
    }

    void helpAndType()
    {
        MetricsText m;
        m.family(QStringLiteral("zarvel_requests_total"), QStringLiteral("By status.\nA \\ second line."), "counter");
        m.sample(3, {{QStringLiteral("status"), QStringLiteral("200")}, {QStringLiteral("kind"), QStringLiteral("a")}});
        QCOMPARE(m.text(), QByteArray("# HELP zarvel_requests_total By status.\\nA \\\\ second line.\n"
                                      "# TYPE zarvel_requests_total counter\n"
                                      "zarvel_requests_total{status=\"200\",kind=\"a\"} 3\n"));
    }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("negative days") << -3.0 << QByteArray("-3");
        QTest::newRow("unix time") << 1797163200.0 << QByteArray("1797163200");
        QTest::newRow("fraction") << 0.25 << QByteArray("0.25");
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << QByteArray("NaN");
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << QByteArray("+Inf");
        QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << QByteArray("-Inf");
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, text);
        QCOMPARE(MetricsText::number(value), text);
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("metric") << "zarvel_sales" << true;
        QTest::newRow("colon") << "zarvel:sales" << true;
        QTest::newRow("digit first") << "1zarvel" << false;
        QTest::newRow("dash") << "zarvel-sales" << false;
        QTest::newRow("blank") << "zarvel sales" << false;
        QTest::newRow("empty") << "" << false;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(MetricsText::validName(name), valid);
    }
};

QTEST_GUILESS_MAIN(TestMetricsText)
#include "tst_metricstext.moc"
