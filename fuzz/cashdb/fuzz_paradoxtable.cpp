// Opens the input as a Paradox table (and as its blob file) and reads all of it: every record
// forwards and backwards, every value, every blob, the greatest-value scan.
#include "cashdb/paradoxscan.h"
#include "cashdb/paradoxtable.h"
#include "core/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>

namespace {

QString workDir()
{
    static const QString dir = [] {
        const QString base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        const QString path =
            base + QStringLiteral("/zarvel-fuzz-paradox-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        return path;
    }();
    return dir;
}

void write(const QString &path, const uint8_t *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(reinterpret_cast<const char *>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace zarvel::cashdb;
    const QString table = workDir() + QStringLiteral("/T.DB");
    write(table, data, size);
    write(workDir() + QStringLiteral("/T.mb"), data, size);

    ParadoxTable t;
    t.setTableName(table);
    try {
        t.open();
    } catch (const zarvel::Error &) {
        return 0;
    }
    int integerColumn = -1;
    int steps = 0;
    for (t.first(); !t.eof() && steps < 20000; t.next(), ++steps) {
        for (int i = 0; i < t.fields().size(); ++i) {
            const QVariant v = t.value(i);
            (void)ParadoxTable::displayText(v, t.fields().at(i).kind);
            (void)t.blobData(i);
            if (integerColumn < 0 && t.fields().at(i).kind == FieldKind::Integer)
                integerColumn = i;
        }
    }
    t.last();
    for (steps = 0; !t.bof() && steps < 20000; t.prior(), ++steps)
        (void)t.value(0);
    t.setRecNo(3);
    t.setRecNo(1);
    if (integerColumn >= 0) {
        const QString name = t.fields().at(integerColumn).name;
        try {
            t.setFilter(name + QStringLiteral("=1"));
            t.setFiltered(true);
            for (t.first(), steps = 0; !t.eof() && steps < 20000; t.next(), ++steps)
                (void)t.value(integerColumn);
            clearParadoxScanCache();
            (void)greatestIntegerValue(table, name);
        } catch (const zarvel::Error &) {
        }
    }
    return 0;
}
