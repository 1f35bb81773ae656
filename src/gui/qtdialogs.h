#pragma once

#include "core/dialogs.h"

#include <QPointer>
#include <QWidget>

namespace zarvel::gui {

// The dialogs interface with Qt: message and error boxes, the input box, the save and folder
// dialogs, the desktop's default program for a document, the clipboard and pending events.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    // The window the boxes belong to (their caption is its title).
    void setParent(QWidget *parent) { m_parent = parent; }

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    bool askYesNo(const QString &caption, const QString &question) override;
    std::optional<QString> inputQuery(const QString &caption, const QString &prompt,
                                      const QString &preset) override;
    QString saveFileName(const QString &title, const QStringList &filters, const QString &defaultExtension,
                         const QString &proposedPath) override;
    QString chooseFolder(const QString &current) override;
    bool openDocument(const QString &path) override;
    QString clipboardText() override;
    void processEvents() override;

    // "Caption|pattern" pairs as a Qt filter text: "Caption (pattern);;...".
    static QString qtFilter(const QStringList &filters);

private:
    QString caption() const;
    QPointer<QWidget> m_parent;
};

} // namespace zarvel::gui
