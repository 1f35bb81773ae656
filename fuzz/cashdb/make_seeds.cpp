// Writes the seed tables of fuzz_paradoxtable into the folder given: small tables written by
// pxlib and composed by hand (old versions, blobs, BCD, an empty table, a chain that loops).
#include "handmadetable.h"
#include "pxlibfixture.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarvel_paradox_seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    QList<QVariantList> tranz;
    for (int i = 1; i <= 5; ++i) {
        QVariantList row(41);
        row[0] = i;
        row[2] = QDate(2024, 3, i);
        row[3] = i * 1000;
        row[7] = 100 + i / 2;
        row[10] = QStringLiteral("Товар %1").arg(i);
        row[17] = -1.5 * i;
        row[23] = i % 2 == 0;
        tranz << row;
    }
    ok &= pxfixture::writeTable(dir.filePath(QStringLiteral("tranzt-1k-cp866.db")),
                                pxfixture::tranzTColumns(), tranz, {1, 866});
    QList<QVariantList> spr;
    for (int i = 1; i <= 2; ++i) {
        QVariantList row(32);
        row[0] = i;
        row[1] = 10 + i;
        row[4] = QStringLiteral("Хлеб");
        row[16] = QDate(2025, 1, 1);
        spr << row;
    }
    ok &= pxfixture::writeTable(dir.filePath(QStringLiteral("sprt-1k-cp1251.db")), pxfixture::sprTColumns(),
                                spr, {1, 1251});

    handmade::Table v4;
    v4.fileVersion = 4;
    v4.columns = {{1, 8, "Name"}, {23, 2, "Amount"}, {3, 2, "Short"}, {21, 8, "Stamp"}};
    QByteArray bcd(17, '\0');
    bcd[0] = char(0x82);
    bcd[16] = 0x25;
    v4.records = {handmade::text("\xcf\xf0\xe8", 8) + bcd + QByteArray("\x80\x05", 2) +
                      handmade::numberValue(6.0e13),
                  QByteArray(8 + 17 + 2 + 8, '\0')};
    ok &= save(dir.filePath(QStringLiteral("version4-bcd.db")), handmade::build(v4));

    handmade::Table blobs;
    blobs.columns = {{12, 11, "Memo"}, {16, 11, "Picture"}, {4, 4, "N"}};
    QByteArray memo(11, '\0');
    memo[0] = 'x';
    memo[5] = 1; // length 1, in the record
    QByteArray picture(11, '\0');
    picture[1] = char(0xFF);
    picture[2] = 0x08; // block offset 0x800, whole block
    picture[5] = 16;
    blobs.records = {memo + picture + handmade::longValue(7)};
    ok &= save(dir.filePath(QStringLiteral("blobs.db")), handmade::build(blobs));

    ok &= save(dir.filePath(QStringLiteral("empty.db")),
               handmade::build(handmade::Table{12, 2, 1, 866, 0, {{4, 4, "V"}}, {}, 2048}));

    handmade::Table loop;
    loop.columns = {{4, 4, "ChequeNumber"}, {1, 250, "Pad"}};
    for (int i = 0; i < 9; ++i)
        loop.records << handmade::longValue(i) + QByteArray(250, 'p');
    QByteArray looped = handmade::build(loop);
    looped[2048 + 2 * 1024] = 1;
    ok &= save(dir.filePath(QStringLiteral("chain-loop.db")), looped);
    return ok ? 0 : 1;
}
