// The backend over the vendor's C library, on the stand-in library that runs the emulator.
#include "core/clock.h"
#include "fiscal/driverfactory.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/libfptrdriver.h"
#include "fiscal/libfptrlibrary.h"
#include "registerhelpers.h"

#include <QJsonDocument>
#include <QLibrary>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

class TestLibfptrDriver : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    ManualClock m_clock;

    QString dir() const { return m_tmp.filePath(QStringLiteral("register")); }

    // The stand-in runs the emulator in `dir()` on the test's clock.
    void configure()
    {
        QLibrary lib(QStringLiteral(ZARVEL_STANDIN_LIBRARY));
        auto configure = reinterpret_cast<void (*)(const wchar_t *, const Clock *)>(
            lib.resolve("zarvel_standin_configure"));
        QVERIFY2(configure, qPrintable(lib.errorString()));
        configure(dir().toStdWString().c_str(), &m_clock);
    }

    DriverSettings settings() const
    {
        DriverSettings s;
        s.backend = QStringLiteral("atol");
        s.library = QStringLiteral(ZARVEL_STANDIN_LIBRARY);
        return s;
    }

    static QJsonObject settingsInForce(LibfptrDriver &d)
    {
        return QJsonDocument::fromJson(d.settingsText().toUtf8()).object();
    }

