// The commands of the receipt table: the manual add command with its marking code, clearing,
// deleting a row, pasting from spreadsheets, and the keys and focus of the table.

#include "receipt/receiptform.h"

#include "core/dialogs.h"
#include "receipt/marking.h"

namespace zarvel::receipt {

namespace {

bool isBlank(const QString &text)
{
    return QStringView(text).trimmed().isEmpty();
}

} // namespace

int ReceiptForm::btn_add_to_checkClick(Recompute recompute)
{
    ReceiptTable::Row cells;
    const int r = m_grid.RowCount();
    cells[ColNumber] = QString::number(r);
    cells[ColName] = m_tovar;
    cells[ColQuantity] = m_quantity;
    cells[ColPrice] = m_price;
    cells[ColPredmet] = cb_predmet().text();
    cells[ColNds] = cb_nds().text().trimmed();
    m_grid.appendRow(std::move(cells));

    const QString code = m_mark.trimmed();
    const QString mark = m_chbxMark ? MarkMake(code) : MakeShkod(code);
    if (!mark.isEmpty())
        m_grid.setCell(r, ColMark, mark);
    m_grid.setScannedMark(r, code);
    m_grid.setMarkMeasure(r, m_markMeasure);
    m_markMeasure.clear(); // said for one row: the next is counted in pieces unless told

    emit composed();
    if (recompute == Recompute::Yes) {
        Itogo();
        requestColumnSizing();
    }
    return r;
}

void ReceiptForm::btn_clear_checkClick()
{
    m_grid.setRowCount(1);
    const QString z = QStringLiteral("0");
    setE_itogo(z);
    setE_sum_plusnds(z);
    setE_sumnds(z);
    setE_sum_avans(z);
    setE_sum_beznal(z);
    setE_sumclient(z);
    setCorrection(std::nullopt);
    emit composed();
}

void ReceiptForm::DeleteRow(int row)
{
    m_grid.removeRow(row);
}

void ReceiptForm::MenuItem2Click()
{
    const int row = m_grid.currentRow();
    if (row < 1)
        return;
    try {
        DeleteRow(row);
        Itogo();
    } catch (const std::exception &) {
        // Swallowed without a message.
    }
}

bool ReceiptForm::vrtgrd1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_V || modifiers != Qt::ControlModifier)
        return false;
    if (const std::optional<PasteError> error = InsertCells()) {
        m_dialogs.showError(error->message);
    } else {
        try {
            Itogo();
        } catch (const std::exception &) {
            // Swallowed; the columns are sized all the same.
        }
    }
    requestColumnSizing();
    return true;
}

void ReceiptForm::vrtgrd1Exit()
{
    Itogo();
}

// ---- Marking codes

QString ReceiptForm::MarkMake(const QString &code)
{
    return receipt::MarkMake(code, m_dialogs, m_protocols);
}

QString ReceiptForm::MakeShkod(const QString &code)
{
    return receipt::MakeShkod(code);
}

QString ReceiptForm::ByteToString(const QByteArray &bytes)
{
    return receipt::ByteToString(bytes);
}

// ---- Paste

std::optional<PasteError> ReceiptForm::insertText(const QString &text)
{
    emit composed();
    return pasteText(m_grid, text, m_grid.selectionTop(), m_grid.selectionLeft(), m_separator);
}

std::optional<PasteError> ReceiptForm::InsertCells()
{
    return insertText(m_dialogs.clipboardText());
}

std::optional<PasteError> ReceiptForm::InsertCellsA()
{
    const QString clipboard = m_dialogs.clipboardText();
    if (isBlank(clipboard))
        return std::nullopt;
    return insertText(accessPasteText(clipboard));
}

void ReceiptForm::pasteMenu(bool access)
{
    if (const std::optional<PasteError> error = access ? InsertCellsA() : InsertCells()) {
        m_dialogs.showError(error->message);
    } else {
        try {
            Itogo();
        } catch (const std::exception &) {
            m_dialogs.showMessage(QStringLiteral("Некорректные данные"));
        }
    }
    requestColumnSizing();
}

void ReceiptForm::MenuItem1Click()
{
    pasteMenu(false);
}

void ReceiptForm::MenuItem3Click()
{
    pasteMenu(true);
}

} // namespace zarvel::receipt
