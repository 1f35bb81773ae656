// The built programs: their versions, and the files the window program looks for beside itself.

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QtTest>

// Runs the two built programs and reads files beside the window program; the paths and the
// expected version come in as the macros ZARVEL_SIMPLE, ZARVEL_CLI and ZARVEL_VERSION.
// versions_data gives versions one row per program, and each row starts that program with
// --version and checks its whole standard output. The other slot starts no process.
class TestProgramFiles : public QObject {
    Q_OBJECT
private slots:
    // Both programs print the four-part version of the window caption.
    void versions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("name");
        QTest::newRow("window") << QStringLiteral(ZARVEL_SIMPLE) << QStringLiteral("zarvel_simple");
        QTest::newRow("tool") << QStringLiteral(ZARVEL_CLI) << QStringLiteral("zarvel-cli");
    }
    void versions()
    {
        QFETCH(QString, program);
        QFETCH(QString, name);
        QProcess process;
        process.start(program, {QStringLiteral("--version")});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        // The output must be exactly the row's name, one blank, the version and one newline; the
        // version itself must then be four dot-separated whole numbers.
        QCOMPARE(out, name + QLatin1Char(' ') + QStringLiteral(ZARVEL_VERSION) + QLatin1Char('\n'));
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(QStringLiteral(ZARVEL_VERSION))
                    .hasMatch());
    }

    // "Мануал" opens the program folder's "manual.pdf"; the tray shows its "atol.ico".
    void manualAndTrayPictureBesideTheProgram()
    {
        const QString folder = QFileInfo(QStringLiteral(ZARVEL_SIMPLE)).absolutePath();
        QFile manual(folder + QStringLiteral("/manual.pdf"));
        QVERIFY(manual.open(QIODevice::ReadOnly));
        // The first five bytes must be the PDF header, and the file must be longer than 10000
        // bytes.
        QVERIFY(manual.read(5) == "%PDF-");
        QVERIFY(manual.size() > 10000);
        QImageReader tray(folder + QStringLiteral("/atol.ico"));
        const QImage picture = tray.read();
        QVERIFY2(!picture.isNull(), qPrintable(tray.errorString()));
        // The first image in the icon must decode and be 32 by 32 pixels; if it does not decode,
        // the reader's error text is shown.
        QCOMPARE(picture.size(), QSize(32, 32));
    }
};

QTEST_GUILESS_MAIN(TestProgramFiles)
#include "tst_programfiles.moc"
