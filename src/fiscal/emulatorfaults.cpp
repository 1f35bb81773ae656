#include "fiscal/emulatorfaults.h"

#include <QStringList>
#include <algorithm>

namespace zarvel::fiscal {

const QSet<QString> &EmulatorFaults::operationNames()
{
    static const QSet<QString> names = {
        QStringLiteral("create"),
        QStringLiteral("version"),
        QStringLiteral("errorDescription"),
        QStringLiteral("setSingleSetting"),
        QStringLiteral("applySingleSettings"),
        QStringLiteral("open"),
        QStringLiteral("close"),
        QStringLiteral("free"),
        QStringLiteral("setParam"),
        QStringLiteral("getParamInt"),
        QStringLiteral("getParamBool"),
        QStringLiteral("getParamString"),
        QStringLiteral("getParamByteArray"),
        QStringLiteral("getParamAmount"),
        QStringLiteral("getParamDateTime"),
        QStringLiteral("queryData"),
        QStringLiteral("operatorLogin"),
        QStringLiteral("openReceipt"),
        QStringLiteral("registration"),
        QStringLiteral("receiptTotal"),
        QStringLiteral("receiptTax"),
        QStringLiteral("payment"),
        QStringLiteral("closeReceipt"),
        QStringLiteral("cancelReceipt"),
        QStringLiteral("checkDocumentClosed"),
        QStringLiteral("continuePrint"),
        QStringLiteral("fnQueryData"),
        QStringLiteral("parseMarkingCode"),
        QStringLiteral("report"),
        QStringLiteral("openShift"),
        QStringLiteral("beginNonfiscalDocument"),
        QStringLiteral("printText"),
        QStringLiteral("endNonfiscalDocument"),
        QStringLiteral("cashIncome"),
        QStringLiteral("cashOutcome"),
        QStringLiteral("beginMarkingCodeValidation"),
        QStringLiteral("getMarkingCodeValidationStatus"),
        QStringLiteral("acceptMarkingCode"),
        QStringLiteral("declineMarkingCode"),
        QStringLiteral("cancelMarkingCodeValidation"),
        QStringLiteral("checkMarkingCodeValidationsReady"),
        QStringLiteral("clearMarkingCodeValidationResult"),
        QStringLiteral("storageDates"),
    };
    return names;
}

QDateTime EmulatorFaults::parseMoment(const QString &text)
{
    if (text.size() > 40)
        return {};
    QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid() && text.size() == 10) {
        if (const QDate day = parseDay(text); day.isValid())
            t = day.startOfDay();
    }
    return t;
}

QDate EmulatorFaults::parseDay(const QString &text)
{
    return text.size() == 10 ? QDate::fromString(text, Qt::ISODate) : QDate();
}

