#include "receipt/receiptform.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "receipt/marking.h"

#include <QLocale>
#include <cmath>
#include <vector>

namespace zarvel::receipt {

namespace {

bool isBlank(const QString &text)
{
    return QStringView(text).trimmed().isEmpty();
}

QString zero()
{
    return QStringLiteral("0");
}

// Rounds a floating-point sum to two decimals as the system does: divided by 0.01, rounded to the
// nearest integer (halfway to even) and multiplied by 0.01.
double roundToCents(double s)
{
    return std::nearbyint(s / 0.01) * 0.01;
}

QString invalidIntegerText(const QString &text)
{
    return QLatin1Char('"') + text + QStringLiteral("\" is an invalid integer");
}

} // namespace

ReceiptForm::ReceiptForm(Dialogs &dialogs, Protocols &protocols, QChar systemSeparator, QObject *parent)
    : QObject(parent), m_dialogs(dialogs), m_protocols(protocols), m_separator(systemSeparator)
{
    for (ListId id : kAllLists)
        m_lists[int(id)] = CodeList::initial(id);
}

ReceiptForm::~ReceiptForm() = default;

QChar ReceiptForm::localeDecimalSeparator()
{
    const QString point = QLocale::system().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

void ReceiptForm::setSystemSeparator(QChar separator)
{
    m_separator = separator;
}

void ReceiptForm::notifyChanged()
{
    if (m_batchDepth > 0) {
        m_changedPending = true;
        return;
    }
    emit changed();
}

void ReceiptForm::requestColumnSizing()
{
    emit columnsSizingRequested();
}

// ---- Plain setters

#define ZARVEL_TEXT_SETTER(name, member)                                                                     \
    void ReceiptForm::name(const QString &text)                                                              \
    {                                                                                                        \
        if (member == text)                                                                                  \
            return;                                                                                          \
        member = text;                                                                                       \
        notifyChanged();                                                                                     \
    }

ZARVEL_TEXT_SETTER(setE_itogo, m_itogo)
ZARVEL_TEXT_SETTER(setE_sumnds, m_sumnds)
ZARVEL_TEXT_SETTER(setE_sum_plusnds, m_sumPlusnds)
ZARVEL_TEXT_SETTER(setE_sumclient, m_sumclient)
ZARVEL_TEXT_SETTER(setE_sum_beznal, m_sumBeznal)
ZARVEL_TEXT_SETTER(setE_sum_avans, m_sumAvans)
ZARVEL_TEXT_SETTER(setE_numberoper, m_numberoper)
ZARVEL_TEXT_SETTER(setE_tovar, m_tovar)
ZARVEL_TEXT_SETTER(setE_quantity, m_quantity)
ZARVEL_TEXT_SETTER(setE_price, m_price)
ZARVEL_TEXT_SETTER(setE_mark, m_mark)
ZARVEL_TEXT_SETTER(setE_delimitter, m_delimitter)

#undef ZARVEL_TEXT_SETTER

void ReceiptForm::setSe_otdel(int value)
{
    if (m_otdel == value)
        return;
    m_otdel = value;
    notifyChanged();
}

bool ReceiptForm::setListIndex(ListId id, int index)
{
    CodeList &list = m_lists[int(id)];
    const CodeList before = list;
    if (!list.setItemIndex(index))
        return false;
    if (!(list == before))
        notifyChanged();
    return true;
}

void ReceiptForm::setListText(ListId id, const QString &text)
{
    CodeList &list = m_lists[int(id)];
    const CodeList before = list;
    list.setText(text);
    if (!(list == before))
        notifyChanged();
}

void ReceiptForm::setChbx_mark(bool on)
{
    if (m_chbxMark == on)
        return;
    m_chbxMark = on;
    notifyChanged();
}

void ReceiptForm::setChbx_nds(bool on)
{
    if (m_chbxNds == on)
        return;
    m_chbxNds = on;
    notifyChanged();
}

void ReceiptForm::setChbx_sno(bool on)
{
    if (m_chbxSno == on)
        return;
    m_chbxSno = on;
    notifyChanged();
}

bool ReceiptForm::loadChbx(const QString &name, bool on)
{
    if (name == QLatin1String("chbx_mark")) {
        if (m_chbxMark != on) {
            setChbx_mark(on);
            chbx_markChange();
        }
    } else if (name == QLatin1String("chbx_nds")) {
        if (m_chbxNds != on) {
            setChbx_nds(on);
            chbx_ndsChange();
        }
    } else if (name == QLatin1String("chbx_sno")) {
        if (m_chbxSno != on) {
            setChbx_sno(on);
            chbx_snoChange();
        }
    } else {
        return false;
    }
    return true;
}

// ---- Receipt table commands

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
    const QString z = zero();
    setE_itogo(z);
    setE_sum_plusnds(z);
    setE_sumnds(z);
    setE_sum_avans(z);
    setE_sum_beznal(z);
    setE_sumclient(z);
    emit composed();
}

void ReceiptForm::Itogo()
{
    Itogo(RowMessages::EachRow);
}

void ReceiptForm::Itogo(RowMessages rowMessages)
{
    if (m_inItogo)
        return;
    m_inItogo = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_inItogo};

