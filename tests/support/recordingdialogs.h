#pragma once

#include "core/dialogs.h"

#include <QQueue>
#include <QStringList>
#include <functional>

namespace zarvel::test {

// Dialogs that record what was shown and answer from a script. Unscripted input boxes and file
// dialogs are cancelled.
class RecordingDialogs : public Dialogs {
public:
    struct Shown {
        QString kind; // "message", "error", "input", "save", "folder", "open"
        QString text;
    };

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                      const QString &preset) override;
    // Answers from `yesNoAnswers` ("Нет" when none is scripted); recorded as kind "question".
    bool askYesNo(const QString &, const QString &question) override
    {
        shown.append({QStringLiteral("question"), question});
        return !yesNoAnswers.isEmpty() && yesNoAnswers.dequeue();
    }
    QString saveFileName(const QString &title, const QStringList &filters, const QString &defaultExtension,
                         const QString &proposedPath) override;
    QString chooseFolder(const QString &current) override;
    bool openDocument(const QString &path) override;
    QString clipboardText() override { return clipboard; }
    void processEvents() override
    {
        ++processEventsCalls;
        if (onProcessEvents)
            onProcessEvents();
    }

    // Texts of message boxes in order (errors included, prefixed "error: ").
    QStringList messages() const;
    void clear() { shown.clear(); }

    QList<Shown> shown;
    QQueue<std::optional<QString>> inputAnswers;
    QQueue<QString> saveAnswers;
    QQueue<bool> yesNoAnswers;
    QQueue<QString> folderAnswers;
    QString clipboard;
    bool openDocumentResult = true;
    int processEventsCalls = 0;
    // Runs when a message box is shown, before it "closes" (a test may change state here, as a
    // cashier would while a modal box is open).
    std::function<void(const QString &)> onMessage;
    // Runs when pending window events are let run (a test may issue a queued click here).
    std::function<void()> onProcessEvents;
};

} // namespace zarvel::test
