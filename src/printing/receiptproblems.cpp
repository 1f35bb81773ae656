#include "printing/receiptproblems.h"

#include "core/error.h"
#include "printing/printlog.h"
#include "printing/receiptconstants.h"
#include "receipt/correction.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"
#include "receipt/rowamounts.h"

namespace zarvel::printing {

using receipt::Money;
using receipt::ReceiptTable;

namespace {

// Why printing cannot read a cell the receipt model found wrong.
QString cellProblem(const receipt::RowProblem &p)
{
    using namespace receipt;
    switch (p.column) {
    case ColQuantity:
    case ColPrice:
        return QStringLiteral("не число");
    case ColPredmet:
        return QStringLiteral("нет кода предмета расчета");
    case ColMark:
        return QStringLiteral("не список байтов тега 1162 (числа 0–255, не больше 32)");
    default:
        return p.message;
    }
}

QString cellText(const ReceiptTable &grid, int row, int column, const QString &why)
{
    return QStringLiteral("строка %1, столбец «%2», значение %3: %4")
        .arg(row)
        .arg(ReceiptTable::columnTitle(column), quoted(grid.cell(row, column)), why);
}

void rowProblems(const receipt::ReceiptForm &form, QList<ReceiptProblem> &problems)
{
    const ReceiptTable &grid = form.vrtgrd1();
    bool methodReported = false;
    for (const receipt::RowProblem &p : form.printabilityProblems()) {
        if (p.column < 0) {
            if (!methodReported)
                problems.append({0, -1, QStringLiteral("cb_type_raschet"),
                                 QStringLiteral("поле «Способ расчета», значение ") +
                                     quoted(form.cb_type_raschet().text()) +
                                     QStringLiteral(": нет кода способа расчета")});
            methodReported = true;
            continue;
        }
        problems.append({p.row, p.column, QString(), cellText(grid, p.row, p.column, cellProblem(p))});
    }
}

// The sums the register is sent against what the table shows: each row Itogo computes (a row with
// a rate), then "итого". Only for rows printing can read (the others are named above).
void sumProblems(const receipt::ReceiptForm &form, QList<ReceiptProblem> &problems)
{
    const ReceiptTable &grid = form.vrtgrd1();
    const QString separator = form.E_delimitter().trimmed();
    const QChar sep = form.systemSeparator();
    Money total;
    for (int i = 1; i < grid.RowCount(); ++i) {
        if (grid.cell(i, receipt::ColName).trimmed().isEmpty())
            continue;
        try {
            const Money sum = receipt::rowSum(form.MyStrtocurr(separator, grid.cell(i, receipt::ColPrice)),
                                              form.MyStrtocurr(separator, grid.cell(i, receipt::ColQuantity)));
            total += sum;
            if (!receipt::vatRateOf(grid.cell(i, receipt::ColNds)))
                continue;
            const std::optional<Money> shown = Money::tryParse(grid.cell(i, receipt::ColSum), sep);
            if (!shown || *shown != sum)
                problems.append({i, receipt::ColSum, QString(),
                                 cellText(grid, i, receipt::ColSum,
                                          QStringLiteral("не цена × количество (%1): пересчитайте чек")
                                              .arg(form.moneyText(sum)))});
        } catch (const ConvertError &) {
            return; // a row printing cannot read: named already, no total to compare
        }
    }
    const std::optional<Money> itogo = Money::tryParse(form.e_itogo().trimmed(), sep);
    if (!itogo)
        problems.append({0, -1, QStringLiteral("e_itogo"),
                         QStringLiteral("поле «итого», значение %1: не число").arg(quoted(form.e_itogo()))});
    else if (*itogo != total)
        problems.append({0, -1, QStringLiteral("e_itogo"),
                         QStringLiteral("поле «итого», значение %1: не сумма печатаемых позиций (%2; строки без "
                                        "наименования не печатаются): пересчитайте чек")
                             .arg(quoted(form.e_itogo()), form.moneyText(total))});
}

} // namespace

QList<ReceiptProblem> receiptProblems(const receipt::ReceiptForm &form, const QString &receiptType)
{
    QList<ReceiptProblem> problems;
    // A type that matches no entry would send the positions into no receipt.
    if (!receiptTypeConstant(receiptType))
        problems.append({0, -1, QStringLiteral("cb_type_check"),
                         QStringLiteral("поле «Тип чека», значение ") + quoted(receiptType) +
                             QStringLiteral(": выберите тип чека из списка")});
    const ReceiptTable &grid = form.vrtgrd1();
    bool named = false;
    for (int i = 1; i < grid.RowCount() && !named; ++i)
        named = !grid.cell(i, receipt::ColName).trimmed().isEmpty();
    if (!named)
        problems.append({0, -1, QString(), QStringLiteral("в чеке нет ни одной строки с наименованием")});
    rowProblems(form, problems);
    if (named)
        sumProblems(form, problems);
    if (form.correction() && receipt::isCorrectionTypeText(receiptType)) {
        for (const QString &p : receipt::correctionProblems(*form.correction()))
            problems.append({0, -1, QStringLiteral("correction"), QStringLiteral("чек коррекции: ") + p});
    }
    return problems;
}

QStringList problemTexts(const QList<ReceiptProblem> &problems)
{
    QStringList texts;
    for (const ReceiptProblem &p : problems)
        texts.append(p.text);
    return texts;
}

} // namespace zarvel::printing