    const QChar sep = m_separator;
    int dirtyFirst = -1;
    int dirtyLast = -1;
    auto flush = [&] {
        if (dirtyFirst < 0)
            return;
        const int last = std::min(dirtyLast, m_grid.RowCount() - 1);
        if (dirtyFirst <= last)
            m_grid.notifyCellsChanged(dirtyFirst, last, 0, ReceiptTable::ColCount - 1);
        dirtyFirst = dirtyLast = -1;
    };
    // Cells are rewritten only when their text changes, so a recomputation of an unchanged receipt
    // allocates nothing and the view repaints only what changed.
    auto write = [&](int row, int col, QStringView text) {
        QString &cell = *m_grid.mutableCell(row, col);
        if (cell == text)
            return;
        cell = text.toString();
        if (dirtyFirst < 0)
            dirtyFirst = row;
        dirtyLast = row;
    };
    auto writeMoney = [&](int row, int col, Money value) {
        char16_t buffer[Money::MaxChars];
        const int length = value.toChars(buffer, sep);
        write(row, col, QStringView(buffer, length));
    };

    // The values just written to columns 7 and 8, so the totals need not parse them again. Valid
    // only while no message box ran window events that could have changed the table.
    const int rowCount = m_grid.RowCount();
    std::vector<Money> sums(static_cast<size_t>(rowCount));
    std::vector<Money> vats(static_cast<size_t>(rowCount));
    std::vector<bool> known(static_cast<size_t>(rowCount), false);
    bool eventsRan = false;
    // RowMessages::Once: the price-or-quantity messages, shown as one after the rows.
    QStringList deferred;

    // Step 1: every row with a quantity. The row count is read afresh on every turn: a message box
    // lets window events run, and they may change the table.
    for (int i = 1; i < m_grid.RowCount(); ++i) {
        if (isBlank(m_grid.cell(i, ColQuantity)))
            continue;
        if (isBlank(m_grid.cell(i, ColNds)))
            write(i, ColNds, cb_nds().text());
        if (isBlank(m_grid.cell(i, ColPredmet)))
            write(i, ColPredmet, cb_predmet().text());

        const std::optional<Money> q = Money::tryParse(m_grid.cell(i, ColQuantity), sep);
        const std::optional<Money> p = Money::tryParse(m_grid.cell(i, ColPrice), sep);
        if (!q || !p) {
            const QString text = QStringLiteral("Ошибка в цене или в количестве: цена=") +
                                 m_grid.cell(i, ColPrice) + QStringLiteral(", количество=") +
                                 m_grid.cell(i, ColQuantity);
            if (rowMessages == RowMessages::Once) {
                deferred.append(text);
                continue;
            }
            flush();
            eventsRan = true;
            m_dialogs.showMessage(text);
            continue;
        }
        const double s = roundToCents(p->toDouble() * q->toDouble());
        const QStringView code = QStringView(m_grid.cell(i, ColNds)).trimmed().left(1);
        // The VAT rate code: "5"/"6" no VAT, "2"/"4" 10 % added, "7"/"8" 20 % added; any other
        // code leaves the sums alone.
        std::optional<double> vat;
        bool noVat = false;
        if (code == u"5" || code == u"6")
            noVat = true;
        else if (code == u"2" || code == u"4")
            vat = s / 10;
        else if (code == u"7" || code == u"8")
            vat = s * 2 / 10;
        if (noVat || vat) {
            const Money sum = Money::fromDouble(s);
            const Money vatAmount = noVat ? Money() : Money::fromDouble(*vat);
            const Money total = noVat ? sum : Money::fromDouble(s + *vat);
            writeMoney(i, ColSum, sum);
            if (noVat)
                write(i, ColSumNds, u"0");
            else
                writeMoney(i, ColSumNds, vatAmount);
            writeMoney(i, ColSumPlusNds, total);
            if (i < rowCount) {
                sums[size_t(i)] = sum;
                vats[size_t(i)] = vatAmount;
                known[size_t(i)] = true;
            }
        }
        writeMoney(i, ColNumber, Money::fromInt(i));
    }
    flush();
    if (!deferred.isEmpty()) {
        QString text = deferred.first();
        if (deferred.size() > 1)
            text += QStringLiteral("\n(и еще строк с такой ошибкой: %1)").arg(deferred.size() - 1);
        eventsRan = true;
        m_dialogs.showMessage(text);
    }

