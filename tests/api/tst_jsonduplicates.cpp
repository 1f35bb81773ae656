// A key given twice in one object of a JSON body is found and named, however it is spelt.
#include "api/jsonduplicates.h"

#include <QtTest>

using namespace zarvel;

class TestJsonDuplicates : public QObject {
    Q_OBJECT
private slots:
    void found_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("path");
        QTest::newRow("none") << QByteArray("{\"a\":1,\"b\":{\"a\":2},\"c\":[{\"a\":1},{\"a\":2}]}") << false << QString();
        QTest::newRow("top level") << QByteArray("{\"a\":1,\"a\":2}") << true << QStringLiteral("a");
        QTest::newRow("in an item") << QByteArray("{\"items\":[{\"price\":\"1\"},{\"price\":\"10\",\"price\":\"99999\"}]}")
                                    << true << QStringLiteral("items[1].price");
        QTest::newRow("nested object") << QByteArray("{\"o\":{\"p\":{\"q\":1,\"q\":2}}}") << true << QStringLiteral("o.p.q");
        QTest::newRow("escaped spelling") << QByteArray("{\"price\":1,\"pr\\u0069ce\":2}") << true << QStringLiteral("price");
        QTest::newRow("escaped quote in a key") << QByteArray("{\"a\\\"b\":1,\"a\\\"b\":2}") << true << QStringLiteral("a\"b");
        QTest::newRow("same key in sibling objects") << QByteArray("[{\"k\":1},{\"k\":1}]") << false << QString();
        QTest::newRow("key text as a value") << QByteArray("{\"a\":\"a\",\"b\":\"a\"}") << false << QString();
        QTest::newRow("Cyrillic key") << QByteArray("{\"ключ\":1,\"\\u043a\\u043b\\u044e\\u0447\":2}") << true << QStringLiteral("ключ");
        QTest::newRow("surrogate pair") << QByteArray("{\"\\ud83d\\ude00\":1,\"😀\":2}") << true << QStringLiteral("😀");
        QTest::newRow("empty keys") << QByteArray("{\"\":1,\"\":2}") << true << QString();
        QTest::newRow("unfinished text") << QByteArray("{\"a\":1,\"a") << false << QString();
    }
    void found()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, found);
        QFETCH(QString, path);
        const std::optional<QString> twice = api::firstDuplicateKey(json);
        QCOMPARE(twice.has_value(), found);
        if (found)
            QCOMPARE(*twice, path);
    }
};

QTEST_GUILESS_MAIN(TestJsonDuplicates)
#include "tst_jsonduplicates.moc"