private slots:
    void init()
    {
        QDir(dir()).removeRecursively();
        qunsetenv("ZARVEL_STANDIN_VERSION");
        configure();
    }

    void aMissingLibraryNamesWhereItWasLookedFor_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("lookedAt");
        const QString folder = m_tmp.filePath(QStringLiteral("empty"));
        QDir().mkpath(folder);
        QTest::newRow("a folder without it") << folder << QDir(folder).filePath(libfptr::libraryFileName());
        const QString file = m_tmp.filePath(QStringLiteral("nowhere/libfptr10.so"));
        QTest::newRow("a file that is not there") << file << file;
    }

    void aMissingLibraryNamesWhereItWasLookedFor()
    {
        QFETCH(QString, location);
        QFETCH(QString, lookedAt);
        DriverSettings s = settings();
        s.library = location;
        try {
            createDriver(s, m_clock);
            QFAIL("no error");
        } catch (const DriverError &e) {
            QVERIFY2(e.message().contains(libfptr::libraryFileName()), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(lookedAt)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("[driver] library=")), qPrintable(e.message()));
        }
    }

    void theUsualPlacesEndWithTheSystemSearchPath()
    {
        const QStringList places = LibfptrLibrary::searchLocations();
        QVERIFY(!places.isEmpty());
        QCOMPARE(places.constLast(), libfptr::libraryFileName());
        QCOMPARE(places.constFirst(),
                 QDir(QCoreApplication::applicationDirPath()).filePath(libfptr::libraryFileName()));
    }

    void aLibraryLackingAFunctionIsRefusedByName()
    {
        DriverSettings s = settings();
        s.library = QStringLiteral(ZARVEL_STANDIN_INCOMPLETE_LIBRARY);
        try {
            createDriver(s, m_clock);
            QFAIL("no error");
        } catch (const DriverError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("libfptr_continue_print")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(s.library)), qPrintable(e.message()));
            QVERIFY2(!e.message().contains(QStringLiteral("libfptr_open")), qPrintable(e.message()));
        }
    }

    void aFolderSettingFindsTheLibraryInIt()
    {
        DriverSettings s = settings();
        s.library = QFileInfo(s.library).absolutePath();
        std::unique_ptr<FiscalDriver> d = createDriver(s, m_clock);
        QCOMPARE(d->version(), QStringLiteral("10.10.7.0"));
    }

    // The connection settings reach the library before open(), with the passwords.
    void connectionSettingsArePassedBeforeOpen_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QJsonObject>("expected");
        QTest::newRow("usb") << "usb"
                             << QJsonObject{{"Model", "500"}, {"Port", "1"}, {"UsbDevicePath", "auto"}};
        QTest::newRow("com") << "com"
                             << QJsonObject{{"Model", "500"},
                                            {"Port", "0"},
                                            {"ComFile", "/dev/ttyACM0"},
                                            {"BaudRate", "57600"}};
        QTest::newRow("tcpip") << "tcpip"
                               << QJsonObject{{"Model", "500"},
                                              {"Port", "2"},
                                              {"IPAddress", "192.168.1.10"},
                                              {"IPPort", "5555"}};
    }

    void connectionSettingsArePassedBeforeOpen()
    {
        QFETCH(QString, port);
        QFETCH(QJsonObject, expected);
        DriverSettings s = settings();
        s.port = port;
        s.comFile = QStringLiteral("/dev/ttyACM0");
        s.baudRate = 57600;
        s.ipAddress = QStringLiteral("192.168.1.10");
        LibfptrDriver d(s);
        d.setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 0);
        d.setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 30);
        QCOMPARE(d.open(), 0);
        QJsonObject inForce = settingsInForce(d);
        QCOMPARE(inForce.take(QStringLiteral("AccessPassword")).toString(), QStringLiteral("0"));
        QCOMPARE(inForce.take(QStringLiteral("UserPassword")).toString(), QStringLiteral("30"));
        QCOMPARE(inForce, expected);
    }

    void anUnknownPortKindIsAClearError()
    {
        DriverSettings s = settings();
        s.port = QStringLiteral("bluetooth");
        QVERIFY_THROWS_EXCEPTION(DriverError, LibfptrDriver{s});
    }

    // A text longer than the getters' first buffer goes to the library and comes back whole,
    // characters outside the basic plane included.
    void aLongTextCrossesBothWays()
    {
        QString device = QStringLiteral("/dev/serial/by-id/");
        while (device.size() < 700)
            device += QStringLiteral("касса-😀-");
        DriverSettings s = settings();
        s.port = QStringLiteral("com");
        s.comFile = device;
        LibfptrDriver d(s);
        d.applySingleSettings();
        QCOMPARE(settingsInForce(d).value(QStringLiteral("ComFile")).toString(), device);
    }

    // A refused command returns the library's error code negated, and the library's text says why.
    void aRefusedCommandReturnsNonZeroWithTheLibrarysText()
    {
        std::unique_ptr<FiscalDriver> d = createDriver(settings(), m_clock);
        QCOMPARE(d->registration(), -libfptr::ERROR_CONNECTION_DISABLED);
        QCOMPARE(d->errorDescription(), QStringLiteral("Соединение с ККМ не установлено"));
        QCOMPARE(d->open(), 0);
        QCOMPARE(d->errorDescription(), QStringLiteral("Ошибок нет"));
        QCOMPARE(d->receiptTotal(), -libfptr::ERROR_DENIED_IN_CLOSED_RECEIPT);
        QCOMPARE(d->errorDescription(), QStringLiteral("Чек закрыт – операция невозможна"));
    }

    // A whole receipt through the library: constants as its numbers, money as its double, tags
    // as parameter ids, text as wchar_t; the result parameters come back.
    void aReceiptLandsOnTheEmulator()
    {
        std::unique_ptr<FiscalDriver> d = createDriver(settings(), m_clock);
        QCOMPARE(d->open(), 0);
        d->setParam(1055, Libfptr::LIBFPTR_TT_USN_INCOME);
        QCOMPARE(openSell(*d), 0);
        QCOMPARE(
            addPosition(*d, QStringLiteral("Молоко «Домик» 😀"), "1.5", "12.3456", Libfptr::LIBFPTR_TAX_VAT10),
            0);
        QCOMPARE(pay(*d, "18.52", Libfptr::LIBFPTR_PT_ELECTRONICALLY), 0);
        QCOMPARE(d->closeReceipt(), 0);
        QCOMPARE(d->checkDocumentClosed(), 0);
        QVERIFY(d->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        QVERIFY(d->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED));
        d->setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        QCOMPARE(d->queryData(), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_SHIFT_STATE), int(LIBFPTR_SS_OPENED));
        d->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        QCOMPARE(d->fnQueryData(), 0);
        const int number = d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
        const QString sign = d->getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        QCOMPARE(d->close(), 0);

        const QJsonArray docs = journal(dir());
        QVERIFY(!docs.isEmpty());
        const QJsonObject receipt = docs.last().toObject();
        QCOMPARE(receipt.value(QStringLiteral("number")).toInt(), number);
        QCOMPARE(receipt.value(QStringLiteral("fiscal_sign")).toString(), sign);
        QVERIFY(!sign.isEmpty());
        const QString tape = QString::fromUtf8(readFile(QDir(dir()).filePath(RegisterEmulator::kTapeFile)));
        QVERIFY2(tape.contains(QStringLiteral("Молоко «Домик» 😀")), qPrintable(tape));
        const QJsonObject position = receipt.value(QStringLiteral("positions")).toArray().at(0).toObject();
        QCOMPARE(position.value(QStringLiteral("quantity")).toString(), QStringLiteral("1.5"));
        QCOMPARE(position.value(QStringLiteral("price")).toString(), QStringLiteral("12.3456"));
        QCOMPARE(position.value(QStringLiteral("sum")).toString(), QStringLiteral("18.52"));
        QCOMPARE(position.value(QStringLiteral("tax_type")).toString(), QStringLiteral("LIBFPTR_TAX_VAT10"));
        QCOMPARE(position.value(QStringLiteral("payment_object")).toInt(), 1);
        QCOMPARE(position.value(QStringLiteral("payment_method")).toInt(), 4);
        QCOMPARE(receipt.value(QStringLiteral("tag1055")).toString(),
                 QStringLiteral("LIBFPTR_TT_USN_INCOME"));
        QCOMPARE(receipt.value(QStringLiteral("receipt_type")).toString(), QStringLiteral("LIBFPTR_RT_SELL"));
        QVERIFY2(QJsonDocument(receipt).toJson().contains("LIBFPTR_PT_ELECTRONICALLY"),
                 QJsonDocument(receipt).toJson().constData());
    }

    // Every constant of the table comes back as itself from its number: no two share a number
    // within a family.
    void everyConstantHasItsOwnNumber()
    {
        for (int raw = 0; raw < 100000; ++raw) { // every value the enumeration uses
            const Libfptr c = Libfptr(raw);
            if (constantName(c).isEmpty())
                continue;
            const std::optional<int> n = libfptr::number(c);
            if (!n)
                continue;
            QCOMPARE(libfptr::constantOf(libfptr::familyOf(c), *n), std::optional<Libfptr>(c));
        }
        QCOMPARE(libfptr::number(Libfptr::LIBFPTR_PARAM_TEXT), std::optional<int>(libfptr::kParamFirst));
        QCOMPARE(libfptr::paramNumber(1162), std::optional<int>(1162));
    }

    void taxTypesAboveEightDependOnTheVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("vat5");
        QTest::addColumn<int>("vat22");
        QTest::newRow("10.10.5") << "10.10.5.0" << 0 << 0;
        QTest::newRow("10.10.6") << "10.10.6.0" << 10 << 0;
        QTest::newRow("10.10.7") << "10.10.7.0" << 9 << 0;
        QTest::newRow("10.10.8") << "10.10.8.0" << 9 << 13;
        QTest::newRow("10.10.9") << "10.10.9.1" << 0 << 0;
        QTest::newRow("no version") << "" << 0 << 0;
    }

    void taxTypesAboveEightDependOnTheVersion()
    {
        QFETCH(QString, version);
        QFETCH(int, vat5);
        QFETCH(int, vat22);
        QCOMPARE(libfptr::taxTypeNumber(Libfptr::LIBFPTR_TAX_VAT5, version).value_or(0), vat5);
        QCOMPARE(libfptr::taxTypeNumber(Libfptr::LIBFPTR_TAX_VAT22, version).value_or(0), vat22);
        QCOMPARE(libfptr::taxTypeNumber(Libfptr::LIBFPTR_TAX_VAT10, version), std::optional<int>(2));
    }

    // With a library whose numbering is unknown, such a rate is not sent: the position is refused
    // with a clear message and the register never sees it.
    void aTaxTypeAboveEightNeedsAKnownVersion()
    {
        qputenv("ZARVEL_STANDIN_VERSION", "10.10.5.0");
        std::unique_ptr<FiscalDriver> d = createDriver(settings(), m_clock);
        QCOMPARE(d->open(), 0);
        QCOMPARE(openSell(*d), 0);
        const int r = addPosition(*d, QStringLiteral("хлеб"), "1", "5", Libfptr::LIBFPTR_TAX_VAT5);
        QVERIFY(r < 0);
        const QString why = d->errorDescription();
        QVERIFY2(why.contains(QStringLiteral("LIBFPTR_TAX_VAT5")) &&
                     why.contains(QStringLiteral("10.10.5.0")),
                 qPrintable(why));
        QCOMPARE(addPosition(*d, QStringLiteral("хлеб"), "1", "5", Libfptr::LIBFPTR_TAX_VAT10), 0);
        QVERIFY(d->cancelReceipt() == 0);
    }

    void afterFreeTheObjectIsGone()
    {
        std::unique_ptr<FiscalDriver> d = createDriver(settings(), m_clock);
        QCOMPARE(d->open(), 0);
        d->free();
        QVERIFY_THROWS_EXCEPTION(DriverError, d->open());
        // The connection went with the object: another one can open the register.
        std::unique_ptr<FiscalDriver> other = createDriver(settings(), m_clock);
        QCOMPARE(other->open(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLibfptrDriver)
#include "tst_libfptrdriver.moc"