    // Steps 2 to 4: the totals. A hand-typed column 7 or 8 that does not parse stops here with the
    // conversion error; the total fields keep their values.
    const bool useKnown = !eventsRan && m_grid.RowCount() == rowCount;
    Money receiptTotal;
    double vatTotal = 0.0;
    const int rows = m_grid.RowCount();
    for (int i = 1; i < rows; ++i) {
        if (useKnown && known[size_t(i)]) {
            receiptTotal += sums[size_t(i)];
            continue;
        }
        const QString &sum = m_grid.cell(i, ColSum);
        if (!sum.isEmpty())
            receiptTotal += Money::parse(sum, sep);
    }
    for (int i = 1; i < rows; ++i) {
        if (useKnown && known[size_t(i)]) {
            vatTotal += vats[size_t(i)].toDouble();
            continue;
        }
        const QString &vat = m_grid.cell(i, ColSumNds);
        if (!vat.isEmpty())
            vatTotal += Money::parse(vat, sep).toDouble();
    }
    const QString itogo = moneyText(receiptTotal);
    const QString sumnds = moneyText(Money::fromDouble(vatTotal));
    const QString plusnds = moneyText(Money::fromDouble(vatTotal + receiptTotal.toDouble()));
    setE_itogo(itogo);
    setE_sumnds(sumnds);
    setE_sum_plusnds(plusnds);

