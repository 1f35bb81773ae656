// The backend over the vendor's C library, on the stand-in library that runs the emulator.
#include "core/clock.h"
#include "fiscal/driverfactory.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/libfptrdriver.h"
#include "fiscal/libfptrlibrary.h"
#include "registerhelpers.h"

#include <QJsonDocument>
#include <QLibrary>
#include <QScopeGuard>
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
    void configure(const QString &library = QStringLiteral(ZARVEL_STANDIN_LIBRARY))
    {
        QLibrary lib(library);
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
        QCOMPARE(d->version(), QStringLiteral("10.10.8.0"));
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

    // A library that has no number for a rate says why, naming the version needed, before anything
    // is sent (FiscalDriver::constantRefusal); the rates 0 to 8 every version knows.
    void aRateTheVersionLacksIsRefusedByName_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("refusal"); // empty: known
        const int vat5 = int(Libfptr::LIBFPTR_TAX_VAT5), vat22 = int(Libfptr::LIBFPTR_TAX_VAT22);
        QTest::newRow("5% before 10.10.6") << "10.10.5.0" << vat5
                                            << "драйвер ККМ версии «10.10.5.0» этой ставки не знает: нужна "
                                               "версия 10.10.6 или новее";
        QTest::newRow("5% at 10.4") << "10.4.3.0" << vat5
                                     << "драйвер ККМ версии «10.4.3.0» этой ставки не знает: нужна "
                                        "версия 10.10.6 или новее";
        QTest::newRow("5% at 10.10.6") << "10.10.6.0" << vat5 << "";
        QTest::newRow("22% at 10.10.7") << "10.10.7.0" << vat22
                                         << "драйвер ККМ версии «10.10.7.0» этой ставки не знает: нужна "
                                            "версия 10.10.8 или новее";
        QTest::newRow("22% at 10.10.8") << "10.10.8.0" << vat22 << "";
        QTest::newRow("22% after 10.10.8") << "10.10.9.1" << vat22
                                            << "нумерация ставок НДС в драйвере ККМ версии «10.10.9.1» "
                                               "программе не известна (известны версии 10.10.6, 10.10.7, 10.10.8)";
        QTest::newRow("10% anywhere") << "10.4.3.0" << int(Libfptr::LIBFPTR_TAX_VAT10) << "";
    }
    void aRateTheVersionLacksIsRefusedByName()
    {
        QFETCH(QString, version);
        QFETCH(int, rate);
        QFETCH(QString, refusal);
        QCOMPARE(libfptr::taxTypeRefusal(Libfptr(rate), version), refusal);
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
        QCOMPARE(r, -11); // not supported: a refusal of the content, not "not connected"
        const QString why = d->errorDescription();
        QVERIFY2(why.contains(QStringLiteral("LIBFPTR_TAX_VAT5")) &&
                     why.contains(QStringLiteral("10.10.5.0")),
                 qPrintable(why));
        QCOMPARE(addPosition(*d, QStringLiteral("хлеб"), "1", "5", Libfptr::LIBFPTR_TAX_VAT10), 0);
        QVERIFY(d->cancelReceipt() == 0);
    }

    // The stand-in takes the rates of 2025 and 2026 by the numbers of its version, as the vendor's
    // header numbers them, and a number that version does not have is refused as a register does
    // (144); a position's sum goes by its own id (65634).
    void theStandInKnowsTodaysRatesByTheirNumbers_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<unsigned>("number");
        QTest::addColumn<QString>("rate"); // empty: refused with 144
        QTest::newRow("10.10.8: 5%") << QByteArray("10.10.8.0") << 9u << "LIBFPTR_TAX_VAT5";
        QTest::newRow("10.10.8: 7%") << QByteArray("10.10.8.0") << 10u << "LIBFPTR_TAX_VAT7";
        QTest::newRow("10.10.8: 5/105") << QByteArray("10.10.8.0") << 11u << "LIBFPTR_TAX_VAT105";
        QTest::newRow("10.10.8: 7/107") << QByteArray("10.10.8.0") << 12u << "LIBFPTR_TAX_VAT107";
        QTest::newRow("10.10.8: 22%") << QByteArray("10.10.8.0") << 13u << "LIBFPTR_TAX_VAT22";
        QTest::newRow("10.10.8: 22/122") << QByteArray("10.10.8.0") << 14u << "LIBFPTR_TAX_VAT122";
        QTest::newRow("10.10.8: 15 is none") << QByteArray("10.10.8.0") << 15u << "";
        QTest::newRow("10.10.7: 13 is none") << QByteArray("10.10.7.0") << 13u << "";
        QTest::newRow("10.10.6: 10 is 5%") << QByteArray("10.10.6.0") << 10u << "LIBFPTR_TAX_VAT5";
        QTest::newRow("20% keeps its number 1") << QByteArray("10.10.8.0") << 1u << "LIBFPTR_TAX_VAT18";
    }
    void theStandInKnowsTodaysRatesByTheirNumbers()
    {
        QFETCH(QByteArray, version);
        QFETCH(unsigned, number);
        QFETCH(QString, rate);
        qputenv("ZARVEL_STANDIN_VERSION", version);
        QLibrary lib(QStringLiteral(ZARVEL_STANDIN_LIBRARY));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        using Action = int (*)(void *);
        const auto fn = [&lib](const char *name) { return lib.resolve(name); };
        const auto create = reinterpret_cast<int (*)(void **)>(fn("libfptr_create"));
        const auto destroy = reinterpret_cast<void (*)(void **)>(fn("libfptr_destroy"));
        const auto setInt = reinterpret_cast<void (*)(void *, int, unsigned)>(fn("libfptr_set_param_int"));
        const auto setDouble = reinterpret_cast<void (*)(void *, int, double)>(fn("libfptr_set_param_double"));
        const auto setStr = reinterpret_cast<void (*)(void *, int, const wchar_t *)>(fn("libfptr_set_param_str"));
        const auto errorCode = reinterpret_cast<int (*)(void *)>(fn("libfptr_error_code"));
        void *h = nullptr;
        QCOMPARE(create(&h), 0);
        const auto release = qScopeGuard([&] { destroy(&h); });
        QCOMPARE(reinterpret_cast<Action>(fn("libfptr_apply_single_settings"))(h), 0);
        QCOMPARE(reinterpret_cast<Action>(fn("libfptr_open"))(h), 0);
        setInt(h, 65545, 1); // RECEIPT_TYPE = SELL
        QCOMPARE(reinterpret_cast<Action>(fn("libfptr_open_receipt"))(h), 0);
        setStr(h, 65631, L"хлеб");  // COMMODITY_NAME
        setDouble(h, 65633, 1.5);    // QUANTITY
        setDouble(h, 65632, 12345.67); // PRICE
        setDouble(h, 65634, 18518.51); // POSITION_SUM
        setInt(h, 65569, number);    // TAX_TYPE
        const int r = reinterpret_cast<Action>(fn("libfptr_registration"))(h);
        if (rate.isEmpty()) {
            QVERIFY(r != 0);
            QCOMPARE(errorCode(h), 144);
            return;
        }
        QCOMPARE(r, 0);
        reinterpret_cast<Action>(fn("libfptr_cancel_receipt"))(h);
        const QJsonArray docs = journal(dir());
        const QJsonObject receipt = docs.last().toObject();
        const QJsonObject position = receipt.value(QStringLiteral("positions")).toArray().first().toObject();
        QCOMPARE(position.value(QStringLiteral("tax_type")).toString(), rate);
        QCOMPARE(position.value(QStringLiteral("sum")).toString(), QStringLiteral("18518.51"));
    }

    // A setting the library rejects is reported when it is applied, naming the setting, and the
    // connection is not opened on the settings in force before.
    void aRejectedSettingIsReportedWhenApplied_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baudRate");
        QTest::addColumn<int>("ipPort");
        QTest::addColumn<int>("userPassword");
        QTest::addColumn<QString>("named");
        QTest::newRow("baud rate") << "com" << 12345 << 5555 << 30 << "BaudRate: «12345»";
        QTest::newRow("IP port") << "tcpip" << 115200 << 70000 << 30 << "IPPort: «70000»";
        QTest::newRow("password") << "usb" << 115200 << 5555 << -1 << "UserPassword: «-1»";
    }
    void aRejectedSettingIsReportedWhenApplied()
    {
        QFETCH(QString, port);
        QFETCH(int, baudRate);
        QFETCH(int, ipPort);
        QFETCH(int, userPassword);
        QFETCH(QString, named);
        DriverSettings s = settings();
        s.port = port;
        s.comFile = QStringLiteral("/dev/ttyACM0");
        s.baudRate = baudRate;
        s.ipAddress = QStringLiteral("192.168.1.10");
        s.ipPort = ipPort;
        LibfptrDriver d(s);
        d.setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, userPassword);
        try {
            d.applySingleSettings();
            QFAIL("the setting was taken");
        } catch (const DriverError &e) {
            QVERIFY2(e.message().contains(named) && e.message().contains(QStringLiteral("не приняла настройки")),
                     qPrintable(e.message()));
        }
        QCOMPARE(settingsInForce(d), QJsonObject());
        // Opening tries the staged settings again and refuses the same way: invalid settings (9).
        QCOMPARE(d.open(), -9);
        QVERIFY2(d.errorDescription().contains(named), qPrintable(d.errorDescription()));
        QVERIFY(!d.isOpened());
    }

    // A driver older than 10.5 has no conversion of marking codes: its library loads and prints,
    // and only the conversion is refused, naming the driver's version.
    void anOldDriverLoadsWithoutMarkingConversion()
    {
        DriverSettings s = settings();
        s.library = QStringLiteral(ZARVEL_STANDIN_OLD_LIBRARY);
        configure(s.library);
        {
            // A register of that driver's time works by FFD 1.05 (tag 1162).
            RegisterEmulator reg(dir(), m_clock);
            QCOMPARE(reg.open(), 0);
            QCOMPARE(reg.setFfdVersion(LIBFPTR_FFD_1_0_5), 0);
        }
        std::unique_ptr<FiscalDriver> d = createDriver(s, m_clock);
        QCOMPARE(d->version(), QStringLiteral("10.4.3.0"));
        d->applySingleSettings();
        QCOMPARE(d->open(), 0);
        QCOMPARE(openSell(*d), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QByteArray("010460123456789021ABC123"));
        QCOMPARE(d->parseMarkingCode(), -11); // not supported
        const QString why = d->errorDescription();
        QVERIFY2(why.contains(QStringLiteral("10.4.3.0")) && why.contains(QStringLiteral("слишком старый")) &&
                     why.contains(QStringLiteral("libfptr_parse_marking_code")),
                 qPrintable(why));
        QCOMPARE(addPosition(*d, QStringLiteral("клипса"), "1", "10"), 0);
        QCOMPARE(pay(*d, "10"), 0);
        QCOMPARE(d->closeReceipt(), 0);
        QCOMPARE(journal(dir()).size(), 2);
    }

    // The stand-in speaks the vendor's numbers through the C functions, as the vendor's sheet gives
    // them: the status's receipt type, paper and cover, a document by its number with its kind,
    // time, receipt type and total, and the refusal of a number beyond the last.
    void theStandInAnswersInTheVendorsNumbers()
    {
        QLibrary lib(QStringLiteral(ZARVEL_STANDIN_LIBRARY));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        const auto fn = [&lib](const char *name) {
            QFunctionPointer f = lib.resolve(name);
            if (!f)
                qFatal("no %s", name);
            return f;
        };
        using Action = int (*)(void *);
        const auto create = reinterpret_cast<int (*)(void **)>(fn("libfptr_create"));
        const auto destroy = reinterpret_cast<void (*)(void **)>(fn("libfptr_destroy"));
        const auto apply = reinterpret_cast<Action>(fn("libfptr_apply_single_settings"));
        const auto open = reinterpret_cast<Action>(fn("libfptr_open"));
        const auto setInt = reinterpret_cast<void (*)(void *, int, unsigned)>(fn("libfptr_set_param_int"));
        const auto setBool = reinterpret_cast<void (*)(void *, int, int)>(fn("libfptr_set_param_bool"));
        const auto setDouble = reinterpret_cast<void (*)(void *, int, double)>(fn("libfptr_set_param_double"));
        const auto setStr = reinterpret_cast<void (*)(void *, int, const wchar_t *)>(fn("libfptr_set_param_str"));
        const auto getInt = reinterpret_cast<unsigned (*)(void *, int)>(fn("libfptr_get_param_int"));
        const auto getBool = reinterpret_cast<int (*)(void *, int)>(fn("libfptr_get_param_bool"));
        const auto getDouble = reinterpret_cast<double (*)(void *, int)>(fn("libfptr_get_param_double"));
        const auto getStr = reinterpret_cast<int (*)(void *, int, wchar_t *, int)>(fn("libfptr_get_param_str"));
        const auto getTime = reinterpret_cast<void (*)(void *, int, int *, int *, int *, int *, int *, int *)>(
            fn("libfptr_get_param_datetime"));
        const auto errorCode = reinterpret_cast<int (*)(void *)>(fn("libfptr_error_code"));
        const auto queryData = reinterpret_cast<Action>(fn("libfptr_query_data"));
        const auto fnQueryData = reinterpret_cast<Action>(fn("libfptr_fn_query_data"));
        const auto openReceipt = reinterpret_cast<Action>(fn("libfptr_open_receipt"));
        const auto registration = reinterpret_cast<Action>(fn("libfptr_registration"));
        const auto payment = reinterpret_cast<Action>(fn("libfptr_payment"));
        const auto closeReceipt = reinterpret_cast<Action>(fn("libfptr_close_receipt"));
        const auto report = reinterpret_cast<Action>(fn("libfptr_report"));

        m_clock.set(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 700)));
        void *h = nullptr;
        QCOMPARE(create(&h), 0);
        const auto release = qScopeGuard([&] { destroy(&h); });
        QCOMPARE(apply(h), 0);
        QCOMPARE(open(h), 0);
        const auto askStatus = [&] {
            setInt(h, 65587, 0); // DATA_TYPE = DT_STATUS
            return queryData(h);
        };
        const auto openOf = [&](unsigned type) {
            setInt(h, 65545, type); // RECEIPT_TYPE
            setBool(h, 65572, 0);   // RECEIPT_ELECTRONICALLY
            return openReceipt(h);
        };
        const auto sellOne = [&](unsigned type, double price) {
            if (int r = openOf(type))
                return r;
            setStr(h, 65631, L"клипса"); // COMMODITY_NAME
            setDouble(h, 65633, 1);       // QUANTITY
            setDouble(h, 65632, price);   // PRICE
            setInt(h, 65569, 6);          // TAX_TYPE = TAX_NO
            if (int r = registration(h))
                return r;
            setInt(h, 65564, 0); // PAYMENT_TYPE = PT_CASH
            setDouble(h, 65565, price);
            if (int r = payment(h))
                return r;
            return closeReceipt(h);
        };
        const auto askDocument = [&](unsigned number) {
            setInt(h, 65622, 13); // FN_DATA_TYPE = FNDT_DOCUMENT_BY_NUMBER
            setInt(h, 65598, number);
            return fnQueryData(h);
        };

        QCOMPARE(askStatus(), 0);
        QCOMPARE(getInt(h, 65545), 0u); // RT_CLOSED
        QCOMPARE(getBool(h, 65594), 1); // RECEIPT_PAPER_PRESENT
        QCOMPARE(getBool(h, 65595), 0); // COVER_OPENED
        QCOMPARE(openOf(2), 0);         // RT_SELL_RETURN
        QCOMPARE(askStatus(), 0);
        QCOMPARE(getInt(h, 65545), 2u);
        QCOMPARE(reinterpret_cast<Action>(fn("libfptr_cancel_receipt"))(h), 0);
        QCOMPARE(sellOne(1, 18.52), 0); // 1 the shift opening, 2 the sale
        m_clock.advanceMs(2000);
        setInt(h, 65546, 0); // REPORT_TYPE = RT_CLOSE_SHIFT
        QCOMPARE(report(h), 0); // 3

        const auto time = [&] {
            int v[6] = {};
            getTime(h, 65590, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]); // DATE_TIME
            return QDateTime(QDate(v[0], v[1], v[2]), QTime(v[3], v[4], v[5]));
        };
        QCOMPARE(askDocument(1), 0);
        QCOMPARE(getInt(h, 65697), 2u); // FN_DOCUMENT_TYPE = FN_DOC_OPEN_SHIFT
        QCOMPARE(getInt(h, 65598), 1u);
        QCOMPARE(askDocument(2), 0);
        QCOMPARE(getInt(h, 65697), 3u); // FN_DOC_RECEIPT
        QCOMPARE(getInt(h, 65545), 1u); // RT_SELL
        QCOMPARE(getDouble(h, 65600), 18.52); // RECEIPT_SUM
        QCOMPARE(time(), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
        wchar_t sign[64] = {};
        QVERIFY(getStr(h, 65626, sign, 64) > 1); // FISCAL_SIGN
        QCOMPARE(QString::fromWCharArray(sign), journal(dir()).at(2).toObject().value("fiscal_sign").toString());
        QCOMPARE(askDocument(3), 0);
        QCOMPARE(getInt(h, 65697), 5u); // FN_DOC_CLOSE_SHIFT
        QCOMPARE(time(), QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)));
        QVERIFY(askDocument(4) != 0);
        QCOMPARE(errorCode(h), 13); // INVALID_PARAM

        setFaults(dir(), "paper-out\ncover-open\n");
        QCOMPARE(askStatus(), 0);
        QCOMPARE(getBool(h, 65594), 0);
        QCOMPARE(getBool(h, 65595), 1);
        QVERIFY(openOf(1) != 0);
        QCOMPARE(errorCode(h), 45); // COVER_OPENED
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
