#include "exchange/rmkreceiptload.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"

namespace zarvel::exchange {

using cashdb::ImportAction;
using receipt::ListId;

RmkLoad loadRmkReceipt(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                       const QString &dbFolder, const QString &numberText, cashdb::ImportFlavor flavor)
{
    RmkLoad load;
    const std::optional<qint64> number = cashdb::parseWholeNumber(numberText);
    if (!number) {
        load.error = QStringLiteral("\"%1\" is not a valid receipt number").arg(numberText.trimmed());
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        return load;
    }
    load.import = cashdb::importRmkReceipt(dbFolder, *number, receipt.systemSeparator(), flavor);
    const cashdb::RmkImport &im = load.import;
    const bool recordsRead = !(im.error && im.sg2.isEmpty());
    if (recordsRead)
        receipt.setListIndex(ListId::cb_type_raschet, 4);

    {
        receipt::ReceiptForm::Batch batch(receipt);
        for (const ImportAction &a : im.actions) {
            if (a.kind == ImportAction::Kind::Log) {
                protocols.writelog(a.text);
                continue;
            }
            receipt.setE_tovar(a.wareName);
            receipt.setE_price(a.price);
            receipt.setListIndex(ListId::cb_type_check, a.typeCheckIndex);
            receipt.setE_quantity(a.quantity);
            receipt.setListIndex(ListId::cb_predmet, 1);
            receipt.btn_add_to_checkClick(receipt::ReceiptForm::Recompute::No);
        }
    }
    load.writeOff = im.writeOff;

    if (im.error) {
        load.error = *im.error;
        protocols.writelog(QString::fromUtf16(cashdb::importlog::dataError));
        if (im.positions > 0) {
            // The positions added before the failure stay, with their sums.
            receipt.Itogo();
            receipt.requestColumnSizing();
        }
        return load;
    }
    if (receipt.vrtgrd1().RowCount() <= 1)
        return load;

    if (im.paymentKind == cashdb::payment::Cash) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::cash));
        receipt.setListIndex(ListId::cb_sposob, 0);
    } else if (im.paymentKind == cashdb::payment::NonCash) {
        protocols.writelog(QString::fromUtf16(cashdb::importlog::nonCash));
        receipt.setListIndex(ListId::cb_sposob, 1);
    }
    dialogs.processEvents();
    load.loaded = true;
    if (flavor == cashdb::ImportFlavor::Pickup)
        protocols.writelog(cashdb::importlog::returned(im.lastWareName));
    receipt.requestColumnSizing();
    receipt.Itogo();
    return load;
}

} // namespace zarvel::exchange