    // Step 5: the payment fields.
    if (cb_sposob().itemIndex() == entry::SposobCash) {
        setE_sumclient(m_itogo);
        setE_sum_beznal(zero());
    } else if (cb_sposob().text() == listEntries(ListId::cb_sposob)[entry::SposobCard]) {
        setE_sum_beznal(m_itogo);
        setE_sumclient(zero());
    }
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

Money ReceiptForm::MyStrtocurr(const QString &separator, const QString &text) const
{
    if (text.isEmpty())
        throw ConvertError(Money::conversionErrorText(text));
    const QString setting = separator.trimmed();
    const QChar c = setting.isEmpty() ? m_separator : setting.at(0);
    QString t = text;
    t.replace(QLatin1Char(','), c);
    t.replace(QLatin1Char('.'), c);
    return Money::parse(t, m_separator);
}

// ---- Coupling rules

void ReceiptForm::setAvansFromRule(const QString &text)
{
    if (m_sumAvans == text)
        return;
    setE_sum_avans(text);
    // A write from code runs the field's change handler.
    e_sum_avansChange();
}

void ReceiptForm::applyRules(const char *rules)
{
    for (const char *r = rules; *r; ++r) {
        const int method = cb_type_raschet().itemIndex();
        switch (*r) {
        case 'A':
            if (method == entry::RaschetPartialCredit || method == entry::RaschetCredit ||
                method == entry::RaschetCreditPayment)
                setListIndex(ListId::cb_sposob, entry::SposobLater);
            break;
        case 'B':
            if (method == entry::RaschetCredit) {
                setE_sumclient(zero());
                setAvansFromRule(zero());
                setE_sum_beznal(zero());
                setListIndex(ListId::cb_predmet, entry::PredmetGoods);
            }
            break;
        case 'C':
            if (method == entry::RaschetPartialCredit) {
                setAvansFromRule(zero());
                setListIndex(ListId::cb_predmet, entry::PredmetGoods);
            }
            break;
        case 'D':
            if (method == entry::RaschetCreditPayment)
                setListIndex(ListId::cb_predmet, entry::PredmetPayment);
            break;
        case 'E':
            if (method == entry::RaschetFull)
                setListIndex(ListId::cb_predmet, entry::PredmetNoType);
            break;
        case 'F':
            if (method == entry::RaschetFull)
                setAvansFromRule(zero());
            break;
        default:
            break;
        }
    }
}

void ReceiptForm::cb_type_raschetChange()
{
    applyRules("ABCDEF");
}

void ReceiptForm::cb_sposobChange()
{
    applyRules("ABE");
}

void ReceiptForm::cb_predmetChange()
{
    applyRules("BCD");
}

void ReceiptForm::e_sum_avansChange()
{
    applyRules("BCF");
}

void ReceiptForm::cb_ndsChange()
{
    if (cb_nds().itemIndex() == entry::NdsByDepartment)
        m_dialogs.showMessage(QStringLiteral("НДС по отделу не обрабатывается"));
}

void ReceiptForm::chbx_ndsChange()
{
    CodeList &list = m_lists[int(ListId::cb_nds)];
    if (list.enabled() == m_chbxNds)
        return;
    list.setEnabled(m_chbxNds);
    notifyChanged();
}

void ReceiptForm::chbx_snoChange()
{
    CodeList &list = m_lists[int(ListId::cb_sno)];
    if (list.enabled() == m_chbxSno)
        return;
    list.setEnabled(m_chbxSno);
    notifyChanged();
}

void ReceiptForm::chbx_markChange()
{
    if (m_markEnabled == m_chbxMark)
        return;
    m_markEnabled = m_chbxMark;
    notifyChanged();
}

void ReceiptForm::e_sumclientKeyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    (void)toMoney(m_itogo);
    (void)toMoney(m_sumclient);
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
    return pasteText(m_grid, text, m_grid.selectionTop(), m_grid.selectionLeft());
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

// ---- For printing

QList<RowProblem> ReceiptForm::printabilityProblems() const
{
    QList<RowProblem> problems;
    const QString separator = m_delimitter.trimmed();
    const bool methodOk = paymentMethodCode(cb_type_raschet().text()).has_value();
    for (int i = 1; i < m_grid.RowCount(); ++i) {
        if (isBlank(m_grid.cell(i, ColName)))
            continue;
        for (int col : {int(ColQuantity), int(ColPrice)}) {
            try {
                (void)MyStrtocurr(separator, m_grid.cell(i, col));
            } catch (const ConvertError &e) {
                problems.append({i, col, e.message()});
            }
        }
        const QString &mark = m_grid.cell(i, ColMark);
        if (m_chbxMark && !isBlank(mark) && !tag1162FromCell(mark))
            problems.append({i, ColMark,
                             QStringLiteral("Ячейка маркировки не является массивом байтов тега 1162: ") +
                                 mark.trimmed()});
        const QString &predmet = m_grid.cell(i, ColPredmet);
        if (!paymentObjectCode(predmet)) {
            const qsizetype blank = predmet.indexOf(QLatin1Char(' '));
            problems.append({i, ColPredmet, invalidIntegerText(predmet.trimmed().left(blank + 1).trimmed())});
        }
        if (!methodOk)
            problems.append({i, -1, invalidIntegerText(cb_type_raschet().text().trimmed().left(1))});
    }
    return problems;
}

bool ReceiptForm::allNamedRowsPrintable() const
{
    return printabilityProblems().isEmpty();
}

// ---- Batch

ReceiptForm::Batch::Batch(ReceiptForm &form) : m_form(form)
{
    ++m_form.m_batchDepth;
    m_form.m_grid.beginUpdate();
}

ReceiptForm::Batch::~Batch()
{
    m_form.m_grid.endUpdate();
    if (--m_form.m_batchDepth == 0 && m_form.m_changedPending) {
        m_form.m_changedPending = false;
        emit m_form.changed();
    }
}

} // namespace zarvel::receipt