std::optional<EmulatorFaults> EmulatorFaults::parse(const QByteArray &bytes, QString *error)
{
    auto failed = [error](int line, const QString &why) -> std::optional<EmulatorFaults> {
        if (error)
            *error = QStringLiteral("строка ") + QString::number(line) + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    if (bytes.size() > 64 * 1024)
        return failed(1, QStringLiteral("файл слишком велик"));
    EmulatorFaults f;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString &key = words.first();
        if (key == QLatin1String("fail-at")) {
            if (words.size() != 2)
                return failed(number, QStringLiteral("после fail-at нужно одно имя операции"));
            if (!operationNames().contains(words.at(1)))
                return failed(number, QStringLiteral("неизвестная операция «") + words.at(1).left(40) +
                                          QStringLiteral("»"));
            f.failAt.insert(words.at(1));
            continue;
        }
        if (key == QLatin1String("no-link-after")) {
            bool ok = false;
            const int n = words.size() == 2 ? words.at(1).toInt(&ok) : -1;
            if (!ok || n < 0 || n > 1000000000)
                return failed(number, QStringLiteral("после no-link-after нужно число вызовов"));
            f.noLinkAfter = n;
            continue;
        }
        if (key == QLatin1String("no-link-at")) {
            if (words.size() != 2)
                return failed(number, QStringLiteral("после no-link-at нужно одно имя операции"));
            if (!operationNames().contains(words.at(1)) || words.at(1) == QLatin1String("create"))
                return failed(number, QStringLiteral("неизвестная операция «") + words.at(1).left(40) +
                                          QStringLiteral("»"));
            f.noLinkAt = words.at(1);
            continue;
        }
        if (key == QLatin1String("marking-reject")) {
            if (words.size() != 2)
                return failed(number, QStringLiteral("после marking-reject нужен один код маркировки"));
            f.markingReject.append(words.at(1));
            continue;
        }
        if (key == QLatin1String("marking-slow")) {
            bool ok = false;
            const int n = words.size() == 2 ? words.at(1).toInt(&ok) : -1;
            if (!ok || n < 0 || n > 86400)
                return failed(number, QStringLiteral("после marking-slow нужно число секунд (до 86400)"));
            f.markingSlowSeconds = n;
            continue;
        }
        if (key == QLatin1String("print-delay")) {
            bool ok = false;
            const int n = words.size() == 2 ? words.at(1).toInt(&ok) : -1;
            if (!ok || n < 0 || n > 600000)
                return failed(number, QStringLiteral("после print-delay нужно число миллисекунд (до 600000)"));
            f.printDelayMs = n;
            continue;
        }
        if (key == QLatin1String("unsent")) {
            bool ok = false;
            const int n = words.size() == 2 ? words.at(1).toInt(&ok) : -1;
            if (!ok || n < 0 || n > 1000000000)
                return failed(number, QStringLiteral("после unsent нужно число документов"));
            f.unsent = n;
            continue;
        }
        if (key == QLatin1String("oldest-unsent")) {
            f.oldestUnsent = words.size() == 2 ? parseMoment(words.at(1)) : QDateTime();
            if (!f.oldestUnsent.isValid())
                return failed(number, QStringLiteral("после oldest-unsent нужны дата и время (2026-12-01T10:00:00)"));
            continue;
        }
        if (key == QLatin1String("fn-valid-until")) {
            f.fnValidUntil = words.size() == 2 ? parseDay(words.at(1)) : QDate();
            if (!f.fnValidUntil.isValid())
                return failed(number, QStringLiteral("после fn-valid-until нужна дата (2027-01-15)"));
            continue;
        }
        if (words.size() != 1)
            return failed(number,
                          QStringLiteral("лишние слова после «") + key.left(40) + QStringLiteral("»"));
        if (key == QLatin1String("offline"))
            f.offline = true;
        else if (key == QLatin1String("paper-out"))
            f.paperOut = true;
        else if (key == QLatin1String("cover-open"))
            f.coverOpen = true;
        else if (key == QLatin1String("fail-close"))
            f.failClose = true;
        else if (key == QLatin1String("refuse-close"))
            f.refuseClose = true;
        else if (key == QLatin1String("marking-offline"))
            f.markingOffline = true;
        else if (key == QLatin1String("ffd-unknown"))
            f.ffdUnknown = true;
        else
            return failed(number,
                          QStringLiteral("неизвестная неисправность «") + key.left(40) + QStringLiteral("»"));
    }
    return f;
}

QByteArray EmulatorFaults::toText() const
{
    QByteArray text =
        "# Faults of the register emulator (see README): offline, paper-out, cover-open, fail-close,\n"
        "# refuse-close,\n"
        "# fail-at NAME, no-link-after N, no-link-at NAME, marking-reject CODE, marking-offline,\n"
        "# marking-slow SECONDS, print-delay MS, ffd-unknown,\n"
        "# unsent N, oldest-unsent DATE[THH:MM:SS], fn-valid-until DATE\n";
    if (offline)
        text += "offline\n";
    if (paperOut)
        text += "paper-out\n";
    if (coverOpen)
        text += "cover-open\n";
    if (failClose)
        text += "fail-close\n";
    if (refuseClose)
        text += "refuse-close\n";
    QStringList ops(failAt.cbegin(), failAt.cend());
    std::sort(ops.begin(), ops.end());
    for (const QString &op : ops)
        text += "fail-at " + op.toUtf8() + '\n';
    if (noLinkAfter >= 0)
        text += "no-link-after " + QByteArray::number(noLinkAfter) + '\n';
    if (!noLinkAt.isEmpty())
        text += "no-link-at " + noLinkAt.toUtf8() + '\n';
    for (const QString &code : markingReject)
        text += "marking-reject " + code.toUtf8() + '\n';
    if (markingOffline)
        text += "marking-offline\n";
    if (markingSlowSeconds > 0)
        text += "marking-slow " + QByteArray::number(markingSlowSeconds) + '\n';
    if (printDelayMs > 0)
        text += "print-delay " + QByteArray::number(printDelayMs) + '\n';
    if (ffdUnknown)
        text += "ffd-unknown\n";
    if (unsent)
        text += "unsent " + QByteArray::number(*unsent) + '\n';
    if (oldestUnsent.isValid())
        text += "oldest-unsent " + oldestUnsent.toString(Qt::ISODate).toUtf8() + '\n';
    if (fnValidUntil.isValid())
        text += "fn-valid-until " + fnValidUntil.toString(Qt::ISODate).toUtf8() + '\n';
    return text;
}

bool EmulatorFaults::rejects(const QString &code) const
{
    QString plain = code;
    plain.remove(QChar(0x1d));
    for (const QString &c : markingReject) {
        if (plain.startsWith(c))
            return true;
    }
    return false;
}

} // namespace zarvel::fiscal
