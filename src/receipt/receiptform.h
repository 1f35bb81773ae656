#pragma once

#include "receipt/codelists.h"
#include "receipt/correction.h"
#include "receipt/money.h"
#include "receipt/paste.h"
#include "receipt/printability.h"
#include "receipt/receipttable.h"

#include <QObject>
#include <QString>
#include <optional>

namespace zarvel {
class Dialogs;
class Protocols;
} // namespace zarvel

namespace zarvel::receipt {

// The receipt being composed: the receipt table `vrtgrd1`, the amount
// fields, the manual entry fields, the six code lists, the check boxes that switch modes, the
// department and the separator setting, with the window's handlers as methods.
//
// Setters and handlers. A plain setter (setE_sum_avans, setChbx_nds, setListIndex, ...) only stores
// the value, as code does when it selects a list entry. The window calls the setter and then the
// named handler for what the user did (a typed advance amount: setE_sum_avans + e_sum_avansChange;
// a list choice: setListIndex + cb_..Change; a click on a check box: setChbx_.. + chbx_..Change).
// The settings store loading a check box runs its handler when the state changed, like a click:
// loadChbx(...) does exactly that. Where the Part says a write from code runs a handler (the
// coupling rules writing `e_sum_avans` run e_sum_avansChange), the model does it itself.
//
// Errors: a failed conversion that the Part passes on to the toolkit is raised as
// zarvel::ConvertError; the window's top-level handler shows it. Message boxes go through Dialogs,
// protocol lines through Protocols. `changed()` is emitted after every change of a field, a list
// or a check box, and after table-wide work (coalesced inside a Batch); cell-level changes reach
// the view through ReceiptTableModel.
//
// The implementation is split by concern: receiptform.cpp (fields, lists, check boxes, batches),
// receiptformcommands.cpp (the table commands: the manual add command with its marking code,
// clearing, deleting, pasting), receiptformitogo.cpp (the recomputation; the amounts of a row come
// from rowamounts.h), receiptformrules.cpp (the coupling rules and the payment fields) and
// printability.h (what would stop printing).
class ReceiptForm : public QObject {
    Q_OBJECT
public:
    // Whether the add command recomputes: Yes for the button; No for a loader that adds many rows
    // and then runs Itogo() once (and requests column sizing once).
    enum class Recompute : bool { No = false, Yes = true };

    // `systemSeparator` is the decimal separator of the system's regional settings
    // (localeDecimalSeparator() in the program; ',' or '.' in tests).
    ReceiptForm(Dialogs &dialogs, Protocols &protocols, QChar systemSeparator = localeDecimalSeparator(),
                QObject *parent = nullptr);
    ~ReceiptForm() override;

    // The decimal separator of QLocale::system().
    static QChar localeDecimalSeparator();
    QChar systemSeparator() const { return m_separator; }
    void setSystemSeparator(QChar separator);

    // ---- The receipt table `vrtgrd1`
    ReceiptTable &vrtgrd1() { return m_grid; }
    const ReceiptTable &vrtgrd1() const { return m_grid; }

    // ---- Amount and total fields (texts, "0" at start)
    const QString &e_itogo() const { return m_itogo; }
    const QString &e_sumnds() const { return m_sumnds; }
    const QString &e_sum_plusnds() const { return m_sumPlusnds; }
    const QString &e_sumclient() const { return m_sumclient; }
    const QString &e_sum_beznal() const { return m_sumBeznal; }
    const QString &e_sum_avans() const { return m_sumAvans; }
    void setE_itogo(const QString &text);
    void setE_sumnds(const QString &text);
    void setE_sum_plusnds(const QString &text);
    void setE_sumclient(const QString &text);
    void setE_sum_beznal(const QString &text);
    // Plain setter: does not run e_sum_avansChange (the window calls it after a user edit).
    void setE_sum_avans(const QString &text);

    // ---- Manual entry fields
    const QString &e_numberoper() const { return m_numberoper; } // "10000000"
    const QString &e_tovar() const { return m_tovar; }           // "клипса"
    const QString &e_quantity() const { return m_quantity; }     // "1"
    const QString &e_price() const { return m_price; }           // "1"
    const QString &e_mark() const { return m_mark; }             // ""
    // How the next added row's quantity is counted if it is marked (markmeasure.h); set by the
    // exchange file and the API for each row, empty for pieces; the add command uses it up.
    const QString &e_markMeasure() const { return m_markMeasure; }
    void setE_markMeasure(const QString &measure) { m_markMeasure = measure; }
    bool e_markEnabled() const { return m_markEnabled; }
    void setE_numberoper(const QString &text);
    void setE_tovar(const QString &text);
    void setE_quantity(const QString &text);
    void setE_price(const QString &text);
    void setE_mark(const QString &text);

