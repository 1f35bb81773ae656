#include "receipt/markcell.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/protocols.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"

namespace zarvel::receipt {

namespace {

// Message boxes are collected, nothing waits for a person.
class CollectingDialogs final : public Dialogs {
public:
    QStringList messages;
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { messages.append(text); }
    std::optional<QString> inputQuery(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    QString saveFileName(const QString &, const QStringList &, const QString &, const QString &) override
    {
        return QString();
    }
    QString chooseFolder(const QString &) override { return QString(); }
    bool openDocument(const QString &) override { return false; }
    QString clipboardText() override { return QString(); }
    void processEvents() override {}
};

} // namespace

MarkCell markCell(const QString &code, bool chbxMark)
{
    CollectingDialogs dialogs;
    ManualClock clock;
    Protocols protocols(clock);
    ReceiptForm form(dialogs, protocols, QLatin1Char(','));
    form.setChbx_mark(chbxMark);
    form.setE_mark(code);
    const int row = form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
    MarkCell result;
    result.cell = form.vrtgrd1().cell(row, ColMark);
    result.messages = dialogs.messages;
    result.ok = !(chbxMark && result.cell == markFailureText());
    return result;
}

} // namespace zarvel::receipt
