#pragma once

// The connection of one open journal and the texts its rows are stored in: shared by the
// journal's schema (journalschema.cpp) and its reads and writes (salesjournal.cpp).

#include "sales/salesjournal.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QLockFile>
#include <QSqlDatabase>
#include <QVariant>
#include <cstddef>
#include <optional>

namespace zarvel::sales {

// The connection and the lock of one open journal.
class SalesJournal::Db {
public:
    explicit Db(const QString &path) : lock(path + QStringLiteral(".lock"))
    {
        static QAtomicInteger<quint64> counter;
        name = QStringLiteral("zarvel_sales_journal_%1").arg(++counter);
    }
    ~Db()
    {
        if (lock.isLocked())
            lockHeld(lockPath(), false);
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid())
                db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name, false); }
    QString lockPath() const { return lock.fileName(); }
    // The program's record of the journals whose lock it holds (a companion connection may write
    // those): `held` changes it; the lock of `path` is held when it returns true.
    static bool lockHeld(const QString &path, std::optional<bool> held = std::nullopt);

    QString name;
    QLockFile lock;
    bool readOnly = false;
};

namespace journaltext {

inline QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

inline QDateTime timeFrom(const QString &text)
{
    return text.isEmpty() ? QDateTime()
                          : QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A null QString would be bound as SQL NULL; the text columns hold empty texts instead.
inline QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

inline QString where(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The value of `Enum` whose stored text is `text` (`texts` in the enum's order); nothing for another.
template <typename Enum, std::size_t N>
std::optional<Enum> enumFromText(const char *const (&texts)[N], const QString &text)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(texts[i]))
            return Enum(i);
    }
    return std::nullopt;
}


} // namespace journaltext

} // namespace zarvel::sales
