// What the register answers a program that prints from a queue: the status (a receipt open, the
// paper, the cover), any fiscal document by its number, and the error code of every refusal the
// queue tells apart. Run on the emulator and, as tst_registeranswers_atol, through the stand-in of
// the vendor's library and the C-library backend; the codes are written out as the vendor's table
// numbers them, so that both backends are held to the vendor's numbers and not to the program's
// own table.
#include "core/clock.h"
#include "fiscal/emulatorjournal.h"
#include "registerhelpers.h"
#include "support/testdriver.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

namespace {

const QDateTime kMorning(QDate(2021, 3, 15), QTime(9, 0, 0));

int status(FiscalDriver &d)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
    return d.queryData();
}

int askDocument(FiscalDriver &d, qint64 number)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER);
    d.setParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, number);
    return d.fnQueryData();
}

QDateTime toTheSecond(QDateTime t)
{
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

} // namespace

class TestRegisterAnswers : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    ManualClock m_clock{kMorning};

    QString dir() const { return m_tmp->filePath(QStringLiteral("register")); }

    // A driver object of this run's backend with its settings applied, as a session makes it.
    std::unique_ptr<FiscalDriver> driver()
    {
        std::unique_ptr<FiscalDriver> d = zarvel::test::makeTestDriver(dir(), m_clock);
        d->applySingleSettings();
        return d;
    }

    std::unique_ptr<FiscalDriver> connected()
    {
        std::unique_ptr<FiscalDriver> d = driver();
        const int opened = d->open();
        if (opened != 0)
            qWarning().noquote() << "open:" << opened << d->errorDescription();
        return d;
    }

    const EmulatedDocument *journalDocument(const EmulatorState &state, int number)
    {
        for (const EmulatedDocument &doc : state.journal) {
            if (doc.number == number)
                return &doc;
        }
        return nullptr;
    }

    // Each refusal the queue tells apart, made on a fresh register: the code it must answer (the
    // vendor's number) and the start of the text.
    struct Situation {
        const char *name;
        int code;
        const char *text;
        std::function<int(TestRegisterAnswers &)> run;
    };

    static const QList<Situation> &situations()
    {
        static const QList<Situation> list = {
            {"no link", 2, "Нет связи",
             [](TestRegisterAnswers &t) {
                 // The settings applied and the connection opened are the first two calls.
                 setFaults(t.dir(), "no-link-after 2\n");
                 auto d = t.connected();
                 const int r = status(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"not connected", 1, "Соединение с ККМ не установлено",
             [](TestRegisterAnswers &t) {
                 auto d = t.driver();
                 const int r = status(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"held by another program", 3, "ККМ занята другой программой",
             [](TestRegisterAnswers &t) {
                 auto first = t.connected();
                 auto d = t.driver();
                 const int r = d->open();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"paper out", 44, "Нет бумаги",
             [](TestRegisterAnswers &t) {
                 setFaults(t.dir(), "paper-out\n");
                 auto d = t.connected();
                 const int r = openSell(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"cover open", 45, "Открыта крышка",
             [](TestRegisterAnswers &t) {
                 setFaults(t.dir(), "cover-open\n");
                 auto d = t.connected();
                 const int r = openSell(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"shift over 24 hours", 68, "Смена превысила 24 часа",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = sell(*d))
                     return r;
                 t.m_clock.advanceMs(24LL * 3600 * 1000 + 1000);
                 const int r = openSell(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a receipt open at openReceipt", 82, "Чек открыт – операция невозможна",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = openSell(*d))
                     return r;
                 const int r = openSell(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"cancel with no receipt open", 81, "Чек закрыт – операция невозможна",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 const int r = d->cancelReceipt();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"shift closing with the shift closed", 73, "Смена закрыта",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 const int r = report(*d, Libfptr::LIBFPTR_RT_CLOSE_SHIFT);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"wrong password", 71, "Неверный пароль",
             [](TestRegisterAnswers &t) {
                 auto d = t.driver();
                 d->setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 31);
                 d->applySingleSettings();
                 const int r = d->open();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"not fully paid", 66, "Чек оплачен не полностью",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = openSell(*d) ? -1 : addPosition(*d, QStringLiteral("клипса"), "1", "10"))
                     return r;
                 if (int r = pay(*d, "9.99"))
                     return r;
                 const int r = d->closeReceipt();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a quantity of nothing", 17, "Неверное значение параметра LIBFPTR_PARAM_QUANTITY",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = openSell(*d))
                     return r;
                 const int r = addPosition(*d, QStringLiteral("клипса"), "0", "10");
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a negative payment", 16, "Неверное значение параметра LIBFPTR_PARAM_PAYMENT_SUM",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = openSell(*d) ? -1 : addPosition(*d, QStringLiteral("клипса"), "1", "10"))
                     return r;
                 const int r = pay(*d, "-1");
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a non-fiscal document open at openReceipt", 200, "Документ открыт – операция невозможна",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = d->beginNonfiscalDocument())
                     return r;
                 const int r = openSell(*d);
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a line with no document open", 201, "Документ не открыт – операция невозможна",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 d->setParam(Libfptr::LIBFPTR_PARAM_TEXT, QStringLiteral("строка"));
                 const int r = d->printText();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a marking code that is none", 409, "Неверный формат кода маркировки",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
                 d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QByteArray("not a code at all"));
                 const int r = d->parseMarkingCode();
                 t.m_last = d->errorDescription();
                 return r;
             }},
            {"a document number beyond the last", 13, "Неверное значение параметра LIBFPTR_PARAM_DOCUMENT_NUMBER",
             [](TestRegisterAnswers &t) {
                 auto d = t.connected();
                 if (int r = sell(*d))
                     return r;
                 const int r = askDocument(*d, 3);
                 t.m_last = d->errorDescription();
                 return r;
             }},
        };
        return list;
    }

    QString m_last; // the description of the refusal a situation ended with

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        m_clock.set(kMorning);
        m_last.clear();
    }

    // The status tells whether a receipt is open, and its type: a queue cancels a receipt left open
    // before it prints the next one.
    void statusTellsTheOpenReceipt_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<int>("receiptType");
        QTest::newRow("none open") << "" << int(Libfptr::LIBFPTR_RT_CLOSED);
        QTest::newRow("a sale open") << "sale" << int(Libfptr::LIBFPTR_RT_SELL);
        QTest::newRow("a return open") << "return" << int(Libfptr::LIBFPTR_RT_SELL_RETURN);
        QTest::newRow("a purchase open") << "purchase" << int(Libfptr::LIBFPTR_RT_BUY);
        QTest::newRow("a receipt closed") << "closed" << int(Libfptr::LIBFPTR_RT_CLOSED);
        QTest::newRow("a non-fiscal document open") << "nonfiscal" << int(Libfptr::LIBFPTR_RT_CLOSED);
    }
    void statusTellsTheOpenReceipt()
    {
        QFETCH(QString, open);
        QFETCH(int, receiptType);
        auto d = connected();
        if (open == QLatin1String("sale"))
            QCOMPARE(openSell(*d, Libfptr::LIBFPTR_RT_SELL), 0);
        else if (open == QLatin1String("return"))
            QCOMPARE(openSell(*d, Libfptr::LIBFPTR_RT_SELL_RETURN), 0);
        else if (open == QLatin1String("purchase"))
            QCOMPARE(openSell(*d, Libfptr::LIBFPTR_RT_BUY), 0);
        else if (open == QLatin1String("closed"))
            QCOMPARE(sell(*d), 0);
        else if (open == QLatin1String("nonfiscal"))
            QCOMPARE(d->beginNonfiscalDocument(), 0);
        QCOMPARE(status(*d), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), receiptType);
    }

    // The paper and the cover as they are at the status request, also when they change while the
    // connection is open.
    void statusTellsPaperAndCover_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<bool>("paperPresent");
        QTest::addColumn<bool>("coverOpened");
        QTest::newRow("ready") << QByteArray() << true << false;
        QTest::newRow("paper out") << QByteArray("paper-out\n") << false << false;
        QTest::newRow("cover open") << QByteArray("cover-open\n") << true << true;
        QTest::newRow("both") << QByteArray("paper-out\ncover-open\n") << false << true;
    }
    void statusTellsPaperAndCover()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, paperPresent);
        QFETCH(bool, coverOpened);
        auto d = connected();
        setFaults(dir(), faults);
        QCOMPARE(status(*d), 0);
        QCOMPARE(d->getParamBool(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT), paperPresent);
        QCOMPARE(d->getParamBool(Libfptr::LIBFPTR_PARAM_COVER_OPENED), coverOpened);
        setFaults(dir(), "");
        QCOMPARE(status(*d), 0);
        QVERIFY(d->getParamBool(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT));
        QVERIFY(!d->getParamBool(Libfptr::LIBFPTR_PARAM_COVER_OPENED));
    }

    // Any fiscal document of the journal by its number: its kind and time, and a receipt's type and
    // total; documents without a number (reports, non-fiscal and cancelled ones) in between change
    // nothing. A number the register has not given is refused as a wrong parameter.
    void documentByNumber_data()
    {
        QTest::addColumn<qint64>("number");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("receiptType");
        QTest::addColumn<QString>("sum");
        const int none = 0;
        QTest::newRow("the shift opening") << qint64(1) << 0 << int(Libfptr::LIBFPTR_FN_DOC_OPEN_SHIFT) << none << "";
        QTest::newRow("a sale") << qint64(2) << 0 << int(Libfptr::LIBFPTR_FN_DOC_RECEIPT)
                                << int(Libfptr::LIBFPTR_RT_SELL) << "10";
        QTest::newRow("a return after documents without a number")
            << qint64(3) << 0 << int(Libfptr::LIBFPTR_FN_DOC_RECEIPT) << int(Libfptr::LIBFPTR_RT_SELL_RETURN)
            << "18.52";
        QTest::newRow("the shift closing") << qint64(4) << 0 << int(Libfptr::LIBFPTR_FN_DOC_CLOSE_SHIFT) << none
                                           << "";
        QTest::newRow("beyond the last") << qint64(5) << 13 << none << none << "";
        QTest::newRow("zero") << qint64(0) << 13 << none << none << "";
        QTest::newRow("negative") << qint64(-1) << 13 << none << none << "";
    }
    void documentByNumber()
    {
        QFETCH(qint64, number);
        QFETCH(int, refusal);
        QFETCH(int, kind);
        QFETCH(int, receiptType);
        QFETCH(QString, sum);
        auto d = connected();
        const qint64 minute = 60 * 1000;
        QCOMPARE(sell(*d), 0); // 1 the shift opening, 2 the sale
        m_clock.advanceMs(minute);
        QCOMPARE(report(*d, Libfptr::LIBFPTR_RT_X), 0);
        QCOMPARE(d->beginNonfiscalDocument(), 0);
        QCOMPARE(d->endNonfiscalDocument(), 0);
        QCOMPARE(openSell(*d), 0);
        QCOMPARE(d->cancelReceipt(), 0);
        m_clock.advanceMs(minute + 500);
        QCOMPARE(openSell(*d, Libfptr::LIBFPTR_RT_SELL_RETURN), 0); // 3
        QCOMPARE(addPosition(*d, QStringLiteral("молоко"), "1.5", "12.3456"), 0);
        QCOMPARE(pay(*d, "20"), 0);
        QCOMPARE(d->closeReceipt(), 0);
        m_clock.advanceMs(minute);
        QCOMPARE(report(*d, Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 0); // 4

        const int r = askDocument(*d, number);
        if (refusal != 0) {
            QCOMPARE(r, -refusal);
            QVERIFY2(d->errorDescription().contains(QStringLiteral("LIBFPTR_PARAM_DOCUMENT_NUMBER")),
                     qPrintable(d->errorDescription()));
            return;
        }
        QCOMPARE(r, 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), int(number));
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), kind);
        const QString sign = d->getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        const QDateTime time = d->getParamDateTime(Libfptr::LIBFPTR_PARAM_DATE_TIME);
        const int type = d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE);
        const Amount total = d->getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM);
        d.reset();

        QString error;
        const std::optional<EmulatorState> state = RegisterEmulator::readState(dir(), &error);
        QVERIFY2(state, qPrintable(error));
        const EmulatedDocument *doc = journalDocument(*state, int(number));
        QVERIFY(doc);
        QCOMPARE(sign, doc->fiscalSign);
        QVERIFY(!sign.isEmpty());
        QCOMPARE(time, toTheSecond(doc->time));
        if (receiptType != 0) {
            QCOMPARE(type, receiptType);
            QCOMPARE(total, amount(sum.toLatin1().constData()));
        }
    }

    // The last receipt rather than the last document: after the shift closing it is still the
    // return.
    void lastReceiptAndLastDocument()
    {
        auto d = connected();
        d->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_RECEIPT);
        QCOMPARE(d->fnQueryData(), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), 0); // none yet
        QCOMPARE(sell(*d, "7.5", "10"), 0);
        QCOMPARE(report(*d, Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_RECEIPT);
        QCOMPARE(d->fnQueryData(), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), 2);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), int(Libfptr::LIBFPTR_FN_DOC_RECEIPT));
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), int(Libfptr::LIBFPTR_RT_SELL));
        QCOMPARE(d->getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM), amount("7.5"));
        d->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        QCOMPARE(d->fnQueryData(), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), 3);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), int(Libfptr::LIBFPTR_FN_DOC_CLOSE_SHIFT));
        QCOMPARE(d->getParamDateTime(Libfptr::LIBFPTR_PARAM_DATE_TIME), toTheSecond(m_clock.now()));
    }

    // A long journal of several shifts, with long runs of documents that take no number: every
    // document asked for is the one of that number.
    void documentByNumberInALongJournal()
    {
        EmulatorState s = EmulatorState::fresh(QStringLiteral("00123456789012"));
        QDateTime time = kMorning;
        const auto add = [&](DocumentKind kind, bool fiscal, Libfptr type = Libfptr::LIBFPTR_RT_SELL) {
            EmulatedDocument doc;
            doc.kind = kind;
            doc.sequence = ++s.lastSequence;
            doc.closed = doc.printed = true;
            doc.time = time = time.addSecs(7);
            doc.shift = s.shiftOpen ? s.shiftNumber : 0;
            doc.receiptType = type;
            doc.reportType = Libfptr::LIBFPTR_RT_X;
            if (kind == DocumentKind::Receipt) {
                doc.cancelled = !fiscal;
                doc.closed = fiscal;
                doc.total = Amount::fromUnits(s.lastSequence * 100);
            }
            if (fiscal) {
                doc.number = ++s.lastDocumentNumber;
                doc.fiscalSign = QString::number(4000000000LL + doc.number);
            }
            s.journal.append(doc);
        };
        for (int shift = 1; shift <= 4; ++shift) {
            s.shiftOpen = true;
            s.shiftNumber = shift;
            s.shiftOpened = time;
            add(DocumentKind::ShiftOpening, true);
            for (int i = 0; i < 300; ++i) {
                add(DocumentKind::Receipt, true,
                    i % 3 == 0 ? Libfptr::LIBFPTR_RT_SELL_RETURN : Libfptr::LIBFPTR_RT_SELL);
                if (i % 10 == 0)
                    add(DocumentKind::Receipt, false); // cancelled
            }
            for (int i = 0; i < (shift == 2 ? 500 : 5); ++i)
                add(DocumentKind::Nonfiscal, false);
            add(DocumentKind::Report, false);
            add(DocumentKind::Report, true);
            s.journal.last().reportType = Libfptr::LIBFPTR_RT_CLOSE_SHIFT;
            s.shiftOpen = false;
        }
        QVERIFY(s.lastDocumentNumber > 1000);
        QDir().mkpath(dir());
        QString error;
        QVERIFY2(EmulatorJournalFile::write(QDir(dir()).filePath(RegisterEmulator::kJournalFile), s.journal, &error),
                 qPrintable(error));
        writeFile(QDir(dir()).filePath(RegisterEmulator::kStateFile), s.toStateJson(s.journal.size()));

        auto d = connected();
        for (const int number : {1, 2, 301, 302, 303, 331, 333, 602, 603, 604, 605, 903, s.lastDocumentNumber - 1,
                                 s.lastDocumentNumber}) {
            const EmulatedDocument *doc = journalDocument(s, number);
            QVERIFY(doc);
            QCOMPARE(askDocument(*d, number), 0);
            QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), number);
            QCOMPARE(d->getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN), doc->fiscalSign);
            QCOMPARE(d->getParamDateTime(Libfptr::LIBFPTR_PARAM_DATE_TIME), doc->time);
            const Libfptr kind = doc->kind == DocumentKind::ShiftOpening ? Libfptr::LIBFPTR_FN_DOC_OPEN_SHIFT
                                 : doc->kind == DocumentKind::Report     ? Libfptr::LIBFPTR_FN_DOC_CLOSE_SHIFT
                                                                         : Libfptr::LIBFPTR_FN_DOC_RECEIPT;
            QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), int(kind));
            if (doc->kind == DocumentKind::Receipt) {
                QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), int(doc->receiptType));
                QCOMPARE(d->getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM), doc->total);
            }
        }
        QCOMPARE(askDocument(*d, s.lastDocumentNumber + 1), -13);
    }

    // Each refusal of the queue's table answers the vendor's code; the texts are the register's own.
    void refusalsAnswerTheVendorsCodes_data()
    {
        QTest::addColumn<int>("situation");
        for (int i = 0; i < situations().size(); ++i)
            QTest::newRow(situations().at(i).name) << i;
    }
    void refusalsAnswerTheVendorsCodes()
    {
        QFETCH(int, situation);
        const Situation &s = situations().at(situation);
        QCOMPARE(s.run(*this), -s.code);
        QVERIFY2(m_last.startsWith(QString::fromUtf8(s.text)), qPrintable(m_last));
    }

    // "no-link-after N" counts every call of the driver object, whatever it is, on both backends:
    // the settings applied and the opening are the first two calls, the status request the next
    // two, so that one call more before it makes its request the fifth.
    void noLinkAfterCountsEveryCall_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<bool>("counted");
        QTest::newRow("nothing in between") << "" << false;
        for (const char *call : {"setParam", "getParamInt", "getParamBool", "getParamString", "getParamByteArray",
                                 "getParamAmount", "getParamDateTime", "errorDescription", "queryData",
                                 "fnQueryData", "checkDocumentClosed", "continuePrint", "cancelReceipt"})
            QTest::newRow(call) << call << true;
    }
    void noLinkAfterCountsEveryCall()
    {
        QFETCH(QString, call);
        QFETCH(bool, counted);
        setFaults(dir(), "no-link-after 4\n");
        auto d = connected();
        const QHash<QString, std::function<void()>> calls = {
            {"setParam", [&] { d->setParam(Libfptr::LIBFPTR_PARAM_TEXT, QStringLiteral("x")); }},
            {"getParamInt", [&] { d->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER); }},
            {"getParamBool", [&] { d->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED); }},
            {"getParamString", [&] { d->getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN); }},
            {"getParamByteArray", [&] { d->getParamByteArray(1162); }},
            {"getParamAmount", [&] { d->getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM); }},
            {"getParamDateTime", [&] { d->getParamDateTime(Libfptr::LIBFPTR_PARAM_DATE_TIME); }},
            {"errorDescription", [&] { d->errorDescription(); }},
            {"queryData", [&] { d->queryData(); }},
            {"fnQueryData", [&] { d->fnQueryData(); }},
            {"checkDocumentClosed", [&] { d->checkDocumentClosed(); }},
            {"continuePrint", [&] { d->continuePrint(); }},
            {"cancelReceipt", [&] { d->cancelReceipt(); }},
        };
        if (!call.isEmpty())
            calls.value(call)();
        // The status request is two calls: the data type and the request.
        d->setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        QCOMPARE(d->queryData(), counted ? -2 : 0);
    }

    // Cancelling ends an open non-fiscal document as well: it is recorded cancelled, and the next
    // receipt opens.
    void cancelEndsAnOpenNonfiscalDocument()
    {
        auto d = connected();
        QCOMPARE(d->beginNonfiscalDocument(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_TEXT, QStringLiteral("СПИСАНИЕ"));
        QCOMPARE(d->printText(), 0);
        QCOMPARE(d->cancelReceipt(), 0);
        QCOMPARE(d->cancelReceipt(), -81);
        QCOMPARE(sell(*d), 0);
        d.reset();
        const QJsonArray docs = journal(dir());
        QCOMPARE(docs.size(), 3); // the cancelled document, the shift opening, the receipt
        const QJsonObject cancelled = docs.at(0).toObject();
        QCOMPARE(cancelled.value("type").toString(), QStringLiteral("nonfiscal"));
        QCOMPARE(cancelled.value("cancelled").toBool(), true);
        QCOMPARE(cancelled.value("closed").toBool(), false);
        QVERIFY(cancelled.value("number").isNull());
        const QString tape = QString::fromUtf8(readFile(QDir(dir()).filePath(RegisterEmulator::kTapeFile)));
        QVERIFY2(tape.contains(QStringLiteral("СПИСАНИЕ")) && tape.contains(QStringLiteral("ДОКУМЕНТ АННУЛИРОВАН")),
                 qPrintable(tape));
    }

    // A document left waiting for paper blocks new documents until the print is continued; the
    // status meanwhile says the paper is back.
    void aDocumentWaitingForPaperBlocksUntilContinued()
    {
        auto d = connected();
        QCOMPARE(openSell(*d), 0);
        QCOMPARE(addPosition(*d, QStringLiteral("клипса"), "1", "10"), 0);
        QCOMPARE(pay(*d, "10"), 0);
        setFaults(dir(), "paper-out\n");
        QCOMPARE(d->closeReceipt(), 0);
        QCOMPARE(d->continuePrint(), -44);
        setFaults(dir(), "");
        QCOMPARE(status(*d), 0);
        QVERIFY(d->getParamBool(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT));
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), int(Libfptr::LIBFPTR_RT_CLOSED));
        QCOMPARE(openSell(*d), -44);
        QCOMPARE(d->continuePrint(), 0);
        QCOMPARE(sell(*d), 0);
    }
};

QTEST_GUILESS_MAIN(TestRegisterAnswers)
#include "tst_registeranswers.moc"
