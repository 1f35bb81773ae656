#pragma once

#include "core/dialogs.h"

#include <QObject>

namespace zarvel {

// The window's dialogs for code that may run on another thread (the print queue's): a box asked
// for there is shown by the thread of this object (the window's) while the asking thread waits for
// the answer; asked for on the window's thread, it is shown at once. "Let window events run" does
// nothing off the window's thread.
//
// The window's thread must keep its event loop running while a call is outstanding (it waits for
// the other thread with a local event loop, never by blocking), else the two threads would wait for
// each other.
class ThreadDialogs final : public QObject, public Dialogs {
    Q_OBJECT
public:
    explicit ThreadDialogs(Dialogs &inner, QObject *parent = nullptr);

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    std::optional<QString> inputQuery(const QString &caption, const QString &prompt, const QString &preset) override;
    bool askYesNo(const QString &caption, const QString &question) override;
    QString saveFileName(const QString &title, const QStringList &filters, const QString &defaultExtension,
                         const QString &proposedPath) override;
    QString chooseFolder(const QString &current) override;
    bool openDocument(const QString &path) override;
    QString clipboardText() override;
    void processEvents() override;

private:
    // Runs `call` on this object's thread and returns its value.
    template<typename Call>
    auto onOwnThread(Call call) -> decltype(call());

    Dialogs &m_inner;
};

} // namespace zarvel
