// The local API, started when `[api] enabled=1`, and the orderly stop of a program that serves it.

#include "app/desk.h"

#include "app/busyscope.h"
#include "core/clock.h"
#include "sales/queueworker.h"

namespace zarvel::app {

bool Desk::startApi(QString *why)
{
    if (!settings.api.enabled || m_api)
        return true;
    if (!openJournalFor(QStringLiteral("API"), why))
        return false;
    auto server = std::make_unique<api::ApiServer>(api::ApiContext{
        [this]() -> sales::SalesJournal & { return m_journal.journal(); }, *m_queue, m_protocols, m_clock, m_scheduler,
        m_receipt.systemSeparator(), [this](receipt::ReceiptForm &form) { configureLoadedForm(form); },
        [this] { return m_test; }, [this] { requestPassForListener(); }, [this] { return healthFacts(); },
        [this] { return settings.health; }});
    if (!server->start(settings.api, why)) {
        m_protocols.writelogAlways(*why);
        return false;
    }
    if (QHostAddress(settings.api.bind) != QHostAddress(QHostAddress::LocalHost) &&
        QHostAddress(settings.api.bind) != QHostAddress(QHostAddress::LocalHostIPv6))
        m_protocols.writelogAlways(QStringLiteral("API доступен с других компьютеров ([api] bind=%1)").arg(settings.api.bind));
    m_api = std::move(server);
    return true;
}

// The journal opened before a listener starts (its lock is the program's); false and why (also in
// the operations protocol).
bool Desk::openJournalFor(const QString &listener, QString *why)
{
    try {
        m_journal.journal();
        return true;
    } catch (const sales::JournalError &e) {
        *why = listener + QStringLiteral(" не запущен: ") + e.message();
        m_protocols.writelogAlways(*why);
        return false;
    }
}

// A receipt of a listener (the API, Web Requests) is read as this desk reads its loads.
void Desk::configureLoadedForm(receipt::ReceiptForm &form)
{
    form.setChbx_mark(m_receipt.chbx_mark());
    form.setChbx_sno(m_receipt.chbx_sno());
    form.setChbx_nds(m_receipt.chbx_nds());
}

// A listener took a sale: a pass now, or the queue's next try when a command of the window runs.
void Desk::requestPassForListener()
{
    if (m_commandRunning) {
        // A print or report of the window runs: the queue's next try takes the sale.
        m_queue->retryLater();
        return;
    }
    guarded([this] {
        const BusyScope busy(m_commandRunning);
        if (busy)
            m_queue->request();
    });
}

void Desk::stopInOrder(const QString &what)
{
    m_protocols.writelogAlways(QStringLiteral("Остановка по запросу системы (%1): новые запросы не принимаются, "
                                              "печать завершается")
                                   .arg(what));
    if (m_api)
        m_api->stopAccepting();
    if (m_webRequests)
        m_webRequests->stopAccepting();
    // A pass ends after the sale it prints: no other is started.
    m_queue->stopAfterCurrent();
}

void Desk::closeInOrder()
{
    FormClose();
    // The sale in print ends and the queue's thread stops before the journal closes.
    if (auto *worker = qobject_cast<sales::QueueWorker *>(m_queue.get()))
        worker->finish();
    m_journal.close();
    m_protocols.writelogAlways(QStringLiteral("Программа остановлена: журнал продаж закрыт"));
}

} // namespace zarvel::app
