#include "printing/printresult.h"

#include "core/error.h"
#include "fiscal/fiscaldriver.h"
#include "printing/receiptconstants.h"

#include <QCryptographicHash>

namespace zarvel::printing {

using fiscal::FiscalDriver;
using fiscal::Libfptr;

LastDocument queryLastDocument(FiscalDriver &driver)
{
    LastDocument last;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        if (const int r = driver.fnQueryData(); r != 0) {
            last.error = driver.errorDescription();
            last.errorCode = -r;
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

fiscal::Amount readReceiptSum(FiscalDriver &driver)
{
    return driver.getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM);
}

RegisterStatus queryStatus(FiscalDriver &driver)
{
    RegisterStatus s;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        if (const int r = driver.queryData(); r != 0) {
            s.errorCode = -r;
            s.error = driver.errorDescription();
            return s;
        }
        s.openReceiptType = driver.getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE);
        s.receiptOpen = s.openReceiptType != int(Libfptr::LIBFPTR_RT_CLOSED);
        s.shiftState = driver.getParamInt(Libfptr::LIBFPTR_PARAM_SHIFT_STATE);
        s.paperPresent = driver.getParamBool(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT);
        s.coverOpened = driver.getParamBool(Libfptr::LIBFPTR_PARAM_COVER_OPENED);
        s.answered = true;
    } catch (const zarvel::Error &e) {
        s.error = e.message();
    }
    return s;
}

RegisterCounters queryCounters(FiscalDriver &driver)
{
    RegisterCounters c;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        if (driver.queryData() == 0)
            c.shiftNumber = driver.getParamInt(Libfptr::LIBFPTR_PARAM_SHIFT_NUMBER);
    } catch (const zarvel::Error &) {
        c.shiftNumber = -1;
    }
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_OFD_EXCHANGE_STATUS);
        if (driver.fnQueryData() == 0)
            c.unsent = driver.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT);
    } catch (const zarvel::Error &) {
        c.unsent = -1;
    }
    return c;
}

int queryFfdVersion(FiscalDriver &driver)
{
    return queryFfd(driver).version;
}

FfdAnswer queryFfd(FiscalDriver &driver)
{
    FfdAnswer a;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_FFD_VERSIONS);
        if (const int r = driver.fnQueryData(); r != 0) {
            a.errorCode = -r;
            a.error = driver.errorDescription();
            return a;
        }
        a.version = driver.getParamInt(Libfptr::LIBFPTR_PARAM_FFD_VERSION);
        if (a.version <= 0)
            a.error = QStringLiteral("версия ФФД неизвестна");
    } catch (const zarvel::Error &e) {
        a.version = 0;
        a.error = e.message();
    }
    return a;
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

PrintResult notPrintedResult(const QString &reason, qint64 expectedNumber, int errorCode)
{
    PrintResult r;
    r.status = PrintStatus::NotPrinted;
    r.expectedNumber = expectedNumber;
    r.reason = reason;
    r.errorCode = errorCode;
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

RegisterIdentity queryIdentity(FiscalDriver &driver)
{
    RegisterIdentity id;
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_SERIAL_NUMBER);
        const int serial = driver.queryData();
        if (serial == 0)
            id.registerSerial = driver.getParamString(Libfptr::LIBFPTR_PARAM_SERIAL_NUMBER).trimmed();
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_FN_INFO);
        const int storage = driver.fnQueryData();
        if (storage == 0)
            id.storageSerial = driver.getParamString(Libfptr::LIBFPTR_PARAM_SERIAL_NUMBER).trimmed();
        // A refusal is an answer (the register cannot tell); no link is none.
        const auto reached = [](int r) { return r == 0 || (-r != 1 && -r != 2 && -r != 3 && -r != 4); };
        id.answered = reached(serial) && reached(storage);
    } catch (const zarvel::Error &) {
        id.answered = false;
    }
    return id;
}

qint64 queryDocumentCounter(FiscalDriver &driver)
{
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        if (driver.queryData() != 0)
            return -1;
        return driver.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
    } catch (const zarvel::Error &) {
        return -1;
    }
}

QString positionsDigest(const QList<fiscal::DocumentPosition> &positions)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    for (const fiscal::DocumentPosition &p : positions) {
        h.addData(p.name.toUtf8());
        h.addData(QByteArrayView("\t"));
        h.addData(QByteArray::number(p.quantity.units()));
        h.addData(QByteArrayView("\t"));
        h.addData(QByteArray::number(p.price.units()));
        h.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(h.result().toHex());
}

namespace {

} // namespace

