#include "printing/nonfiscaldocument.h"

#include "receipt/receiptform.h"

namespace zarvel::printing {

NonfiscalDocument::NonfiscalDocument(QObject *parent) : QObject(parent)
{
}

void NonfiscalDocument::setEdit1(const QString &text)
{
    if (m_title == text)
        return;
    m_title = text;
    emit titleChanged();
}

QString NonfiscalDocument::cell(int row) const
{
    if (row < 1 || row >= RowCount())
        return QString();
    return m_lines.at(row - 1);
}

bool NonfiscalDocument::setCell(int row, const QString &text)
{
    if (row < 1 || row >= RowCount())
        return false;
    if (m_lines[row - 1] != text) {
        m_lines[row - 1] = text;
        emit cellChanged(row);
    }
    return true;
}

void NonfiscalDocument::btn_make_nonfiscdocClick(const receipt::ReceiptForm &form)
{
    using namespace receipt;
    emit aboutToReset();
    // The first row appended stays empty on a table that already holds lines: the title always
    // goes into row 1.
    m_lines.append(QString());
    m_lines[0] = m_title;
    const ReceiptTable &grid = form.vrtgrd1();
    for (int i = 1; i < grid.RowCount(); ++i) {
        m_lines.append(QStringLiteral("*****************"));
        m_lines.append(grid.cell(i, ColName));
        m_lines.append(QStringLiteral("Кол-во ") + grid.cell(i, ColQuantity));
        m_lines.append(QStringLiteral("Цена ") + grid.cell(i, ColPrice));
        m_lines.append(QStringLiteral("Сумма ") + grid.cell(i, ColSum));
    }
    m_lines.append(QStringLiteral("================"));
    m_lines.append(QStringLiteral("Всего ") + form.e_sum_plusnds());
    emit reset();
}

void NonfiscalDocument::btn_clear_nonfiscdocClick()
{
    emit aboutToReset();
    m_lines.clear();
    emit reset();
}

} // namespace zarvel::printing
