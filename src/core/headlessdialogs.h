#pragma once

#include "core/dialogs.h"

#include <functional>

namespace zarvel {

// Dialogs with nobody at the screen (the headless tool, benchmarks, fuzzing): message boxes are
// collected (and passed on to `onMessage` as they come), input and file dialogs are cancelled, the
// clipboard holds `clipboard`.
class HeadlessDialogs final : public Dialogs {
public:
    QStringList messages;
    QString clipboard;
    std::function<void(const QString &)> onMessage;

    void showMessage(const QString &text) override { shown(text); }
    void showError(const QString &text) override { shown(text); }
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

private:
    void shown(const QString &text)
    {
        messages.append(text);
        if (onMessage)
            onMessage(text);
    }
};

} // namespace zarvel
