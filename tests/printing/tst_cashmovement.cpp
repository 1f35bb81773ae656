#include "printing/cashmovement.h"
#include "printingfixture.h"

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;

Q_DECLARE_METATYPE(zarvel::printing::PrintStatus)

namespace {

// The register makes the cash movement, then the link drops before its answer comes back.
class AnswerLostDriver : public RecordingDriver {
public:
    AnswerLostDriver(std::unique_ptr<FiscalDriver> inner, QStringList &calls, bool countLost)
        : RecordingDriver(std::move(inner), calls), m_countLost(countLost)
    {
    }
    int cashIncome() override { return lose(RecordingDriver::cashIncome()); }
    int cashOutcome() override { return lose(RecordingDriver::cashOutcome()); }
    int queryData() override
    {
        if (m_lost && m_countLost)
            throw fiscal::DriverError(QStringLiteral("нет связи"));
        return RecordingDriver::queryData();
    }

private:
    int lose(int)
    {
        m_lost = true;
        throw fiscal::DriverError(QStringLiteral("нет ответа от ККМ"));
    }
    bool m_countLost;
    bool m_lost = false;
};

} // namespace

// Cash in and cash out at the register: the sum sent, the document on the tape, the register's
// count of documents recorded before it, and a failed answer judged by that count.
class TestCashMovement : public QObject {
    Q_OBJECT

    struct Run {
        PrintResult result;
        QList<PrintIntent> intents;
    };
    static Run cash(PrintingFixture &f, CashMovement movement, const QString &sum)
    {
        Run run;
        PrintingContext ctx = f.context();
        ctx.beforeOpen = [&run](const PrintIntent &i) {
            run.intents.append(i);
            return true;
        };
        ReceiptPrinter printer(std::move(ctx));
        if (!f.session.driverinitial())
            qWarning("the session did not start");
        run.result = printer.printCash(movement, receipt::Money::parse(sum, QLatin1Char(',')));
        try {
            f.session.disconnect_kkm();
        } catch (const fiscal::DriverError &) {
        }
        return run;
    }
    static int made(PrintingFixture &f, CashMovement movement)
    {
        return int(f.documents(movement == CashMovement::In ? fiscal::DocumentKind::CashIncome
                                                            : fiscal::DocumentKind::CashOutcome)
                       .size());
    }

private slots:
    // The document of each movement and sum, in a closed shift (opened first, a document of its
    // own) and in an open one; the count recorded is the one just before the movement itself.
    void made_data()
    {
        QTest::addColumn<bool>("income");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<bool>("shiftOpen");
        QTest::addColumn<QString>("tapeLine");
        QTest::newRow("cash in, shift closed") << true << "1500,5" << false << "=1500.50";
        QTest::newRow("cash out, shift open") << false << "0,01" << true << "=0.01";
        QTest::newRow("cash in of a large sum") << true << "9999999,99" << true << "=9999999.99";
    }
    void made()
    {
        QFETCH(bool, income);
        QFETCH(QString, sum);
        QFETCH(bool, shiftOpen);
        QFETCH(QString, tapeLine);
        PrintingFixture f;
        if (shiftOpen) {
            f.add(QStringLiteral("Хлеб"), QStringLiteral("1"), QStringLiteral("10"));
            f.form.Itogo();
            QCOMPARE(f.print(), PrintStatus::Printed);
        }
        const qint64 before = shiftOpen ? f.state().lastSequence : 0;
        const CashMovement movement = income ? CashMovement::In : CashMovement::Out;
        const Run run = cash(f, movement, sum);
        QCOMPARE(run.result.status, PrintStatus::Printed);
        QCOMPARE(made(f, movement), 1);
        QCOMPARE(run.intents.size(), 1);
        QCOMPARE(run.intents.first().documentCounter, before + (shiftOpen ? 0 : 1));
        QCOMPARE(run.intents.first().total->toString(), receipt::Money::parse(sum, QLatin1Char(',')).toString(QLatin1Char('.')));
        QCOMPARE(f.state().lastSequence, run.intents.first().documentCounter + 1);
        QVERIFY2(f.tape().contains(income ? QStringLiteral("ВНЕСЕНИЕ") : QStringLiteral("ВЫПЛАТА")), qPrintable(f.tape()));
        QVERIFY2(f.tape().contains(tapeLine), qPrintable(f.tape()));
    }

    // What the register refuses and what never reaches it: nothing made, NotPrinted with the
    // reason; a failure after the command judged by the count.
    void notMade_data()
    {
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("zero") << "0" << QByteArray() << "сумма должна быть больше нуля" << false;
        QTest::newRow("finer than a kopeck") << "1,005" << QByteArray() << "сумма точнее копейки" << false;
        QTest::newRow("switched off") << "100" << QByteArray("offline\n") << "" << true;
        QTest::newRow("the component fails at the command")
            << "100" << QByteArray("fail-at cashIncome\n") << "сбой драйвера ККМ" << false;
        QTest::newRow("paper out") << "100" << QByteArray("paper-out\n") << "ККМ отказала" << false;
    }
    void notMade()
    {
        QFETCH(QString, sum);
        QFETCH(QByteArray, faults);
        QFETCH(QString, reason);
        QFETCH(bool, unavailable);
        PrintingFixture f;
        if (!faults.isEmpty())
            f.setFaults(faults);
        const Run run = cash(f, CashMovement::In, sum);
        QCOMPARE(run.result.status, PrintStatus::NotPrinted);
        QVERIFY2(run.result.reason.contains(reason), qPrintable(run.result.reason));
        QCOMPARE(run.result.unavailable, unavailable);
        f.clearFaults();
        QCOMPARE(made(f, CashMovement::In), 0);
    }

    // A failure once the command was on its way is judged by the count: the register made it and
    // its answer was lost (the count tells, or cannot be read either: unknown, the queue settles
    // it later); the link dropped as the command went (nothing made, nothing to read: unknown).
    void afterTheCommand_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<PrintStatus>("status");
        QTest::addColumn<int>("documents");
        QTest::newRow("answer lost, the count tells") << "answer" << PrintStatus::Printed << 1;
        QTest::newRow("answer lost, nor the count") << "answer and count" << PrintStatus::Unknown << 1;
        QTest::newRow("the link drops at the command") << "no-link" << PrintStatus::Unknown << 0;
    }
    void afterTheCommand()
    {
        QFETCH(QString, fault);
        QFETCH(PrintStatus, status);
        QFETCH(int, documents);
        PrintingFixture f;
        if (fault == QLatin1String("no-link")) {
            f.setFaults("no-link-at cashOutcome\n");
        } else {
            const bool countLost = fault.contains(QLatin1String("count"));
            f.makeDriver = [&f, countLost](std::unique_ptr<FiscalDriver> inner) -> std::unique_ptr<FiscalDriver> {
                return std::make_unique<AnswerLostDriver>(std::move(inner), f.calls, countLost);
            };
        }
        const Run run = cash(f, CashMovement::Out, QStringLiteral("250"));
        QCOMPARE(run.result.status, status);
        f.clearFaults();
        QCOMPARE(made(f, CashMovement::Out), documents);
    }
};

QTEST_GUILESS_MAIN(TestCashMovement)
#include "tst_cashmovement.moc"
