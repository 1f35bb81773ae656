#include "exchange/exchangefile.h"

#include "core/dialogs.h"
#include "exchange/exchangecontent.h"
#include "receipt/codelists.h"
#include "receipt/decimaltext.h"
#include "receipt/markmeasure.h"
#include "receipt/receiptform.h"

#include <QCryptographicHash>
#include <QStringDecoder>

namespace zarvel::exchange {

using receipt::ListId;
using receipt::ReceiptForm;

QString operationNumber(const QString &fileName)
{
    const qsizetype underscore = fileName.indexOf(QLatin1Char('_'));
    if (underscore < 0)
        return QString();
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'), underscore + 1);
    if (dot < 0)
        return QString();
    const QString middle = fileName.mid(underscore + 1, dot - underscore);
    const qsizetype inner = middle.indexOf(QLatin1Char('_'));
    return inner < 0 ? QString() : middle.left(inner);
}

QStringList exchangeLines(const QByteArray &bytes, int rg1)
{
    QString text;
    if (rg1 == 1) {
        QStringDecoder decoder("windows-1251");
        if (decoder.isValid()) {
            text = decoder.decode(bytes);
        } else {
            // Without ICU's table: the Windows-1251 upper half by its Unicode blocks.
            text.reserve(bytes.size());
            static const char16_t kHigh[64] = {
                0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
                0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
                0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
                0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
                0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
            for (const char c : bytes) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x80)
                    text.append(QChar(b));
                else if (b < 0xC0)
                    text.append(QChar(kHigh[b - 0x80]));
                else
                    text.append(QChar(char16_t(0x0410 + (b - 0xC0))));
            }
        }
    } else {
        QByteArrayView view(bytes);
        if (view.startsWith("\xEF\xBB\xBF"))
            view = view.sliced(3);
        text = QString::fromUtf8(view);
    }

    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QString headerValue(const QString &line)
{
    QString value = line.trimmed();
    value.remove(QLatin1Char(';'));
    return value;
}

namespace {

bool onlyPadding(QStringView text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(';') && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

GoodsFields splitGoodsLine(const QString &line)
{
    GoodsFields fields;
    int counter = 0;
    QString remainder = line;
    qsizetype semicolon;
    while ((semicolon = remainder.indexOf(QLatin1Char(';'))) >= 0) {
        QString field = remainder.left(semicolon).trimmed();
        remainder = remainder.mid(semicolon + 1).trimmed();
        if (field.isEmpty() && !onlyPadding(remainder))
            field = remainder;
        if (counter < 6)
            fields[size_t(counter)] = field;
        ++counter;
    }
    if (counter >= 2 && counter <= 5)
        fields[size_t(counter)] = remainder.trimmed();
    return fields;
}

QString goodsMeasureField(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(';'));
    return parts.size() > 6 ? parts.at(6).trimmed() : QString();
}

void applyExchangeLines(ReceiptForm &form, const QStringList &lines)
{
    // Reading past the end of the file yields empty lines.
    const auto header = [&](int number) {
        return number <= lines.size() ? headerValue(lines.at(number - 1)) : QString();
    };

    const QString department = header(1);
    std::optional<int> otdel;
    if (!department.isEmpty()) {
        bool ok = false;
        const int value = department.toInt(&ok, 10);
        if (!ok)
            throw ExchangeContentError(QStringLiteral("\"%1\" is not a valid integer value").arg(department));
        otdel = value;
    }
    // A text the sender did not take from the list is never guessed at: a fiscal receipt must
    // not carry a rate or a payment object nobody named. Nor a number nobody wrote as one.
    if (const QStringList problems = contentProblems(lines, form.chbx_sno()); !problems.isEmpty())
        throw ExchangeContentError(problems.join(QLatin1Char('\n')));

    // Numbers are written with "," or "."; the receipt keeps them in the system's separator.
    const QChar sep = form.systemSeparator();
    receipt::ReceiptForm::Batch batch(form);
    if (otdel)
        form.setSe_otdel(*otdel);
    form.setListText(ListId::cb_sposob, header(2));
    if (form.chbx_sno())
        form.setListText(ListId::cb_sno, header(3));
    form.setListText(ListId::cb_type_check, header(4));
    form.setListText(ListId::cb_type_raschet, header(5));
    const auto amount = [&](int number) {
        const QString value = header(number);
        return value.isEmpty() ? QStringLiteral("0") : receipt::inSeparator(value, sep);
    };
    form.setE_sumclient(QString());
    form.setE_sumclient(amount(6));
    form.setE_sum_beznal(QString());
    form.setE_sum_beznal(amount(7));
    form.setE_sum_avans(QString());
    form.setE_sum_avans(amount(8));
    form.setCorrection(correctionOf(lines));

    for (qsizetype i = goodsStart(lines); i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // A blank line would add the previous row again: the customer would pay twice.
        if (line.trimmed().isEmpty())
            continue;
        const GoodsFields fields = splitGoodsLine(line);
        if (fields[0])
            form.setE_tovar(*fields[0]);
        if (fields[1])
            form.setE_quantity(receipt::inSeparator(*fields[1], sep));
        if (fields[2])
            form.setE_price(receipt::inSeparator(*fields[2], sep));
        if (fields[3])
            form.setListText(ListId::cb_predmet, *fields[3]);
        if (fields[4])
            form.setListText(ListId::cb_nds, *fields[4]);
        if (fields[5])
            form.setE_mark(*fields[5]);
        const std::optional<receipt::MarkMeasure> measure = receipt::parseMarkMeasure(goodsMeasureField(line));
        form.setE_markMeasure(measure ? measure->text() : QString());
        form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
    }
}

QString contentHash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString archiveTimeStamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yy_dd_MM_HH_mm_zzz"));
}

QString archiveName(const QDateTime &t, const QString &fileName)
{
    return archiveTimeStamp(t) + QLatin1Char('_') + fileName + QStringLiteral(".txt");
}

QString failedArchiveName(const QString &name)
{
    QString base = name;
    if (base.endsWith(QStringLiteral(".txt")))
        base.chop(4);
    return base + QStringLiteral("_ОШИБКА.txt");
}

QString archiveCopyName(const QDateTime &t)
{
    return QStringLiteral("obmen_archive_") + archiveTimeStamp(t) + QStringLiteral(".csv");
}

QByteArray archiveCopy(const ReceiptForm &form)
{
    QStringList lines{QString::number(form.se_otdel()),
                      form.cb_sposob().text(),
                      form.cb_sno().text(),
                      form.cb_type_check().text(),
                      form.cb_type_raschet().text(),
                      form.e_sumclient(),
                      form.e_sum_beznal(),
                      form.e_itogo()};
    // A correction keeps its basis where its file had it.
    if (const std::optional<receipt::Correction> &c = form.correction();
        c && receipt::isCorrectionTypeText(form.cb_type_check().text()))
        lines << receipt::correctionTypeEntries().value(c->type) << receipt::correctionDateText(c->date)
              << c->orderNumber;
    const receipt::ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        if (grid.cell(i, receipt::ColName).trimmed().isEmpty())
            continue;
        QString line;
        for (int col = receipt::ColName; col <= receipt::ColMark; ++col)
            line += grid.cell(i, col).trimmed() + QLatin1Char(';');
        lines.append(line);
    }
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

} // namespace zarvel::exchange
