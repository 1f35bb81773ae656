#include "printing/printresult.h"

#include "core/error.h"
#include "fiscal/fiscaldriver.h"

namespace zarvel::printing {

using fiscal::FiscalDriver;
using fiscal::Libfptr;

LastDocument queryLastDocument(FiscalDriver &driver)
{
    LastDocument last;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        if (driver.fnQueryData() != 0) {
            last.error = driver.errorDescription();
            return last;
        }
        last.number = driver.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
        last.fiscalSign = driver.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        if (last.number < 0) {
            last.number = -1;
            last.error = QStringLiteral("ККМ вернула неверный номер документа");
        }
    } catch (const zarvel::Error &e) {
        last.number = -1;
        last.error = e.message();
    }
    return last;
}

qint64 lastFiscalDocumentNumber(FiscalDriver &driver)
{
    return queryLastDocument(driver).number;
}

PrintResult printedResult(qint64 number, const QString &fiscalSign)
{
    PrintResult r;
    r.status = PrintStatus::Printed;
    r.documentNumber = number;
    r.fiscalSign = fiscalSign;
    r.expectedNumber = number;
    return r;
}

PrintResult notPrintedResult(const QString &reason, qint64 expectedNumber)
{
    PrintResult r;
    r.status = PrintStatus::NotPrinted;
    r.expectedNumber = expectedNumber;
    r.reason = reason;
    return r;
}

PrintResult unknownResult(const QString &reason, qint64 expectedNumber)
{
    PrintResult r;
    r.status = PrintStatus::Unknown;
    r.expectedNumber = expectedNumber;
    r.reason = reason;
    return r;
}

namespace {

// Cancels a receipt the register still holds open. True when none is open afterwards; `why` tells
// otherwise.
bool clearOpenReceipt(FiscalDriver &driver, QString *why)
{
    try {
        if (driver.checkDocumentClosed() < 0) {
            *why = QStringLiteral("ККМ не ответила на проверку открытого чека (") + driver.errorDescription() +
                   QLatin1Char(')');
            return false;
        }
        if (driver.getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED))
            return true;
        if (driver.cancelReceipt() == 0)
            return true;
        *why = QStringLiteral("открытый чек не отменен (") + driver.errorDescription() + QLatin1Char(')');
        return false;
    } catch (const zarvel::Error &e) {
        *why = QStringLiteral("ККМ не отвечает (") + e.message() + QLatin1Char(')');
        return false;
    }
}

} // namespace

PrintResult settlePrint(FiscalDriver &driver, qint64 expectedNumber)
{
    const LastDocument last = queryLastDocument(driver);
    if (last.number < 0)
        return unknownResult(QStringLiteral("ККМ не ответила на запрос последнего документа (") + last.error +
                                 QStringLiteral("): неизвестно, сделан ли документ №") +
                                 QString::number(expectedNumber),
                             expectedNumber);
    if (last.number == expectedNumber)
        return printedResult(last.number, last.fiscalSign);
    if (last.number < expectedNumber) {
        QString why;
        if (!clearOpenReceipt(driver, &why))
            return unknownResult(QStringLiteral("Документ №") + QString::number(expectedNumber) +
                                     QStringLiteral(" не сделан, но ") + why,
                                 expectedNumber);
        return notPrintedResult(QStringLiteral("Документ №") + QString::number(expectedNumber) +
                                    QStringLiteral(" не сделан: последний документ ККМ №") +
                                    QString::number(last.number),
                                expectedNumber);
    }
    // Later documents followed: the last one no longer tells about the expected one.
    return unknownResult(QStringLiteral("После документа №") + QString::number(expectedNumber) +
                             QStringLiteral(" ККМ сделала другие (последний №") + QString::number(last.number) +
                             QStringLiteral("): проверьте документ №") + QString::number(expectedNumber),
                         expectedNumber);
}

} // namespace zarvel::printing