std::optional<PrintResult> checkSameRegister(FiscalDriver &driver, const PrintIntent &intent)
{
    if (intent.registerSerial.isEmpty() && intent.storageSerial.isEmpty())
        return std::nullopt;
    const RegisterIdentity now = queryIdentity(driver);
    if (!now.answered)
        return unknownResult(QStringLiteral("ККМ не сообщила свой номер и номер ФН"), intent.expectedNumber);
    QStringList changed;
    if (!intent.registerSerial.isEmpty() && !now.registerSerial.isEmpty() && now.registerSerial != intent.registerSerial)
        changed << QStringLiteral("ККМ заменена (была №%1, теперь №%2)").arg(intent.registerSerial, now.registerSerial);
    if (!intent.storageSerial.isEmpty() && !now.storageSerial.isEmpty() && now.storageSerial != intent.storageSerial)
        changed << QStringLiteral("ФН заменен (был №%1, теперь №%2)").arg(intent.storageSerial, now.storageSerial);
    if (changed.isEmpty())
        return std::nullopt;
    PrintResult r = unknownResult(changed.join(QStringLiteral(", ")) +
                                      QStringLiteral(": напечатан ли чек на прежней ККМ, ККМ сказать не может"),
                                  intent.expectedNumber);
    r.otherRegister = true;
    return r;
}

namespace {

// The document numbered `expected` against the intent: a receipt of its type and total, and where
// the register tells, of its positions. Empty when it is the intent's; else what it is instead.
QString otherDocument(FiscalDriver &driver, const PrintIntent &intent, int type)
{
    // A correction receipt is a fiscal document of its own type (FFD: "кассовый чек коррекции").
    const bool correction = intent.receiptType && isCorrectionReceipt(*intent.receiptType);
    if (type != int(correction ? Libfptr::LIBFPTR_FN_DOC_CORRECTION : Libfptr::LIBFPTR_FN_DOC_RECEIPT))
        return correction ? QStringLiteral("не чек коррекции") : QStringLiteral("не чек");
    if (intent.receiptType && driver.getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE) != int(*intent.receiptType))
        return QStringLiteral("чек другого типа");
    if (intent.total) {
        const fiscal::Amount sum = readReceiptSum(driver);
        if (!(sum == *intent.total))
            return QStringLiteral("чек на другую сумму (") + sum.toString() + QLatin1Char(')');
    }
    QList<fiscal::DocumentPosition> positions;
    if (!intent.contentDigest.isEmpty() && driver.documentPositions(int(intent.expectedNumber), &positions) &&
        positionsDigest(positions) != intent.contentDigest)
        return QStringLiteral("чек с другими товарами (чек другой программы)");
    return QString();
}

} // namespace

PrintResult settlePrint(FiscalDriver &driver, const PrintIntent &intent)
{
    if (std::optional<PrintResult> other = checkSameRegister(driver, intent))
        return *other;
    const qint64 expected = intent.expectedNumber;
    const QString number = QString::number(expected);
    const LastDocument last = queryLastDocument(driver);
    if (last.number < 0) {
        PrintResult r = unknownResult(QStringLiteral("ККМ не ответила на запрос последнего документа (") + last.error +
                                          QStringLiteral("): неизвестно, сделан ли документ №") + number,
                                      expected);
        r.errorCode = last.errorCode;
        return r;
    }
    if (last.number < expected) {
        // Not made. A receipt it left open is cancelled, so that the register is ready again;
        // one that cannot be cancelled now is cancelled before the next document.
        QString note;
        try {
            const RegisterStatus status = queryStatus(driver);
            if (status.answered && status.receiptOpen) {
                if (driver.cancelReceipt() == 0)
                    note = QStringLiteral(", открытый чек отменен");
                else
                    note = QStringLiteral(", открытый чек не отменен (") + driver.errorDescription() +
                           QLatin1Char(')');
            }
        } catch (const zarvel::Error &e) {
            note = QStringLiteral(", ККМ не ответила (") + e.message() + QLatin1Char(')');
        }
        return notPrintedResult(QStringLiteral("Документ №") + number +
                                    QStringLiteral(" не сделан: последний документ ККМ №") +
                                    QString::number(last.number) + note,
                                expected);
    }
    try {
        driver.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER);
        driver.setParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, expected);
        if (const int q = driver.fnQueryData(); q != 0) {
            PrintResult r = unknownResult(QStringLiteral("ККМ не выдала документ №") + number + QStringLiteral(" (") +
                                              driver.errorDescription() + QLatin1Char(')'),
                                          expected);
            r.errorCode = -q;
            return r;
        }
        const int type = driver.getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE);
        const QString sign = driver.getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        const QString what = otherDocument(driver, intent, type);
        if (what.isEmpty())
            return printedResult(expected, sign);
        return notPrintedResult(QStringLiteral("Под номером ") + number + QStringLiteral(" в ККМ другой документ: ") +
                                    what,
                                expected);
    } catch (const zarvel::Error &e) {
        return unknownResult(QStringLiteral("ККМ не ответила на запрос документа №") + number + QStringLiteral(" (") +
                                 e.message() + QLatin1Char(')'),
                             expected);
    }
}

} // namespace zarvel::printing
