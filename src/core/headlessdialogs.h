#pragma once

#include "core/dialogs.h"

namespace zarvel {

// Dialogs with nobody at the screen (the headless tool, benchmarks, fuzzing): message boxes are
// collected, input and file dialogs are cancelled, the clipboard holds `clipboard`.
class HeadlessDialogs final : public Dialogs {
public:
    QStringList messages;
    QString clipboard;

    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { messages.append(text); }
    std::optional<QString> inputQuery(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    bool askYesNo(const QString &, const QString &) override { return false; }
    QString saveFileName(const QString &, const QStringList &, const QString &, const QString &) override
    {
        return QString();
    }
    QString chooseFolder(const QString &) override { return QString(); }
    bool openDocument(const QString &) override { return false; }
    QString clipboardText() override { return clipboard; }
    void processEvents() override {}
};

} // namespace zarvel
