#pragma once

#include "api/apiserver.h"
#include "api/receiptrequest.h"
#include "sales/sale.h"

#include <QChar>
#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

namespace zarvel {
class Dialogs;
class Protocols;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::api {

// A receipt read from a request made a sale: loaded into a receipt form of its own with the desk's
// reading rules (as an exchange file of this desk would load), totalled, its payments and what
// printing would refuse checked, and captured whole for the journal.
class ReceiptIntake {
public:
    ReceiptIntake(Protocols &protocols, QChar systemSeparator, std::function<void(receipt::ReceiptForm &)> configureForm);
    ~ReceiptIntake();

    // The desk's reading rules applied; the decimal separator the request's amounts are written with.
    QChar prepare();

    // A sale made of the request (kind, type, total, positions, stored receipt; the caller gives it
    // its source, key and hash). `passes`: it goes past the register (test mode, a total of 0),
    // `passReason` says why; `messages` are the load's remarks.
    struct Built {
        sales::Sale sale;
        bool passes = false;
        QString passReason;
        QStringList messages;
    };
    // The sale, or the refusal (400 the load refused a value, 422 payments or what printing would
    // refuse). `prepare()` first.
    std::variant<Built, ApiReply> build(const ReceiptRequest &parsed, RequestKind kind, bool testMode);

private:
    std::function<void(receipt::ReceiptForm &)> m_configure;
    std::unique_ptr<Dialogs> m_dialogs;
    std::unique_ptr<receipt::ReceiptForm> m_form;
};

} // namespace zarvel::api
