#pragma once

// Workstation tables for tests: "TranzT.DB" records and "SprT.DB" wares written with pxlib in the
// workstation's layout (41 and 32 columns).

#include "pxlibfixture.h"

#include <QDate>
#include <QDir>
#include <QList>
#include <QString>
#include <QVariant>

namespace rmkfixture {

// One "TranzT.DB" record; the other columns stay blank.
struct Tranz {
    int tranzType = 11;
    qint64 cheque = 1;
    int docKind = 1;
    qint64 wareCode = 0;
    double priceWD = 0;
    double quantity = 0;
    qint64 info = 0;
    double price = 0;
    double summ = 0;
    double summWD = 0;
    qint64 chequeType = 0;
    QDate date = QDate(2024, 3, 1); // TranzDate
    int timeMs = -1;                // TranzTime; -1: ten o'clock plus the record's id in seconds, -2: blank
};

inline Tranz opening(qint64 cheque, qint64 info = 0)
{
    Tranz t;
    t.tranzType = 42;
    t.cheque = cheque;
    t.docKind = 0;
    t.info = info;
    return t;
}
inline Tranz ware(qint64 cheque, qint64 code, double price, double quantity, int docKind = 1, qint64 info = 0)
{
    Tranz t;
    t.tranzType = 11;
    t.cheque = cheque;
    t.docKind = docKind;
    t.wareCode = code;
    t.priceWD = price;
    t.price = price;
    t.quantity = quantity;
    t.summ = price * quantity;
    t.summWD = price * quantity;
    t.info = info;
    return t;
}
inline Tranz record(int type, qint64 cheque, double quantity = 0, qint64 info = 0)
{
    Tranz t;
    t.tranzType = type;
    t.cheque = cheque;
    t.docKind = 0;
    t.quantity = quantity;
    t.info = info;
    return t;
}
// opening() and closing() with cash as the default Info, under the names older tests use (call
// them qualified: unqualified, POSIX open() and close() may be taken).
inline Tranz open(qint64 cheque, qint64 info = 1)
{
    return opening(cheque, info);
}
inline Tranz close(qint64 cheque, qint64 info = 1);

// The same as record(), under the name older tests use (qualified: QObject has an event()).
inline Tranz event(int type, qint64 cheque, double quantity = 0, qint64 info = 0)
{
    return record(type, cheque, quantity, info);
}
inline Tranz closing(qint64 cheque, qint64 info = 0)
{
    return record(55, cheque, 0, info);
}

inline Tranz close(qint64 cheque, qint64 info)
{
    return closing(cheque, info);
}

inline QVariantList tranzRow(const Tranz &t, int id)
{
    QVariantList row(41);
    row[0] = id;
    row[1] = id;
    row[2] = t.date.isValid() ? QVariant(t.date) : QVariant();
    row[3] = t.timeMs >= 0    ? QVariant(t.timeMs)
             : t.timeMs == -1 ? QVariant(10 * 3600 * 1000 + id * 1000)
                              : QVariant();
    row[4] = 10;
    row[5] = t.tranzType;
    row[6] = 1;
    row[7] = int(t.cheque);
    row[8] = 1;
    row[9] = int(t.wareCode);
    row[17] = t.price;
    row[18] = t.quantity;
    row[19] = t.summ;
    row[20] = t.priceWD;
    row[21] = t.summWD;
    row[22] = int(t.chequeType);
    row[26] = int(t.info);
    row[38] = t.docKind;
    return row;
}

inline QList<QVariantList> tranzRows(const QList<Tranz> &records, int firstId = 1)
{
    QList<QVariantList> rows;
    for (const Tranz &t : records)
        rows << tranzRow(t, firstId++);
    return rows;
}

inline bool writeTranz(const QString &dbFolder, const QList<Tranz> &records, int blockKb = 2)
{
    return pxfixture::writeTable(QDir(dbFolder).filePath(QStringLiteral("TranzT.DB")),
                                 pxfixture::tranzTColumns(), tranzRows(records), {blockKb, 866});
}

struct Ware {
    qint64 code = 0;
    QString name;
};

inline bool writeWares(const QString &dbFolder, const QList<Ware> &wares)
{
    QList<QVariantList> rows;
    int id = 0;
    for (const Ware &w : wares) {
        QVariantList row(32);
        row[0] = ++id;
        row[1] = int(w.code);
        row[4] = w.name;
        rows << row;
    }
    return pxfixture::writeTable(QDir(dbFolder).filePath(QStringLiteral("SprT.DB")), pxfixture::sprTColumns(),
                                 rows, {2, 866});
}

} // namespace rmkfixture
