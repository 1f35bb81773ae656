#include "fiscal/registeremulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The headless commands through the built `zarvel-cli`: load, print, auto and journal, each in a
// working folder of its own (its settings file, its application data folder).
class TestExchangeCli : public QObject {
    Q_OBJECT

    struct Run {
        QByteArray out;
        QByteArray err;
        int status = -1;
    };

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The journal's default place: an application data folder of this test function, so that
        // the functions share no journal and pass in any order.
        env.insert(QStringLiteral("XDG_DATA_HOME"),
                   path(QStringLiteral("data/") + QString::fromLatin1(QTest::currentTestFunction()) +
                        QLatin1Char('/') + QString::fromUtf8(QTest::currentDataTag())));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        return env;
    }

    // `killAt`: the step where the program kills itself (ZARVEL_KILL_AT), none when empty.
    QProcess *start(const QStringList &args, const QString &killAt = QString())
    {
        auto *p = new QProcess(this);
        p->setWorkingDirectory(m_dir.path());
        QProcessEnvironment env = environment();
        if (!killAt.isEmpty())
            env.insert(QStringLiteral("ZARVEL_KILL_AT"), killAt);
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(ZARVEL_CLI), args);
        return p;
    }
    Run run(const QStringList &args, int timeoutMs = 120000)
    {
        QProcess *p = start(args);
        Run r;
        if (p->waitForFinished(timeoutMs)) {
            r = {p->readAllStandardOutput(), p->readAllStandardError(),
                 p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1};
        } else {
            p->kill();
            p->waitForFinished();
        }
        delete p;
        return r;
    }

    static QByteArray sale(const QString &name, int price)
    {
        return (QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\n") + name +
                QStringLiteral(";1;") + QString::number(price) +
                QStringLiteral(";1 - Товар;6 - Не облагается;;;\n"))
            .toUtf8();
    }
    void write(const QString &file, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList printedNames(const QString &registerDir) const
    {
        QString error;
        QStringList names;
        const auto state = zarvel::fiscal::RegisterEmulator::readState(registerDir, &error);
        if (!state)
            return names;
        for (const auto &doc : state->journal) {
            if (doc.closed && !doc.cancelled && !doc.positions.isEmpty())
                names.append(doc.positions.first().name);
        }
        return names;
    }

    // The register's documents made of `kind` (a correction receipt: Receipt with its basis), each
    // as its sum or its first position's name.
    QStringList documents(const QString &registerDir, zarvel::fiscal::DocumentKind kind, bool correction = false) const
    {
        QString error;
        QStringList made;
        const auto state = zarvel::fiscal::RegisterEmulator::readState(registerDir, &error);
        if (!state)
            return made;
        for (const auto &doc : state->journal) {
            if (doc.kind != kind || !doc.closed || doc.cancelled || doc.correction.has_value() != correction)
                continue;
            made.append(doc.positions.isEmpty() ? doc.total.toString() : doc.positions.first().name);
        }
        return made;
    }
    static QString printStatus(const QByteArray &json)
    {
        return QJsonDocument::fromJson(json)
            .object()
            .value(QStringLiteral("print"))
            .toObject()
            .value(QStringLiteral("status"))
            .toString();
    }
    static QByteArray correction(const QString &name)
    {
        return (QStringLiteral("1\n0 - Наличными\n\n7 - Чек коррекции прихода\n4 - Полный расчет\n\n\n\n"
                               "1 - По предписанию\n2026-01-15\nП-17\n") +
                name + QStringLiteral(";1;100;1 - Товар;13 - 22%;\n"))
            .toUtf8();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The shortest delays; the rest as the shop has it.
        write(path(QStringLiteral("Zarvel_simple_a.ini")),
              "[system]\nse_timer=1000\nse_timer_delay=100\nse_timer_delay1=100\n[session_default]\nchbx_"
              "protokol=1\n");
    }

    void loadJson_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("total");
        QTest::newRow("comma") << QStringList{QStringLiteral("--decimal-separator"), QStringLiteral(",")}
                               << QByteArray("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\n"
                                             "Хлеб;2;45,50;1 - Товар;6 - Не облагается;;;\n")
                               << QStringLiteral("45,50") << QStringLiteral("91");
        QTest::newRow("point") << QStringList{QStringLiteral("--decimal-separator"), QStringLiteral(".")}
                               << QByteArray("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n\n\n\n"
                                             "Хлеб;2;45.5;1 - Товар;6 - Не облагается\n")
                               << QStringLiteral("45.5") << QStringLiteral("91");
        QTest::newRow("cp1251") << QStringList{QStringLiteral("--encoding"), QStringLiteral("cp1251"),
                                               QStringLiteral("--decimal-separator"), QStringLiteral(",")}
                                << QByteArray("1\n0 - \xCD\xE0\xEB\xE8\xF7\xED\xFB\xEC\xE8\n\n"
                                              "1 - \xD7\xE5\xEA \xEF\xF0\xE8\xF5\xEE\xE4\xE0\n\n\n\n\n"
                                              "\xD5\xEB\xE5\xE1;2;45,50;1 - \xD2\xEE\xE2\xE0\xF0;"
                                              "6 - \xCD\xE5 \xEE\xE1\xEB\xE0\xE3\xE0\xE5\xF2\xF1\xFF\n")
                                << QStringLiteral("45,50") << QStringLiteral("91");
    }
    void loadJson()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, price);
        QFETCH(QString, total);
        const QString file = path(QStringLiteral("in/obmen_7_123.csv"));
        write(file, bytes);
        const Run r =
            run(QStringList{QStringLiteral("load"), file} + options + QStringList{QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o.keys(), (QStringList{"log", "messages", "params", "rows", "totals"}));
        const QJsonObject params = o.value(QStringLiteral("params")).toObject();
        QCOMPARE(params.keys(),
                 (QStringList{"cb_sno", "cb_sposob", "cb_type_check", "cb_type_raschet", "e_numberoper",
                              "e_sum_avans", "e_sum_beznal", "e_sumclient", "se_otdel"}));
        QCOMPARE(params.value(QStringLiteral("se_otdel")).toString(), QStringLiteral("1"));
        QCOMPARE(params.value(QStringLiteral("cb_sposob")).toString(), QStringLiteral("0 - Наличными"));
        QCOMPARE(params.value(QStringLiteral("e_numberoper")).toString(), QStringLiteral("7"));
        const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toArray().size(), 10);
        QCOMPARE(rows.at(0).toArray().at(1).toString(), QStringLiteral("Хлеб"));
        QCOMPARE(rows.at(0).toArray().at(3).toString(), price);
        QCOMPARE(o.value(QStringLiteral("totals")).toObject().value(QStringLiteral("e_itogo")).toString(),
                 total);
        QCOMPARE(o.value(QStringLiteral("messages")).toArray().size(), 0);
        QCOMPARE(o.value(QStringLiteral("log")).toArray().first().toString(),
                 QStringLiteral("Нашли файл,загружаем."));
    }

    void loadOfALockedOrMissingFile()
    {
        const Run r = run(
            {QStringLiteral("load"), path(QStringLiteral("in/obmen_none.csv")), QStringLiteral("--json")});
        QCOMPARE(r.status, 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        QCOMPARE(o.value(QStringLiteral("messages")).toArray().first().toString(),
                 QStringLiteral("Файл заблокирован"));
    }

    // A VAT text the sender did not take from the list: the load names the line and the text,
    // and print ends not printed with nothing sent to the register.
    void unknownListTextIsRefused()
    {
        const QString file = path(QStringLiteral("in/obmen_2_2.csv"));
        write(file, QByteArray("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n100\n\n\n"
                               "Хлеб;1;50;1 - Товар;6 - Не облагается;\nМолоко;1;50;1 - Товар;20%;\n"));
        Run r = run({QStringLiteral("load"), file, QStringLiteral("--json")});
        QCOMPARE(r.status, 1);
        QJsonObject o = QJsonDocument::fromJson(r.out).object();
        const QString message = QStringLiteral("Строка 10: ставка НДС «20%» не из списка");
        QCOMPARE(o.value(QStringLiteral("messages")).toArray(), QJsonArray{message});
        QVERIFY(o.value(QStringLiteral("rows")).toArray().isEmpty());

        const QString reg = path(QStringLiteral("refused-register"));
        r = run({QStringLiteral("print"), file, QStringLiteral("--register"), reg, QStringLiteral("--json")});
        QCOMPARE(r.status, 1);
        o = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("print")).toObject();
        QCOMPARE(o.value(QStringLiteral("status")).toString(), QStringLiteral("not-printed"));
        QCOMPARE(o.value(QStringLiteral("reason")).toString(), message);
        QString error;
        const auto state = zarvel::fiscal::RegisterEmulator::readState(reg, &error);
        QVERIFY(!state || state->journal.isEmpty()); // the register was never even opened
    }

    void printExitsZeroOnlyWhenPrinted()
    {
        const QString file = path(QStringLiteral("in/obmen_1_1.csv"));
        write(file, sale(QStringLiteral("Печенье"), 30));
        const QString reg = path(QStringLiteral("print-register"));
        Run r =
            run({QStringLiteral("print"), file, QStringLiteral("--register"), reg, QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        QCOMPARE(QJsonDocument::fromJson(r.out)
                     .object()
                     .value(QStringLiteral("print"))
                     .toObject()
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("printed"));
        QCOMPARE(printedNames(reg), QStringList{QStringLiteral("Печенье")});
        write(QDir(reg).filePath(QStringLiteral("faults.txt")), "refuse-close\n");
        r = run({QStringLiteral("print"), file, QStringLiteral("--register"), reg});
        QCOMPARE(r.status, 1);
        QCOMPARE(printedNames(reg).size(), 1);
    }

    // Cash in and cash out with either separator; the same key again finds its movement (never a
    // second), another movement under it is refused; a sum the register would refuse sends nothing.
    void cashInAndOut()
    {
        using zarvel::fiscal::DocumentKind;
        const QString reg = path(QStringLiteral("cash-register"));
        const auto cash = [&](const QStringList &more) {
            return run(QStringList{QStringLiteral("cash")} + more + QStringList{QStringLiteral("--register"), reg});
        };
        Run r = cash({QStringLiteral("in"), QStringLiteral("1500,50"), QStringLiteral("--key"), QStringLiteral("k1"),
                      QStringLiteral("--json")});
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(printStatus(r.out), QStringLiteral("printed"));
        const QJsonObject sale = QJsonDocument::fromJson(r.out).object().value(QStringLiteral("sale")).toObject();
        QCOMPARE(sale.value(QStringLiteral("kind")).toString(), QStringLiteral("cash_in"));
        QCOMPARE(sale.value(QStringLiteral("total")).toString(), QStringLiteral("1500.5"));
        QCOMPARE(sale.value(QStringLiteral("state")).toString(), QStringLiteral("done"));
        r = cash({QStringLiteral("out"), QStringLiteral("200.25")});
        QCOMPARE(r.status, 0);
        r = cash({QStringLiteral("in"), QStringLiteral("1500.5"), QStringLiteral("--key"), QStringLiteral("k1")});
        QCOMPARE(r.status, 0);
        r = cash({QStringLiteral("in"), QStringLiteral("15"), QStringLiteral("--key"), QStringLiteral("k1")});
        QCOMPARE(r.status, 1);
        QVERIFY(r.err.contains("k1"));
        for (const char *bad : {"0", "1,005", "x", "1 000"}) {
            r = cash({QStringLiteral("out"), QString::fromLatin1(bad)});
            QCOMPARE(r.status, 2);
        }
        QCOMPARE(documents(reg, DocumentKind::CashIncome), QStringList{QStringLiteral("1500.5")});
        QCOMPARE(documents(reg, DocumentKind::CashOutcome), QStringList{QStringLiteral("200.25")});
    }

    // Killed with SIGKILL while a cash movement or a correction receipt is on its way, then the
    // same command again (the same key, the same file): the register made it once.
    void documentKilledOnItsWay_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("killAt");
        for (const char *document : {"cash in", "cash out", "correction"}) {
            for (const char *step : {"IntentRecorded", "Printed"})
                QTest::addRow("%s at %s", document, step) << QString::fromLatin1(document) << QString::fromLatin1(step);
        }
    }
    void documentKilledOnItsWay()
    {
#ifdef Q_OS_WIN
        QSKIP("kill -9 is a POSIX test");
#endif
        using zarvel::fiscal::DocumentKind;
        QFETCH(QString, document);
        QFETCH(QString, killAt);
        const QString folder = QStringLiteral("killed/") + QString(document).replace(QLatin1Char(' '), QLatin1Char('_')) +
                               QLatin1Char('_') + killAt;
        const QString reg = path(folder + QStringLiteral("/register"));
        const QString file = path(folder + QStringLiteral("/in/correction.csv"));
        write(file, correction(QStringLiteral("Исправление")));
        QStringList args;
        if (document == QLatin1String("correction"))
            args = {QStringLiteral("print"), file};
        else
            args = {QStringLiteral("cash"), document.section(QLatin1Char(' '), 1), QStringLiteral("300"),
                    QStringLiteral("--key"), QStringLiteral("shift-start")};
        args << QStringLiteral("--register") << reg << QStringLiteral("--json");
        QProcess *p = start(args, killAt);
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        delete p;

        const Run r = run(args);
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(printStatus(r.out), QStringLiteral("printed"));
        if (document == QLatin1String("correction"))
            QCOMPARE(documents(reg, DocumentKind::Receipt, true), QStringList{QStringLiteral("Исправление")});
        else
            QCOMPARE(documents(reg, document == QLatin1String("cash in") ? DocumentKind::CashIncome
                                                                         : DocumentKind::CashOutcome),
                     QStringList{QStringLiteral("300")});
        const QJsonArray sales = QJsonDocument::fromJson(run({QStringLiteral("journal"), QStringLiteral("--json")}).out).array();
        QCOMPARE(sales.size(), 1);
        QCOMPARE(sales.first().toObject().value(QStringLiteral("state")).toString(), QStringLiteral("done"));
    }

    // Three sales through automatic mode, then the same files again: printed once each.
    void autoUntilIdleAndJournal()
    {
        const QString in = path(QStringLiteral("auto/in"));
        const QString archive = path(QStringLiteral("auto/archive"));
        const QString reg = path(QStringLiteral("auto/register"));
        QDir().mkpath(archive);
        for (int i = 1; i <= 3; ++i)
            write(QDir(in).filePath(QStringLiteral("obmen_%1_%1.csv").arg(i)),
                  sale(QStringLiteral("Товар %1").arg(i), 10 * i));
        const QStringList args{QStringLiteral("auto"),
                               QStringLiteral("--exchange"),
                               in,
                               QStringLiteral("--archive"),
                               archive,
                               QStringLiteral("--register"),
                               reg,
                               QStringLiteral("--until-idle")};
        Run r = run(args);
        QVERIFY2(r.status == 0, r.err.constData());
        QCOMPARE(printedNames(reg), (QStringList{"Товар 1", "Товар 2", "Товар 3"}));
        QVERIFY(QDir(in).entryList(QDir::Files).isEmpty());
        QVERIFY(r.out.contains("Печатаем, идем искать и загружать следующий"));

        r = run({QStringLiteral("journal"), QStringLiteral("--json")});
        QCOMPARE(r.status, 0);
        const QJsonArray sales = QJsonDocument::fromJson(r.out).array();
        QCOMPARE(sales.size(), 3);
        for (const QJsonValue &s : sales) {
            QCOMPARE(s.toObject().value(QStringLiteral("state")).toString(), QStringLiteral("done"));
            QCOMPARE(s.toObject().value(QStringLiteral("source")).toString(), QStringLiteral("file"));
        }
        r = run({QStringLiteral("journal"), QStringLiteral("--day"), QStringLiteral("2001-01-01"),
                 QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), 0);

        // The same three files once more after theirs went to the archive: the producer sells the
        // same again, and each is a new sale.
        for (int i = 1; i <= 3; ++i)
            write(QDir(in).filePath(QStringLiteral("obmen_%1_%1.csv").arg(i)),
                  sale(QStringLiteral("Товар %1").arg(i), 10 * i));
        r = run(args);
        QCOMPARE(r.status, 0);
        QCOMPARE(printedNames(reg).size(), 6);
        QVERIFY(r.out.contains("повторная продажа: obmen_1_1.csv"));
    }

    // Killed with SIGKILL at each step of a sale's life (the first or the second sale there) and
    // started again on the same folders: every sale is printed exactly once and every sale of the
    // journal ends done.
    void killedAtEachStep_data()
    {
        QTest::addColumn<QString>("killAt");
        for (const char *step : {"SaleRecorded", "FileMoved", "IntentRecorded", "Printed", "OutcomeRecorded"}) {
            for (int n = 1; n <= 2; ++n) {
                const QString at = QStringLiteral("%1:%2").arg(QLatin1String(step)).arg(n);
                QTest::newRow(qPrintable(at)) << at;
            }
        }
    }
    void killedAtEachStep()
    {
#ifdef Q_OS_WIN
        QSKIP("kill -9 is a POSIX test");
#endif
        QFETCH(QString, killAt);
        const QString folder = QStringLiteral("kill/") + QString(killAt).replace(QLatin1Char(':'), QLatin1Char('_'));
        const QString in = path(folder + QStringLiteral("/in"));
        const QString archive = path(folder + QStringLiteral("/archive"));
        const QString reg = path(folder + QStringLiteral("/register"));
        QDir().mkpath(archive);
        const int files = 3;
        for (int i = 1; i <= files; ++i)
            write(QDir(in).filePath(QStringLiteral("obmen_%1_%1.csv").arg(i)), sale(QStringLiteral("Продажа %1").arg(i), i));
        const QStringList args{QStringLiteral("auto"), QStringLiteral("--exchange"), in, QStringLiteral("--archive"),
                               archive, QStringLiteral("--register"), reg, QStringLiteral("--until-idle")};
        QProcess *p = start(args, killAt);
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::CrashExit);
        delete p;

        const Run r = run(args);
        QVERIFY2(r.status == 0, r.err.constData());
        QStringList printed = printedNames(reg);
        printed.sort();
        QCOMPARE(printed, (QStringList{"Продажа 1", "Продажа 2", "Продажа 3"}));
        const Run journal = run({QStringLiteral("journal"), QStringLiteral("--json")});
        const QJsonArray sales = QJsonDocument::fromJson(journal.out).array();
        QCOMPARE(sales.size(), files);
        for (const QJsonValue &s : sales)
            QCOMPARE(s.toObject().value(QStringLiteral("state")).toString(), QStringLiteral("done"));
    }
};

QTEST_GUILESS_MAIN(TestExchangeCli)
#include "tst_exchangecli.moc"