    // ---- Receipt parameters and settings
    int se_otdel() const { return m_otdel; } // 1
    void setSe_otdel(int value);
    // The separator setting read by MyStrtocurr (settings key "delimitter"), "  ," at design time.
    const QString &E_delimitter() const { return m_delimitter; }
    void setE_delimitter(const QString &text);

    // ---- A correction receipt's basis (correction.h): set by the loaders of exchange files and the
    // API for a correction type, kept with the receipt, cleared by btn_clear_checkClick. A receipt
    // without it is no correction the program prints (the window has no fields for it).
    const std::optional<Correction> &correction() const { return m_correction; }
    void setCorrection(const std::optional<Correction> &correction);

    // ---- Code lists (selected from code: no handler runs)
    const CodeList &list(ListId id) const { return m_lists[int(id)]; }
    const CodeList &cb_type_check() const { return list(ListId::cb_type_check); }
    const CodeList &cb_type_raschet() const { return list(ListId::cb_type_raschet); }
    const CodeList &cb_sposob() const { return list(ListId::cb_sposob); }
    const CodeList &cb_nds() const { return list(ListId::cb_nds); }
    const CodeList &cb_predmet() const { return list(ListId::cb_predmet); }
    const CodeList &cb_sno() const { return list(ListId::cb_sno); }
    // CodeList::setItemIndex: -1 clears, an index beyond the list changes nothing (returns false).
    bool setListIndex(ListId id, int index);
    // CodeList::setText: selects the entry equal to `text`, or none and keeps the text.
    void setListText(ListId id, const QString &text);

    // ---- Check boxes (plain setters: no handler runs)
    bool chbx_mark() const { return m_chbxMark; } // unticked at design time
    bool chbx_nds() const { return m_chbxNds; }   // ticked
    bool chbx_sno() const { return m_chbxSno; }   // unticked
    void setChbx_mark(bool on);
    void setChbx_nds(bool on);
    void setChbx_sno(bool on);
    // Setting a check box like a click of the user (and like the settings load): when the state
    // changes, its change handler runs. Name is "chbx_mark", "chbx_nds" or "chbx_sno"; false for
    // another name.
    bool loadChbx(const QString &name, bool on);

