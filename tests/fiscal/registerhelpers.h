#pragma once

#include "fiscal/registeremulator.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace zarvel::fiscal::test {

inline Amount amount(const char *text)
{
    return *Amount::fromString(QString::fromLatin1(text));
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void setFaults(const QString &dir, const QByteArray &text)
{
    writeFile(QDir(dir).filePath(RegisterEmulator::kFaultsFile), text);
}

// One position the way printing sends it.
inline int addPosition(FiscalDriver &d, const QString &name, const char *quantity, const char *price,
                       Libfptr tax = Libfptr::LIBFPTR_TAX_NO)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, name);
    d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount(quantity));
    d.setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount(price));
    d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, tax);
    d.setParam(1212, 1);
    d.setParam(1214, 4);
    d.setParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, 1);
    return d.registration();
}

inline int openSell(FiscalDriver &d, Libfptr type = Libfptr::LIBFPTR_RT_SELL)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, type);
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false);
    return d.openReceipt();
}

inline int pay(FiscalDriver &d, const char *sum, Libfptr type = Libfptr::LIBFPTR_PT_CASH)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, type);
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, amount(sum));
    return d.payment();
}

inline int report(FiscalDriver &d, Libfptr type)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, type);
    return d.report();
}

// A whole cash receipt of one position; returns the close result.
inline int sell(FiscalDriver &d, const char *price = "10", const char *cash = "10")
{
    if (int r = openSell(d))
        return r;
    if (int r = addPosition(d, QStringLiteral("клипса"), "1", price))
        return r;
    if (int r = pay(d, cash))
        return r;
    return d.closeReceipt();
}

inline QJsonArray journal(const QString &dir)
{
    QString error;
    const std::optional<EmulatorState> s = RegisterEmulator::readState(dir, &error);
    if (!s)
        qWarning() << "state:" << error;
    QJsonArray docs;
    if (s) {
        for (const EmulatedDocument &d : s->journal)
            docs.append(documentToJson(d));
    }
    return docs;
}

} // namespace zarvel::fiscal::test
