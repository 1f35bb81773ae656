#pragma once

#include "printing/cashmovement.h"
#include "receipt/money.h"
#include "sales/reportentry.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zarvel::webrequests {

// What one task of a request makes: a receipt or correction receipt (its body in the local API's
// receipt form, read by api::parseReceiptRequest), cash put in or taken out, a report.
struct Task {
    enum class Does { Receipt, Correction, Cash, Report };
    QString type; // the task's type as the client sent it ("sell", "closeShift", ...)
    Does does = Does::Receipt;
    QByteArray receiptBody;
    printing::CashMovement movement = printing::CashMovement::In;
    receipt::Money cashSum;
    sales::ReportKind report = sales::ReportKind::X;
};

// A request of the Web Requests protocol as read from its body.
struct WebRequest {
    QString uuid;
    QList<Task> tasks;
    QString resultUrl; // callbacks.resultUrl (empty: none)
};

// A request the program cannot take: `field` names what it cannot read or do ("request[1].items[0].
// tax.type", "request[2].type"), the description says why (the client reads both in its 420).
class TaskError {
public:
    TaskError(QString field, QString description) : m_field(std::move(field)), m_description(std::move(description)) {}
    const QString &field() const { return m_field; }
    const QString &description() const { return m_description; }
    QString text() const { return m_field.isEmpty() ? m_description : m_field + QStringLiteral(": ") + m_description; }

private:
    QString m_field;
    QString m_description;
};

// Reads a request body {uuid, request: [task, ...], callbacks: {resultUrl}}. Every task is mapped
// onto what this program makes, or refused naming the field: an unknown field, a value it cannot
// read, a task it does not do (marking-code checks, service tasks...), a receipt it cannot make as
// the client asks (positions of different payment methods or departments, a total below the sum of
// the positions, payments by credit). Non-fiscal text lines inside a receipt are left out. Throws
// TaskError.
WebRequest parseWebRequest(const QByteArray &body);

// The uuid as the protocol writes it: 8-4-4-4-12 hexadecimal digits.
bool validUuid(const QString &uuid);

} // namespace zarvel::webrequests