    // ---- Handlers and routines of the receipt table
    // The manual add command: appends one row from the manual entry fields (marking through
    // MarkMake/MakeShkod); with Recompute::Yes then runs Itogo and requests column sizing.
    // Returns the new row's index. ConvertError from Itogo passes through (the row stays).
    int btn_add_to_checkClick(Recompute recompute = Recompute::Yes);
    // Cuts the table to its title row; the six amount fields become "0"; the correction goes.
    void btn_clear_checkClick();
    // The recomputation of rows and totals. Shows "Ошибка в цене или в количестве: ..." per row
    // whose quantity or price does not parse. Raises ConvertError for a non-empty column 7 or 8
    // cell that does not parse (the total fields keep their values). Not re-entered.
    void Itogo();
    // How Itogo shows the price-or-quantity messages: one per row (the cashier's commands), or
    // one for the whole recomputation, naming the first row and counting the others (loaders, so
    // that a file with many bad rows does not stop the automatic cycle once per row).
    enum class RowMessages { EachRow, Once };
    void Itogo(RowMessages rowMessages);
    // Removes receipt row `row` (1 <= row < RowCount); anything else does nothing.
    void DeleteRow(int row);
    // "Удалить строку": deletes the cursor's row unless it is the title row, then recomputes;
    // errors are swallowed (the per-row messages of Itogo still show).
    void MenuItem2Click();
    // Ctrl+V in a grid: paste (InsertCells), recompute, size columns; true when the key was
    // handled (key == Qt::Key_V with Ctrl alone), false to leave it to the grid.
    bool vrtgrd1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Focus leaves the table: Itogo (errors pass to the caller, like the system's handler).
    void vrtgrd1Exit();

    // The money parser of printing: every "," and "." of `text` becomes the first character of the
    // trimmed `separator`, then the text is parsed with the system separator. Raises ConvertError.
    // Mends: an empty text is a conversion error naming the empty value; a separator setting that
    // is blank falls back to the system separator.
    Money MyStrtocurr(const QString &separator, const QString &text) const;
    // Money in the system separator: parse (raises ConvertError) and text.
    Money toMoney(const QString &text) const { return Money::parse(text, m_separator); }
    QString moneyText(Money value) const { return value.toString(m_separator); }

    // Coupling rules A-F, keyed on the selected entry of cb_type_raschet.
    void cb_type_raschetChange(); // A B C D E F
    void cb_sposobChange();       // A B E
    void cb_predmetChange();      // B C D
    void e_sum_avansChange();     // B C F
    // "НДС по отделу не обрабатывается" when entry 0 is selected.
    void cb_ndsChange();
    void chbx_ndsChange();  // cb_nds enabled = chbx_nds
    void chbx_snoChange();  // cb_sno enabled = chbx_sno
    void chbx_markChange(); // e_mark enabled = chbx_mark
    // Enter (Qt::Key_Return or Qt::Key_Enter) in e_sumclient / e_sum_avans: parses e_itogo and
    // e_sumclient and drops the results; raises ConvertError when one does not parse.
    void e_sumclientKeyDown(int key);

    // ---- Marking codes (the add command's conversions, with this form's dialogs and protocols)
    QString MarkMake(const QString &code);
    static QString MakeShkod(const QString &code);
    static QString ByteToString(const QByteArray &bytes);

    // ---- Paste from spreadsheets
    // Lays the clipboard text (Dialogs::clipboardText) into the table from the selection's top-left
    // cell. A row wider than the table stops the paste: cells written so far stay; the error is
    // returned for the caller to show.
    std::optional<PasteError> InsertCells();
    // The same with the "Вставить из Access" text transformation.
    std::optional<PasteError> InsertCellsA();
    // The same with a given text instead of the clipboard (loaders, benchmarks).
    std::optional<PasteError> insertText(const QString &text);
    // "Вставить из Excel" / "Вставить из Access": paste; a paste error is shown as an error box and
    // ends the handler; otherwise Itogo (an error escaping it shows "Некорректные данные"); then the
    // columns are sized.
    void MenuItem1Click();
    void MenuItem3Click();

    // ---- For printing
    // The problems that would stop printing, per named row (name cell not blank after trimming),
    // in row order: quantity and price through MyStrtocurr(E_delimitter trimmed, cell), the
    // payment-object code, the payment-method code of cb_type_raschet, and with chbx_mark ticked a
    // non-empty marking cell that is not a byte list. Changes nothing.
    QList<RowProblem> printabilityProblems() const;
    // Is every named row printable? (printabilityProblems() is empty.)
    bool allNamedRowsPrintable() const;

    // A bulk change (a loader filling the table): one table reset and one changed() at the end.
    class Batch {
    public:
        explicit Batch(ReceiptForm &form);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        ReceiptForm &m_form;
    };

signals:
    // A field, list, check box or the table as a whole changed: re-render.
    void changed();
    // Size every column of the receipt table to its content (add command, paste, loaders).
    void columnsSizingRequested();
    // The receipt was cleared, or rows were added or pasted: it is composed anew (loaders that
    // carry flags of their own set them after their rows).
    void composed();

public:
    // Asks the window to size the columns (loaders call it after their final Itogo).
    void requestColumnSizing();

private:
    struct RowPass; // one run of Itogo (receiptformitogo.cpp)

    void notifyChanged();
    // Itogo's steps: the rows, the totals, the payment fields.
    void recomputeRows(RowPass &pass, RowMessages rowMessages);
    void writeTotals(const RowPass &pass);
    void fillPaymentFields();
    void applyRules(const char *rules);
    void setAvansFromRule(const QString &text);
    std::optional<PasteError> pasteAndReport(const QString &text);
    void pasteMenu(bool access);

    Dialogs &m_dialogs;
    Protocols &m_protocols;
    QChar m_separator;
    ReceiptTable m_grid;

    QString m_itogo = QStringLiteral("0");
    QString m_sumnds = QStringLiteral("0");
    QString m_sumPlusnds = QStringLiteral("0");
    QString m_sumclient = QStringLiteral("0");
    QString m_sumBeznal = QStringLiteral("0");
    QString m_sumAvans = QStringLiteral("0");

    QString m_numberoper = QStringLiteral("10000000");
    QString m_tovar = QStringLiteral("клипса");
    QString m_quantity = QStringLiteral("1");
    QString m_price = QStringLiteral("1");
    QString m_mark;
    QString m_markMeasure;
    bool m_markEnabled = true;

    int m_otdel = 1;
    QString m_delimitter = QStringLiteral("  ,");
    CodeList m_lists[6];
    std::optional<Correction> m_correction;
    bool m_chbxMark = false;
    bool m_chbxNds = true;
    bool m_chbxSno = false;

    int m_batchDepth = 0;
    bool m_changedPending = false;
    bool m_inItogo = false;
};

} // namespace zarvel::receipt
