#pragma once

#include "core/error.h"
#include "receipt/money.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel::api {

// A request the API refuses for its content: `error` is the code the caller reads ("bad_json",
// "bad_field", "unknown_field"), `field` names the field ("items[1].price"; empty for the body as
// a whole), the message says what is wrong.
class RequestError : public Error {
public:
    RequestError(QString error, QString field, const QString &detail)
        : Error(field.isEmpty() ? detail : field + QStringLiteral(": ") + detail), m_error(std::move(error)),
          m_field(std::move(field))
    {
    }
    const QString &error() const { return m_error; }
    const QString &field() const { return m_field; }

private:
    QString m_error;
    QString m_field;
};

// A receipt as the selling program sends it, turned into what an exchange file carries: the eight
// header lines and one goods line per item (loaded by exchange::applyExchangeLines, so the load's
// rules and refusals hold), and the buyer's address.
struct ReceiptRequest {
    QStringList lines;
    QString email;
    // Hex SHA-256 of the lines and the address: two bodies that make the same receipt have the
    // same hash, whatever their spelling (numbers or texts, "." or ",").
    QString hash;
    // The payments as the caller gave them (nothing where it gave none): the receipt's own
    // fields may be filled from the total, but a payment given must stand as given.
    std::optional<receipt::Money> cash;
    std::optional<receipt::Money> card;
    std::optional<receipt::Money> advance;
};

// A request body as one JSON object: a body that is no JSON object is "bad_json", a key given
// twice in one object "duplicate_key" (naming it). Throws RequestError.
QJsonObject jsonBodyObject(const QByteArray &body);

// A receipt, or a correction receipt (its type one of the correction types and its basis in
// "correction": {type, date, order_number}).
enum class RequestKind { Receipt, Correction };

// Reads a JSON body: an object with department, payment_type, tax_system, receipt_type,
// payment_method, cash, card, advance, email and items [{name, quantity, price, payment_object,
// vat, marking}]; every field may be left out but items. List values are the list's texts or
// their numbers ("1 - Товар" or 1); amounts and quantities JSON numbers or texts with "." or ","
// as the decimal separator, written with `separator` into the lines. A key given twice in one
// object is refused ("duplicate_key", naming it). A correction's basis goes into lines 9 to 11 as
// an exchange file carries it: correction.type 0 / 1 or the entry's text, correction.date
// "YYYY-MM-DD" (or "DD.MM.YYYY"), correction.order_number (needed by order). A receipt of a
// correction type, or a correction of another, is refused. Throws RequestError.
ReceiptRequest parseReceiptRequest(const QByteArray &body, QChar separator, RequestKind kind = RequestKind::Receipt);

} // namespace zarvel::api
