// The register emulator's folder: the state and journal kept across a stop at any point, the lock of
// one connection, a damaged or older folder, the faults file, and files that cannot be written.
#include "core/clock.h"
#include "fiscal/registeremulator.h"
#include "registerhelpers.h"

#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

class TestEmulatorFolder : public QObject, private EmulatorFixture {
    Q_OBJECT

private slots:
    void init() { newFolder(); }

    void stateSurvivesRestart()
    {
        QString serial;
        {
            auto reg = make();
            QCOMPARE(reg->open(), 0);
            QCOMPARE(sell(*reg), 0);
            QCOMPARE(openSell(*reg), 0);
            QCOMPARE(addPosition(*reg, QStringLiteral("недопечатанный"), "1", "7"), 0);
            serial = reg->state().serial;
            // The program stops here, in the middle of the receipt.
        }
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(reg->state().serial, serial);
        QVERIFY(reg->state().shiftOpen);
        QCOMPARE(reg->state().lastDocumentNumber, 2);
        QVERIFY(openSell(*reg) < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Чек открыт – операция невозможна"));
        QCOMPARE(pay(*reg, "7"), 0);
        QCOMPARE(reg->closeReceipt(), 0);
        QCOMPARE(journal(m_dir)
                     .at(2)
                     .toObject()
                     .value("positions")
                     .toArray()
                     .at(0)
                     .toObject()
                     .value("name")
                     .toString(),
                 QStringLiteral("недопечатанный"));
        QCOMPARE(reg->state().unsentCount, 3);
    }

    void oneConnectionAtATime()
    {
        auto first = make();
        auto second = make();
        QCOMPARE(first->open(), 0);
        QVERIFY(second->open() < 0);
        QVERIFY2(second->errorDescription().contains(QStringLiteral("занята другой программой")),
                 qPrintable(second->errorDescription()));
        QVERIFY(second->queryData() < 0); // not connected
        QCOMPARE(first->close(), 0);
        QCOMPARE(second->open(), 0);
        first.reset();
        second.reset(); // the destructor lets go of the register as well
        QCOMPARE(make()->open(), 0);
    }

    void lockOfAProgramThatDied()
    {
        // What QLockFile leaves behind when its program crashed: the lock names a process that is gone.
        const QByteArray lock = "999999999\nzarvel_simple\n" + QSysInfo::machineHostName().toUtf8() + '\n' +
                                QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId() + '\n';
        writeFile(file(RegisterEmulator::kLockFile), lock);
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QVERIFY(make()->open() < 0); // and now it is held again
    }

    void brokenFaultsFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("unknown fault") << QByteArray("paper-jam\n");
        QTest::newRow("unknown operation") << QByteArray("fail-at explode\n");
        QTest::newRow("fail-at without name") << QByteArray("fail-at\n");
        QTest::newRow("extra words") << QByteArray("offline now\n");
    }

    void brokenFaultsFile()
    {
        QFETCH(QByteArray, text);
        setFaults(m_dir, text);
        auto reg = make();
        QVERIFY(reg->open() < 0);
        QVERIFY2(reg->errorDescription().startsWith(QStringLiteral("Ошибка в файле неисправностей")),
                 qPrintable(reg->errorDescription()));
        QCOMPARE(readFile(file(RegisterEmulator::kFaultsFile)), text);
    }

