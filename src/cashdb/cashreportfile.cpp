#include "cashdb/cashreportfile.h"

#include "cashdb/cashreport.h"
#include "core/error.h"

#include <QDir>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>

namespace zarvel::cashdb {

namespace {

// Unicode to Windows-1251 for the upper half of the code page, taken from the platform's decoder.
const QHash<char16_t, char> &upperHalf()
{
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        QStringDecoder decoder("windows-1251");
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = char(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            if (s.size() == 1 && s.at(0).unicode() != 0xFFFD)
                t.insert(s.at(0).unicode(), byte);
        }
        return t;
    }();
    return table;
}

void appendWindows1251(QByteArray &out, QStringView text, qsizetype *replaced)
{
    const QHash<char16_t, char> &table = upperHalf();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            out.append(char(c));
            continue;
        }
        const auto it = table.constFind(c);
        if (it != table.cend()) {
            out.append(*it);
            continue;
        }
        // A character outside the code page; a surrogate pair is one character.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        out.append('?');
        ++*replaced;
    }
}

} // namespace

Cp1251Text toWindows1251(QStringView text)
{
    Cp1251Text result;
    result.bytes.reserve(text.size());
    appendWindows1251(result.bytes, text, &result.replaced);
    return result;
}

Cp1251Text cashReportFileBytes(const QStringList &head, const QStringList &lines)
{
    Cp1251Text result;
    for (const QStringList *part : {&head, &lines}) {
        for (const QString &line : *part) {
            appendWindows1251(result.bytes, line, &result.replaced);
            result.bytes.append("\r\n", 2);
        }
    }
    return result;
}

Cp1251Text cashReportFileBytes(const CashReport &report)
{
    Cp1251Text result;
    result.bytes.reserve(qsizetype(report.lines().size()) * 96 + 512);
    for (const QString &line : report.memo4()) {
        appendWindows1251(result.bytes, line, &result.replaced);
        result.bytes.append("\r\n", 2);
    }
    for (size_t i = 0; i < report.lines().size(); ++i) {
        appendWindows1251(result.bytes, report.lineText(qint64(i)), &result.replaced);
        result.bytes.append("\r\n", 2);
    }
    return result;
}

qsizetype writeCashReportFile(const QString &path, const CashReport &report)
{
    const Cp1251Text text = cashReportFileBytes(report);
    QSaveFile file(path);
    const auto fail = [&] {
        throw Error(QStringLiteral("Не удалось записать файл %1: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    if (!file.open(QIODevice::WriteOnly))
        fail();
    if (file.write(text.bytes) != text.bytes.size())
        fail();
    if (!file.commit())
        fail();
    return text.replaced;
}

QString cashReportSavedText(const QString &path)
{
    return QStringLiteral("Отчет сохранен в файл ") + path;
}

QString cashReportReplacedText(qsizetype replaced)
{
    if (replaced <= 0)
        return QString();
    return QStringLiteral("Символов, которых нет в кодировке Windows-1251, записано как '?': %1")
        .arg(replaced);
}

} // namespace zarvel::cashdb
