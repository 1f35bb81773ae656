// The Web Requests listener, started when `[webrequests] enabled=1`.

#include "app/desk.h"

#include <QCoreApplication>

namespace zarvel::app {

bool Desk::startWebRequests(QString *why)
{
    if (!settings.webrequests.enabled || m_webRequests)
        return true;
    if (!openJournalFor(QStringLiteral("Web Requests"), why))
        return false;
    auto server = std::make_unique<webrequests::WebRequestsServer>(webrequests::WebRequestsContext{
        [this]() -> sales::SalesJournal & { return m_journal.journal(); }, *m_queue, m_protocols, m_clock, m_scheduler,
        m_receipt.systemSeparator(), [this](receipt::ReceiptForm &form) { configureLoadedForm(form); },
        [this] { return m_test; }, [this] { requestPassForListener(); }, QCoreApplication::applicationVersion()});
    if (!server->start(settings.webrequests, why)) {
        m_protocols.writelogAlways(*why);
        return false;
    }
    const QHostAddress bind(settings.webrequests.bind);
    if (!bind.isLoopback())
        m_protocols.writelogAlways(
            QStringLiteral("Web Requests доступен с других компьютеров ([webrequests] bind=%1)").arg(settings.webrequests.bind));
    m_webRequests = std::move(server);
    return true;
}

} // namespace zarvel::app
