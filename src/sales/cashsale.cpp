#include "sales/cashsale.h"

#include <QCryptographicHash>

namespace zarvel::sales {

SaleKind saleKindOf(printing::CashMovement movement)
{
    return movement == printing::CashMovement::In ? SaleKind::CashIn : SaleKind::CashOut;
}

std::optional<printing::CashMovement> cashMovementOf(SaleKind kind)
{
    if (kind == SaleKind::CashIn)
        return printing::CashMovement::In;
    if (kind == SaleKind::CashOut)
        return printing::CashMovement::Out;
    return std::nullopt;
}

Sale cashSale(printing::CashMovement movement, receipt::Money sum, const QString &source, const QString &key)
{
    Sale s;
    s.kind = saleKindOf(movement);
    s.source = source;
    s.key = key;
    s.receiptType = printing::cashMovementCaption(movement);
    s.total = sum.toString(QLatin1Char('.'));
    s.contentHash = QString::fromLatin1(
        QCryptographicHash::hash((saleKindText(s.kind) + QLatin1Char(' ') + s.total).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
    return s;
}

} // namespace zarvel::sales
