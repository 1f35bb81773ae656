#include <QProcess>
#include <QtTest>

// Runs the built `zarvel-cli mark` and checks its bytes, standard error and exit status.
class TestMarkCommand : public QObject {
    Q_OBJECT
private:
    struct Run {
        QByteArray out;
        QByteArray err;
        int status = -1;
    };
    static Run run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(ZARVEL_CLI), QStringList{QStringLiteral("mark")} + args);
        if (!p.waitForFinished(30000))
            return {};
        return {p.readAllStandardOutput(), p.readAllStandardError(),
                p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1};
    }

private slots:
    void mark_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("status");
        const QString c1 = QStringLiteral("010460123456789321AbC5xYz91EE0792testtail");
        const QString c2 = QStringLiteral("010460123456789321AbC5xYz\x1d"
                                          "91EE07\x1d"
                                          "92testtail");
        const QByteArray list = "68,77,4,47,78,243,178,213,65,98,67,53,120,89,122";
        QTest::newRow("C1") << QStringList{c1} << list + "\n" << QByteArray() << 0;
        QTest::newRow("C2") << QStringList{c2} << list + ",29\n" << QByteArray() << 0;
        QTest::newRow("C1 --normalized")
            << QStringList{QStringLiteral("--normalized"), c1}
            << QByteArray("010460123456789321AbC5xYz\x1d\n") << QByteArray() << 0;
        QTest::newRow("C2 --normalized")
            << QStringList{QStringLiteral("--normalized"), c2}
            << QByteArray("010460123456789321AbC5xYz\x1d\x1d\n") << QByteArray() << 0;
        QTest::newRow("trimmed like the add command")
            << QStringList{QStringLiteral("  ") + c1 + QStringLiteral(" ")} << list + "\n"
            << QByteArray() << 0;
        QTest::newRow("empty code") << QStringList{QString()} << QByteArray(" \n") << QByteArray() << 0;
        QTest::newRow("empty code --normalized") << QStringList{QStringLiteral("--normalized"), QString()}
                                                 << QByteArray("\n") << QByteArray() << 0;
        QTest::newRow("failure")
            << QStringList{QStringLiteral("0121")} << QByteArray()
            << QStringLiteral("Что Вертун - мастер, не получается...\nОшибка разбора штрих-кода\n").toUtf8()
            << 1;
        QTest::newRow("no code") << QStringList{} << QByteArray()
                                 << QByteArray("usage: zarvel-cli mark [--normalized] CODE\n") << 2;
    }
    void mark()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, status);
        const Run r = run(args);
        QCOMPARE(r.out, out);
        QCOMPARE(r.err, err);
        QCOMPARE(r.status, status);
    }
};

QTEST_GUILESS_MAIN(TestMarkCommand)
#include "tst_markcommand.moc"
