#pragma once

// The cashier report: every sale, return, sale discount and write-off line of the workstation's
// receipts closed in a period, with the totals of sales, returns, revenue, cash and non-cash.
//
// The calculation reads "TranzT.DB" once, block by block, decoding only the columns the report
// uses and keeping only the records of the period (the work grid `sg1`, cashworkrows.h); then it
// walks the receipts closed in the period (cashreceiptwalk.h), builds the report lines (`Memo1`)
// and the grid rows (`vrtgrd2`), looks every ware name up once, and writes the totals (`Memo3`,
// cashreporttotals.cpp) and the head of the file (`Memo4`). Texts are made when they are asked
// for, so a long period costs memory in proportion to its records and not to the texts of the
// whole table.

#include "cashdb/cashnumbers.h"
#include "cashdb/cashreportcontrol.h"
#include "cashdb/cashworkrows.h"
#include "receipt/money.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTime>

#include <atomic>
#include <functional>
#include <vector>

namespace zarvel::cashdb {

enum class CashOperation : quint8 { Sale, Return, SaleDiscount, WriteOff };

// One report line (a line of `Memo1`, the body of the saved file); most lines are also a grid row.
struct CashReportLine {
    CashOperation operation = CashOperation::Sale;
    RmkPayment payment = RmkPayment::None;     // of the line's own work row
    RmkPayment gridPayment = RmkPayment::None; // of the following work row: the grid's "Оплата"
    qint32 chequeNumber = 0;
    qint32 wareCode = 0;
    qint32 day = 0; // Julian day
    qint32 timeMs = -1;
    CashNumber quantity;
    CashNumber price;
    CashNumber amount;
    Money amountValue;  // the amount as the totals read it
    qint64 workRow = 0; // the work row the line comes from
};

// The report grid `vrtgrd2`: a title row, a fixed first column with the line number, nine columns.
enum CashGridColumn {
    ColLineNumber = 0,
    ColCheque,    // "N чека в БД"
    ColOperation, // "Операция"
    ColDateTime,  // "Дата, время"
    ColQuantity,  // "Кол-во"
    ColPrice,     // "Цена"
    ColAmount,    // "Сумма"
    ColPayment,   // "Оплата"
    ColWareCode,  // "Код товара"
    ColWareName,  // "Наименование товара"
    CashGridColumns
};
QStringList cashGridTitles();

struct CashTotals {
    Money sales;
    Money returns;
    Money revenue;
    Money cash;
    Money noncash;
};

// Sales and returns of one day, for the chart.
struct CashDay {
    QDate date;
    Money sales;
    Money returns;
};

// What the calculation needs, copied from the window when it starts.
struct CashReportInput {
    QString dbFolder;                   // RmkDbFolder
    QDate from;                         // DateEdit2
    QDate to;                           // DateEdit3
    QString fromText;                   // the text DateEdit2 shows
    QString toText;                     // the text DateEdit3 shows
    QString title;                      // e_cash_report_title
    QChar separator = QLatin1Char(','); // the system's decimal separator
};

// The text a date edit shows: "DD.MM.YYYY".
QString dateEditText(QDate date);

// Ware names by code: the trimmed `Name` of the first ware with that code in "SprT.DB", an empty
// text for a code the table does not hold. Each code is looked up once.
using WareNameLookup =
    std::function<QHash<qint32, QString>(const QString &dbFolder, const QList<qint32> &codes)>;
class CashReportBuilder;

class CashReport {
public:
    const std::vector<CashReportLine> &lines() const { return m_lines; }
    // Grid rows in order, each an index into lines().
    const std::vector<qint64> &gridRows() const { return m_grid; }
    qint64 gridRowCount() const { return qint64(m_grid.size()); }
    const CashReportLine &gridLine(qint64 row) const { return m_lines[size_t(m_grid[size_t(row)])]; }
    // Text of a grid cell; `row` counts data rows from 0, the line number is row + 1.
    QString gridText(qint64 row, int column) const;
    QStringList gridRowTexts(qint64 row) const;
    // The line of `Memo1` for a report line.
    QString lineText(qint64 line) const;
    QStringList memo1() const;
    const CashTotals &totals() const { return m_totals; }
    const QStringList &memo3() const { return m_memo3; }
    const QStringList &memo4() const { return m_memo4; }
    // Sales and returns of the grid's rows by day, days in order (only days that have any).
    std::vector<CashDay> days() const;
    // The sale row `gridRow` (from 0) is followed by its "ПРОДАЖА (скидка)" row, which replaces
    // its amount in the totals.
    bool replacedByDiscount(size_t gridRow) const;
    QChar separator() const { return m_separator; }
    bool isEmpty() const { return m_memo3.isEmpty(); }
    // Records of the period the calculation read (rows of `sg1`).
    qint64 workRows() const { return m_workRows; }
    // The trimmed ware name of a line, empty for a code "SprT.DB" does not hold.
    QString wareName(const CashReportLine &line) const { return m_names.value(line.wareCode); }

private:
    friend class CashReportBuilder;
    friend void finishCashReport(CashReport &, CashReportBuilder &, const CashReportInput &,
                                 const WareNameLookup &, const CashReportControl &);
    // Sums the grid's rows into m_totals (cashreporttotals.cpp).
    void sumTotals();
    std::vector<CashReportLine> m_lines;
    std::vector<qint64> m_grid;
    CashTotals m_totals;
    QStringList m_memo3;
    QStringList m_memo4;
    QChar m_separator = QLatin1Char(',');
    qint64 m_workRows = 0;
    QHash<qint32, QString> m_names;
};

QHash<qint32, QString> lookUpWareNames(const QString &dbFolder, const QList<qint32> &codes);

// The report of a work grid (the rules of the receipt walk, names, totals, memos).
CashReport buildCashReport(const std::vector<CashWorkRow> &rows, const CashReportInput &input,
                           const WareNameLookup &names = lookUpWareNames,
                           const CashReportControl &control = {});

// The whole calculation: the period is read and its receipts are walked as they come, so only the
// open receipt's records and the report lines are held. Throws zarvel::Error (the reader's errors, a value
// that cannot be read) and CashReportCancelled.
CashReport computeCashReport(const CashReportInput &input, const CashReportControl &control = {},
                             const WareNameLookup &names = lookUpWareNames);

} // namespace zarvel::cashdb
