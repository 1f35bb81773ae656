#include "api/receiptintake.h"

#include "api/acceptrefusal.h"
#include "api/apireplies.h"
#include "api/paymentcheck.h"
#include "core/headlessdialogs.h"
#include "exchange/exchangefile.h"
#include "printing/printsnothing.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"
#include "sales/salejson.h"

namespace zarvel::api {

ReceiptIntake::ReceiptIntake(Protocols &protocols, QChar systemSeparator,
                             std::function<void(receipt::ReceiptForm &)> configureForm)
    : m_configure(std::move(configureForm))
{
    m_dialogs = std::make_unique<HeadlessDialogs>();
    m_form = std::make_unique<receipt::ReceiptForm>(*m_dialogs, protocols, systemSeparator);
}

ReceiptIntake::~ReceiptIntake() = default;

QChar ReceiptIntake::prepare()
{
    if (m_configure)
        m_configure(*m_form);
    // The amounts come as JSON values and are written with the system's decimal separator: the
    // window's "Р-тель" (the separator of files and pasted rows) does not apply to them, else a desk
    // whose setting differs from the system's would refuse every receipt of a listener.
    m_form->setE_delimitter(QString());
    return m_form->systemSeparator();
}

std::variant<ReceiptIntake::Built, ApiReply> ReceiptIntake::build(const ReceiptRequest &parsed, RequestKind kind,
                                                                  bool testMode)
{
    receipt::ReceiptForm &form = *m_form;
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    form.setE_numberoper(QString());
    auto &dialogs = static_cast<HeadlessDialogs &>(*m_dialogs);
    dialogs.messages.clear();
    try {
        exchange::applyExchangeLines(form, parsed.lines);
        form.Itogo(receipt::ReceiptForm::RowMessages::Once);
    } catch (const ConvertError &e) {
        return error(400, QStringLiteral("refused"), e.message());
    }
    if (const QString why = paymentProblem(parsed, form); !why.isEmpty())
        return error(422, QStringLiteral("payments_mismatch"), why);
    const printing::PrintsNothing nothing = printing::printsNothing(testMode, form);
    if (!nothing) {
        if (std::optional<ApiReply> unprintable = receiptRefusal(form))
            return *unprintable;
    }
    Built b;
    sales::Sale &s = b.sale;
    s.kind = kind == RequestKind::Correction ? sales::SaleKind::Correction : sales::SaleKind::Receipt;
    s.contentHash = parsed.hash;
    s.receiptType = form.cb_type_check().text();
    s.total = sales::withSeparator(form.e_itogo(), QLatin1Char('.'));
    s.positions = form.vrtgrd1().namedRowCount();
    s.receipt = sales::captureReceipt(form, false, parsed.email);
    b.passes = bool(nothing);
    b.passReason = nothing ? nothing.reason() : QString();
    b.messages = dialogs.messages;
    return b;
}

} // namespace zarvel::api