    void corruptStateFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("change");
        const QString state = RegisterEmulator::kStateFile, journal = RegisterEmulator::kJournalFile;
        QTest::newRow("empty file") << state << QByteArray("EMPTY");
        QTest::newRow("not JSON") << state << QByteArray("garbage");
        QTest::newRow("cut short") << state << QByteArray("CUT");
        QTest::newRow("text for a number")
            << state << QByteArray("\"last_document_number\": 3|\"last_document_number\": \"3\"");
        QTest::newRow("more documents than the journal holds")
            << state << QByteArray("\"journal_documents\": 3|\"journal_documents\": 4");
        QTest::newRow("journal cut short") << journal << QByteArray("CUT");
        QTest::newRow("journal garbage") << journal << QByteArray("garbage");
        QTest::newRow("unknown constant") << journal << QByteArray("LIBFPTR_RT_SELL\"|LIBFPTR_RT_SALE\"");
        QTest::newRow("bad amount") << journal << QByteArray("\"total\":\"10\"|\"total\":\"10,00\"");
        QTest::newRow("numbers out of order") << journal << QByteArray("\"number\":2|\"number\":1");
    }

    void corruptStateFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, change);
        {
            auto reg = make();
            QCOMPARE(reg->open(), 0);
            QCOMPARE(sell(*reg), 0);
            QCOMPARE(sell(*reg), 0);
        }
        const QString path = file(name);
        QByteArray bytes = readFile(path);
        if (change == "EMPTY")
            bytes.clear();
        else if (change == "garbage")
            bytes = "\x01\x02 not a state";
        else if (change == "CUT")
            bytes.truncate(bytes.size() / 2);
        else {
            const QList<QByteArray> parts = change.split('|');
            QVERIFY(bytes.contains(parts.at(0)));
            bytes.replace(bytes.lastIndexOf(parts.at(0)), parts.at(0).size(), parts.at(1));
        }
        writeFile(path, bytes);
        const QByteArray otherBefore =
            readFile(file(name == RegisterEmulator::kStateFile ? RegisterEmulator::kJournalFile
                                                               : RegisterEmulator::kStateFile));

        auto reg = make();
        QVERIFY(reg->open() < 0);
        QVERIFY2(reg->errorDescription().contains(QStringLiteral("поврежден")),
                 qPrintable(reg->errorDescription()));
        QCOMPARE(readFile(path), bytes); // nothing is overwritten
        QCOMPARE(readFile(file(name == RegisterEmulator::kStateFile ? RegisterEmulator::kJournalFile
                                                                    : RegisterEmulator::kStateFile)),
                 otherBefore);
        QVERIFY(!reg->isConnected());
        QVERIFY(make()->open() < 0); // and the lock was let go
        QString error;
        QVERIFY(!RegisterEmulator::readState(m_dir, &error));
        QVERIFY(!error.isEmpty());
    }

    // A stop (power cut, killed program) at any point of a command leaves the register as it was
    // before the command or after it: the journal line is written before the state, and a line the
    // state does not cover is left out when the register opens, and reported.
    void stopInTheMiddleOfACommand_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::newRow("torn last line") << QStringLiteral("torn");
        QTest::newRow("journal written, state not") << QStringLiteral("journal only");
        QTest::newRow("state and journal written") << QStringLiteral("both");
    }

    void stopInTheMiddleOfACommand()
    {
        QFETCH(QString, stop);
        const QString statePath = file(RegisterEmulator::kStateFile);
        const QString journalPath = file(RegisterEmulator::kJournalFile);
        QByteArray stateBefore, journalBefore, journalAfter, tapeBefore;
        {
            auto reg = make();
            QCOMPARE(reg->open(), 0);
            QCOMPARE(sell(*reg), 0);
            QCOMPARE(openSell(*reg), 0);
            QCOMPARE(addPosition(*reg, QStringLiteral("последний"), "1", "5"), 0);
            QCOMPARE(pay(*reg, "5"), 0);
            stateBefore = readFile(statePath);
            journalBefore = readFile(journalPath);
            tapeBefore = readFile(file(RegisterEmulator::kTapeFile));
            QCOMPARE(reg->closeReceipt(), 0);
            journalAfter = readFile(journalPath);
        }
        QCOMPARE(journalAfter.left(journalBefore.size()), journalBefore); // only appended to
        const QByteArray line = journalAfter.mid(journalBefore.size());
        QVERIFY(line.endsWith('\n') && line.count('\n') == 1);
        // The tape is printed only after the state is written.
        if (stop != QLatin1String("both"))
            writeFile(file(RegisterEmulator::kTapeFile), tapeBefore);
        if (stop == QLatin1String("torn")) {
            writeFile(statePath, stateBefore);
            writeFile(journalPath, journalBefore + line.left(line.size() / 2));
        } else if (stop == QLatin1String("journal only")) {
            writeFile(statePath, stateBefore);
        }

        QString note;
        QString error;
        const std::optional<EmulatorState> read = RegisterEmulator::readState(m_dir, &error, &note);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(note.isEmpty(), stop == QLatin1String("both"));

        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(reg->loadNote().isEmpty(), stop == QLatin1String("both"));
        if (stop == QLatin1String("both")) {
            QCOMPARE(reg->state().journal.size(), 3);
            QVERIFY(!reg->state().openDocument);
            QCOMPARE(readFile(journalPath), journalAfter);
        } else {
            // The receipt is still open, as before the closing; the journal's end is cut off.
            QCOMPARE(reg->state().journal.size(), 2);
            QVERIFY(reg->state().openDocument);
            QCOMPARE(readFile(journalPath), journalBefore);
            QCOMPARE(reg->closeReceipt(), 0);
        }
        QCOMPARE(reg->state().lastDocumentNumber, 3);
        QCOMPARE(sell(*reg), 0);
        reg.reset();
        // The journal reads whole, numbered without gaps, the cut document made once.
        const QJsonArray docs = journal(m_dir);
        QCOMPARE(docs.size(), 4);
        for (int i = 0; i < docs.size(); ++i)
            QCOMPARE(docs.at(i).toObject().value("number").toInt(), i + 1);
        QCOMPARE(docs.at(2).toObject().value("positions").toArray().at(0).toObject().value("name").toString(),
                 QStringLiteral("последний"));
        QVERIFY(docs.at(2).toObject().value("printed").toBool());
        QCOMPARE(tape().count(QStringLiteral("последний")), 1);
    }

    // A state folder of the version that kept the journal inside state.json.
    void olderStateFolderMoved()
    {
        QByteArray older;
        {
            auto reg = make();
            QCOMPARE(reg->open(), 0);
            QCOMPARE(sell(*reg), 0);
            QCOMPARE(openSell(*reg), 0);
            QCOMPARE(addPosition(*reg, QStringLiteral("открытый"), "1", "3"), 0);
            EmulatorState whole = reg->state();
            older = whole.toJson();
        }
        QVERIFY(older.contains("\"version\": 2"));
        QVERIFY(QFile::remove(file(RegisterEmulator::kJournalFile)));
        writeFile(file(RegisterEmulator::kStateFile), older);
        const QJsonArray before = journal(m_dir); // read as it is, nothing written
        QCOMPARE(before.size(), 2);
        QVERIFY(!QFile::exists(file(RegisterEmulator::kJournalFile)));

        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QVERIFY(QFile::exists(file(RegisterEmulator::kJournalFile)));
        QVERIFY(readFile(file(RegisterEmulator::kStateFile)).contains("\"journal_documents\": 2"));
        QCOMPARE(journal(m_dir), before);
        QCOMPARE(reg->state().openDocument->positions.at(0).name, QStringLiteral("открытый"));
        QCOMPARE(pay(*reg, "3"), 0);
        QCOMPARE(reg->closeReceipt(), 0);
        QCOMPARE(journal(m_dir).size(), 3);
        QCOMPARE(journal(m_dir).at(2).toObject().value("number").toInt(), 3);
    }

    void journalWriteFailureChangesNothing()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        QCOMPARE(addPosition(*reg, QStringLiteral("x"), "1", "1"), 0);
        QCOMPARE(pay(*reg, "1"), 0);
        // The journal file's place is taken by a folder: nothing can be appended.
        const QString path = file(RegisterEmulator::kJournalFile);
        const QByteArray before = readFile(path);
        const QByteArray stateBefore = readFile(file(RegisterEmulator::kStateFile));
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(reg->closeReceipt() < 0);
        QVERIFY2(reg->errorDescription().startsWith(QStringLiteral("Не удалось записать журнал ККМ")),
                 qPrintable(reg->errorDescription()));
        QVERIFY(reg->state().openDocument);
        QCOMPARE(reg->state().journal.size(), 1);
        QCOMPARE(readFile(file(RegisterEmulator::kStateFile)), stateBefore);
        QVERIFY(QDir(path).removeRecursively());
        writeFile(path, before);
        QCOMPARE(reg->closeReceipt(), 0);
        reg.reset();
        QCOMPARE(journal(m_dir).size(), 2);
        QCOMPARE(journal(m_dir).at(1).toObject().value("number").toInt(), 2);
    }

    void stateWriteFailureChangesNothing()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        // The state file's place is taken by a folder: it cannot be replaced.
        const QString path = file(RegisterEmulator::kStateFile);
        const QByteArray before = readFile(path);
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkpath(path));
        QVERIFY(addPosition(*reg, QStringLiteral("x"), "1", "1") < 0);
        QVERIFY(reg->errorDescription().startsWith(QStringLiteral("Не удалось записать состояние ККМ")));
        QCOMPARE(reg->state().openDocument->positions.size(), 0);
        QVERIFY(QDir(path).removeRecursively());
        writeFile(path, before);
        QCOMPARE(addPosition(*reg, QStringLiteral("x"), "1", "1"), 0);
    }
};

QTEST_GUILESS_MAIN(TestEmulatorFolder)
#include "tst_emulatorfolder.moc"
