// The coupling rules of the lists and the payment fields, and the handlers of the lists and check
// boxes.

#include "receipt/receiptform.h"

#include "core/dialogs.h"

namespace zarvel::receipt {

namespace {

QString zero()
{
    return QStringLiteral("0");
}

} // namespace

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

// Step 5 of Itogo: the total goes to the field of the payment method, the other field becomes 0.
void ReceiptForm::fillPaymentFields()
{
    if (cb_sposob().itemIndex() == entry::SposobCash) {
        setE_sumclient(m_itogo);
        setE_sum_beznal(zero());
    } else if (cb_sposob().text() == listEntries(ListId::cb_sposob)[entry::SposobCard]) {
        setE_sum_beznal(m_itogo);
        setE_sumclient(zero());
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

} // namespace zarvel::receipt
