#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace zarvel {

// Everything that waits for a person or for the desktop. The window implements it with Qt; tests
// use a recording fake that answers from a script.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box with one OK button.
    virtual void showMessage(const QString &text) = 0;
    // The error box for a failure that no guard caught.
    virtual void showError(const QString &text) = 0;
    // The input box: the typed text, or nothing when cancelled.
    virtual std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                              const QString &preset) = 0;
    // A question with "Да" and "Нет": true for "Да".
    virtual bool askYesNo(const QString &caption, const QString &question) = 0;
    // The save dialog: the chosen path, or an empty text when cancelled.
    // `filters` are "Caption|pattern" pairs; `proposedPath` may be empty.
    virtual QString saveFileName(const QString &title, const QStringList &filters,
                                 const QString &defaultExtension, const QString &proposedPath) = 0;
    // The system folder dialog: the chosen folder, or an empty text when cancelled.
    virtual QString chooseFolder(const QString &current) = 0;
    // Opens a document with the desktop's default program.
    virtual bool openDocument(const QString &path) = 0;
    // The clipboard's text.
    virtual QString clipboardText() = 0;
    // Lets pending window events run (long steps call this between steps).
    virtual void processEvents() = 0;
};

} // namespace zarvel
