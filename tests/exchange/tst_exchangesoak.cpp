#include "cyclefixture.h"

#include "sales/salesjournal.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace zarvel;
using sales::SaleState;

using test::Crash;

// Many sales through the automatic cycle while the register fails in every way it can and the
// program is killed at random moments: every sale ends as exactly one receipt on the register, or
// is reported ("failed", with its reason and its file kept in the archive). None is lost, none is
// printed twice.
class TestExchangeSoak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void manySalesRandomFaultsRandomCrashes()
    {
        const int files = qEnvironmentVariableIsSet("ZARVEL_SOAK_FILES")
                              ? qEnvironmentVariableIntValue("ZARVEL_SOAK_FILES")
                              : 500;
        const quint32 seed = qEnvironmentVariableIsSet("ZARVEL_SOAK_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZARVEL_SOAK_SEED"))
                                 : 20211503u;
        QRandomGenerator rng(seed);
        test::CycleFixture f;
        // The cashier loads paper (or switches the register on) when told; the message goes.
        f.dialogs.onMessage = [&](const QString &) { f.setFaults({}); };

        QStringList names;
        for (int i = 0; i < files; ++i) {
            const QString name =
                QStringLiteral("obmen_%1_%2.csv").arg(i % 97).arg(i, 5, 10, QLatin1Char('0'));
            names.append(QStringLiteral("Товар %1").arg(i));
            f.drop(name, test::CycleFixture::sale(names.last(), QString::number(10 + i % 50)));
        }

        int crashes = 0;
        int reports = 0;
        const auto start = [&] {
            // Between two runs another program prints an X or a Z report now and then.
            if (f.desk && rng.bounded(3) == 0) {
                f.reportFromOutside(rng.bounded(2) == 0);
                ++reports;
            }
            // Now and then the program dies inside a step.
            test::crashSometimes(f.restart(true, 1000, 100, 100), rng, 4);
        };
        start();
        for (int round = 0; round < files * 40; ++round) {
            f.setFaults(rng.bounded(3) == 0 ? test::randomFaults(rng, 14) : fiscal::EmulatorFaults());
            try {
                f.scheduler.advance(100 + rng.bounded(1500));
            } catch (const Crash &) {
                ++crashes;
                start();
                continue;
            }
            if (rng.bounded(25) == 0) {
                // Killed between two ticks.
                ++crashes;
                start();
            }
            if (f.exchangeFiles().isEmpty() && round % 20 == 0) {
                bool pending = false;
                for (const sales::Sale &s : f.sales())
                    pending = pending || sales::isPending(s.state);
                if (!pending)
                    break;
            }
        }
        // The register works again: whatever waits is finished.
        f.setFaults({});
        f.restart(true, 1000, 100, 100);
        f.scheduler.advance(120000);

        QVERIFY(f.exchangeFiles().isEmpty());
        const QStringList printed = f.printedNames();
        const QList<sales::Sale> sales = f.sales();
        QHash<QString, int> times;
        for (const QString &n : printed)
            ++times[n];
        int done = 0;
        int failed = 0;
        QHash<QString, SaleState> stateOfKey;
        for (const sales::Sale &s : sales) {
            QVERIFY2(!stateOfKey.contains(s.key), qPrintable(QStringLiteral("two sales of ") + s.key));
            stateOfKey[s.key] = s.state;
            QVERIFY2(s.state == SaleState::Done || s.state == SaleState::Failed,
                     qPrintable(s.key + QStringLiteral(" ") + sales::saleStateText(s.state)));
            if (s.state == SaleState::Failed) {
                // No fault of the soak refuses a receipt for its content: a lost link, paper out,
                // a register switched off or a failing component only make a sale wait.
                qWarning("%s failed: %s", qPrintable(s.key), qPrintable(s.reason));
                ++failed;
                QVERIFY(!s.reason.isEmpty());
                QVERIFY(s.archivePath.endsWith(QStringLiteral("_ОШИБКА.txt")) &&
                        QFile::exists(s.archivePath));
            } else {
                ++done;
            }
        }
        QCOMPARE(sales.size(), files);
        QCOMPARE(failed, 0);
        QCOMPARE(done, files);
        for (int i = 0; i < files; ++i) {
            const sales::Sale &s = sales.at(i);
            const QString name =
                names.at(QStringView(s.key).split(QLatin1Char('_')).last().chopped(4).toInt());
            const int n = times.value(name);
            QVERIFY2(n == (s.state == SaleState::Done ? 1 : 0),
                     qPrintable(QStringLiteral("%1 printed %2 times, state %3")
                                    .arg(name)
                                    .arg(n)
                                    .arg(sales::saleStateText(s.state))));
        }
        // Nothing left open on the register.
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal)
            QVERIFY(doc.closed || doc.cancelled);
        qInfo("%d files: %d printed, %d reported as not printed, %d crashes, %d reports between runs", files, done,
              failed, crashes, reports);
        QVERIFY(crashes > 0);
    }

    // A producer that writes its files slowly: most in place, a piece at a time with pauses
    // shorter than the settle time, some under another name and then renamed; meanwhile the
    // register fails and the program dies at random. Every file becomes exactly one receipt, and
    // a whole one: all its goods on the register.
    void slowProducerRandomFaultsRandomCrashes()
    {
        const int files = qEnvironmentVariableIsSet("ZARVEL_SOAK_FILES")
                              ? qEnvironmentVariableIntValue("ZARVEL_SOAK_FILES") / 3
                              : 150;
        const quint32 seed = qEnvironmentVariableIsSet("ZARVEL_SOAK_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZARVEL_SOAK_SEED"))
                                 : 20211504u;
        QRandomGenerator rng(seed);
        test::CycleFixture f;
        f.settleMs = 1000;
        f.dialogs.onMessage = [&](const QString &) { f.setFaults({}); };

        QList<int> goods;
        int crashes = 0;
        const auto start = [&] { test::crashSometimes(f.restart(true, 1000, 100, 100), rng, 4); };
        start();
        int writing = -1;               // the file being written in place
        QList<QByteArray> pieces;       // what is left of it
        int nextFile = 0;
        const auto advance = [&](int ms) {
            try {
                f.scheduler.advance(ms);
            } catch (const Crash &) {
                ++crashes;
                start();
            }
        };
        while (nextFile < files || writing >= 0) {
            f.setFaults(rng.bounded(4) == 0 ? test::randomFaults(rng, 14) : fiscal::EmulatorFaults());
            if (writing < 0) {
                const int i = nextFile++;
                goods.append(1 + int(rng.bounded(5u)));
                QByteArray bytes = "1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n" +
                                   QByteArray::number(goods.last() * 10) + "\n\n\n";
                for (int k = 1; k <= goods.last(); ++k)
                    bytes += QStringLiteral("Товар %1.%2;1;10;1 - Товар;6 - Не облагается;\n").arg(i).arg(k).toUtf8();
                const QString name = QStringLiteral("obmen_%1.csv").arg(i, 4, 10, QLatin1Char('0'));
                if (rng.bounded(3) == 0) {
                    // Under another name, then renamed: complete when it appears.
                    const QString temp = QDir(f.exchangeDir()).filePath(QStringLiteral("new.tmp"));
                    QFile file(temp);
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    QCOMPARE(file.write(bytes), bytes.size());
                    file.close();
                    QVERIFY(QFile::rename(temp, QDir(f.exchangeDir()).filePath(name)));
                } else {
                    writing = i;
                    pieces.clear();
                    while (!bytes.isEmpty()) {
                        const int n = std::min<int>(int(bytes.size()), 1 + int(rng.bounded(60u)));
                        pieces.append(bytes.left(n));
                        bytes.remove(0, n);
                    }
                }
            }
            if (writing >= 0) {
                QFile file(QDir(f.exchangeDir()).filePath(QStringLiteral("obmen_%1.csv").arg(writing, 4, 10, QLatin1Char('0'))));
                QVERIFY(file.open(QIODevice::Append));
                QCOMPARE(file.write(pieces.first()), pieces.first().size());
                file.close();
                pieces.removeFirst();
                if (pieces.isEmpty())
                    writing = -1;
            }
            // A pause shorter than the settle time while a file is being written.
            advance(100 + int(rng.bounded(writing >= 0 ? 600u : 1500u)));
            if (rng.bounded(40) == 0) {
                ++crashes;
                start();
            }
        }
        f.setFaults({});
        f.restart(true, 1000, 100, 100);
        for (int i = 0; i < files * 3 && !f.exchangeFiles().isEmpty(); ++i)
            f.scheduler.advance(5000);
        f.scheduler.advance(120000);

        QVERIFY(f.exchangeFiles().isEmpty());
        QHash<int, int> receipts;
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
            QVERIFY(doc.closed || doc.cancelled);
            if (doc.kind != fiscal::DocumentKind::Receipt || doc.cancelled || doc.positions.isEmpty())
                continue;
            const int i = doc.positions.first().name.mid(6).section(QLatin1Char('.'), 0, 0).toInt();
            ++receipts[i];
            QVERIFY2(doc.positions.size() == goods.at(i),
                     qPrintable(QStringLiteral("file %1: %2 of %3 goods").arg(i).arg(doc.positions.size()).arg(goods.at(i))));
        }
        for (int i = 0; i < files; ++i)
            QVERIFY2(receipts.value(i) == 1, qPrintable(QStringLiteral("file %1 printed %2 times").arg(i).arg(receipts.value(i))));
        const QList<sales::Sale> sales = f.sales();
        QCOMPARE(sales.size(), files); // nothing was ever taken half
        for (const sales::Sale &s : sales)
            QVERIFY2(s.state == SaleState::Done, qPrintable(s.key + QStringLiteral(" ") + s.reason));
        qInfo("%d files written slowly: all printed whole once, %d crashes", files, crashes);
    }
};

QTEST_GUILESS_MAIN(TestExchangeSoak)
#include "tst_exchangesoak.moc"
