#include "receipt/receiptform.h"

#include "core/error.h"

#include <QLocale>

namespace zarvel::receipt {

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

void ReceiptForm::setCorrection(const std::optional<Correction> &correction)
{
    if (m_correction == correction)
        return;
    m_correction = correction;
    notifyChanged();
}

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

// ---- Money in the separator setting, for printing

Money ReceiptForm::MyStrtocurr(const QString &separator, const QString &text) const
{
    return printedMoney(separator, text, m_separator);
}

QList<RowProblem> ReceiptForm::printabilityProblems() const
{
    return receipt::printabilityProblems(m_grid,
                                         {m_delimitter, m_separator, cb_type_raschet().text(), m_chbxMark});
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
