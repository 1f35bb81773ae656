#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::printing {

// The non-fiscal document of the group "Не фискальный документ" on the page "Протоколы": the title
// edit `Edit1` and the one-column table `vrtgrd3` ("текст строки"), one printed line per data row.
// Row indexes are the grid's own: row 0 is the heading, data rows are 1 to RowCount()-1.
//
// The system never empties the table by itself: the build command appends to it and the cashier
// edits cells in place. btn_clear_nonfiscdocClick empties it on the cashier's request.
class NonfiscalDocument : public QObject {
    Q_OBJECT
public:
    explicit NonfiscalDocument(QObject *parent = nullptr);

    static QString heading() { return QStringLiteral("текст строки"); }
    static QString initialTitle() { return QStringLiteral("Заголовок не фиск.документа"); }

    // ---- The title edit
    const QString &Edit1() const { return m_title; }
    void setEdit1(const QString &text);

    // ---- The table `vrtgrd3`
    // Data rows plus the heading row (1 for an empty table).
    int RowCount() const { return int(m_lines.size()) + 1; }
    // The text of data row `row` (1 <= row < RowCount()); an empty text outside the table.
    QString cell(int row) const;
    // Writes one data row (a cell edit of the cashier); false outside the table.
    bool setCell(int row, const QString &text);
    // The data rows, row 1 first.
    const QStringList &lines() const { return m_lines; }

    // "Создать таблицу нефискального документа": appends the document built from the receipt table
    // of `form`: one row, then the title into row 1 (replacing what row 1 held), five rows per
    // receipt row ("*****************", name, "Кол-во …", "Цена …", "Сумма …"), then
    // "================" and "Всего " with the total including VAT. Cell texts as they stand.
    void btn_make_nonfiscdocClick(const receipt::ReceiptForm &form);
    // "Очистить таблицу": removes every data row, so the cashier can start a document over.
    void btn_clear_nonfiscdocClick();

signals:
    // The table is about to change / changed as a whole (rows appended or removed).
    void aboutToReset();
    void reset();
    // Data row `row` was edited.
    void cellChanged(int row);
    // The title changed.
    void titleChanged();

private:
    QString m_title = initialTitle();
    QStringList m_lines;
};

} // namespace zarvel::printing
