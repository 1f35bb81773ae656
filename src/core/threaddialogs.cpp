#include "core/threaddialogs.h"

#include <QThread>
#include <optional>

namespace zarvel {

ThreadDialogs::ThreadDialogs(Dialogs &inner, QObject *parent) : QObject(parent), m_inner(inner)
{
}

template<typename Call>
auto ThreadDialogs::onOwnThread(Call call) -> decltype(call())
{
    if (QThread::currentThread() == thread())
        return call();
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
    } else {
        std::optional<Result> result;
        QMetaObject::invokeMethod(this, [&] { result = call(); }, Qt::BlockingQueuedConnection);
        return result.value_or(Result{});
    }
}

void ThreadDialogs::showMessage(const QString &text)
{
    onOwnThread([&] { m_inner.showMessage(text); });
}

void ThreadDialogs::showError(const QString &text)
{
    onOwnThread([&] { m_inner.showError(text); });
}

std::optional<QString> ThreadDialogs::inputQuery(const QString &caption, const QString &prompt, const QString &preset)
{
    return onOwnThread([&] { return m_inner.inputQuery(caption, prompt, preset); });
}

bool ThreadDialogs::askYesNo(const QString &caption, const QString &question)
{
    return onOwnThread([&] { return m_inner.askYesNo(caption, question); });
}

QString ThreadDialogs::saveFileName(const QString &title, const QStringList &filters, const QString &defaultExtension,
                                    const QString &proposedPath)
{
    return onOwnThread([&] { return m_inner.saveFileName(title, filters, defaultExtension, proposedPath); });
}

QString ThreadDialogs::chooseFolder(const QString &current)
{
    return onOwnThread([&] { return m_inner.chooseFolder(current); });
}

bool ThreadDialogs::openDocument(const QString &path)
{
    return onOwnThread([&] { return m_inner.openDocument(path); });
}

QString ThreadDialogs::clipboardText()
{
    return onOwnThread([&] { return m_inner.clipboardText(); });
}

void ThreadDialogs::processEvents()
{
    if (QThread::currentThread() == thread())
        m_inner.processEvents();
}

} // namespace zarvel
