#include "exchange/rmkcycle.h"

#include "cashdb/rmkimport.h"
#include "cashdb/rmkrecords.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "printing/printsnothing.h"
#include "receipt/receiptform.h"
#include "sales/salelife.h"
#include "sales/salesjournal.h"

#include <QDir>
#include <QFileInfo>

namespace zarvel::exchange {

using PollResult = RmkPickup::PollResult;
using sales::SaleState;
using sales::SalesJournal;

namespace {

QString restartText(const RmkPickup::Restart &r)
{
    QString text = r.identityChanged
                       ? QStringLiteral("Таблица чеков РМК заменена (другая БД в той же папке)")
                       : QStringLiteral("Номера чеков РМК начались заново: последний напечатанный - %1, в БД РМК последний - %2")
                             .arg(r.last)
                             .arg(r.newest);
    return text + QStringLiteral(". Автоматическая печать из РМК остановлена: укажите, с какого чека продолжать "
                                 "(\"Начать с чека %1\" на странице \"БД РМК АТОЛ (отладка)\")")
                      .arg(r.proposed);
}

} // namespace

RmkCycle::RmkCycle(CycleContext &context, Services services, QObject *parent)
    : QObject(parent), m_ctx(context), m_services(std::move(services))
{
}

RmkCycle::~RmkCycle() = default;

bool RmkCycle::active() const
{
    return m_ctx.chbx_rmk_atol && m_ctx.chbx_rmk_atol();
}

RmkPickup *RmkCycle::pickup()
{
    SalesJournal *j = m_services.journalOrHold();
    if (!j)
        return nullptr;
    const QString folder = m_ctx.RmkDbFolder ? m_ctx.RmkDbFolder() : QString();
    if (!m_pickup || rmkFolderIdentity(m_pickup->dbFolder()) != rmkFolderIdentity(folder) ||
        m_pickupJournal != j) {
        m_pickup.reset();
        m_pickupJournal = j;
        m_pickupStarted = false;
        try {
            m_pickup = std::make_unique<RmkPickup>(*j, folder);
        } catch (const Error &e) {
            log(e.message());
            return nullptr;
        }
    }
    if (!m_pickupStarted) {
        // Until the pickup knows where the table stood at the first start, nothing is printed:
        // a folder that could not be read then would otherwise have every old receipt printed.
        try {
            const RmkPickup::Start started = m_pickup->start();
            m_pickupStarted = true;
            m_errorSaid.clear();
            if (!m_pickup->otherSpellings().isEmpty())
                log(QStringLiteral("Папка БД РМК ") + QDir::toNativeSeparators(folder) +
                    QStringLiteral(" - та же, что ") +
                    QDir::toNativeSeparators(m_pickup->otherSpellings().join(QStringLiteral(", "))) +
                    QStringLiteral(": продолжаем после чека ") + QString::number(m_pickup->lastNumber()));
            if (started.firstStart) {
                log(QStringLiteral("Первый запуск с БД РМК: чеки по номер ") +
                    QString::number(m_pickup->lastNumber()) + QStringLiteral(" не печатаются"));
            } else if (started.behind > 0) {
                log(QStringLiteral("Догоняем чеки РМК, сделанные без программы: ") + QString::number(started.behind));
            }
            emit salesChanged();
        } catch (const JournalError &e) {
            log(e.message());
            return nullptr;
        } catch (const Error &e) {
            m_startError = e.message();
            if (m_errorSaid != e.message()) {
                log(QString::fromUtf16(cashdb::importlog::dataError));
                log(e.message());
                m_errorSaid = e.message();
            }
            return nullptr;
        }
    }
    return m_pickup.get();
}

void RmkCycle::start()
{
    if (!active())
        return;
    try {
        m_ctx.journal.journal();
    } catch (const Error &e) {
        log(e.message());
        return;
    }
    m_startError.clear();
    // The cashier is told at once when the database cannot be read (the poll keeps trying).
    RmkPickup *p = pickup();
    if (!p && !m_startError.isEmpty())
        m_ctx.dialogs.showMessage(m_startError);
    if (p && p->restart())
        stop(*p->restart());
}

void RmkCycle::stop(const RmkPickup::Restart &restart)
{
    const QString text = restartText(restart);
    const bool wasAutomatic = m_ctx.chbx_auto();
    m_ctx.printTimer.setEnabled(false);
    m_ctx.pauseTimer.setEnabled(false);
    if (wasAutomatic && m_ctx.switchAutoOff)
        m_ctx.switchAutoOff();
    if (!wasAutomatic && m_restartSaid == text)
        return;
    m_restartSaid = text;
    m_ctx.protocols.writelogAlways(text);
    m_ctx.dialogs.showMessage(text);
}

std::optional<RmkPickup::Restart> RmkCycle::restart() const
{
    if (!m_pickup)
        return std::nullopt;
    return m_pickup->restart();
}

bool RmkCycle::restartFrom(qint64 number)
{
    RmkPickup *p = pickup();
    if (!p)
        return false;
    try {
        p->restartFrom(number);
    } catch (const Error &e) {
        m_ctx.protocols.writelogAlways(e.message());
        m_ctx.dialogs.showMessage(e.message());
        return false;
    }
    m_restartSaid.clear();
    m_ctx.protocols.writelogAlways(QStringLiteral("Печать из РМК продолжается с чека ") + QString::number(number));
    emit salesChanged();
    return true;
}

QString RmkCycle::whyNotForget(qint64 number)
{
    RmkPickup *p = pickup();
    if (!p)
        return QStringLiteral("БД РМК или журнал недоступны");
    return p->whyNotForget(number);
}

QList<qint64> RmkCycle::numbers()
{
    if (!m_pickup)
        return {};
    return m_pickup->numbers();
}

bool RmkCycle::markHandled(qint64 number)
{
    RmkPickup *p = pickup();
    if (!p)
        return false;
    try {
        if (!p->markHandled(number)) {
            log(QStringLiteral("Чек ") + QString::number(number) + QStringLiteral(" уже в списке"));
            return false;
        }
    } catch (const Error &e) {
        log(e.message());
        return false;
    }
    emit salesChanged();
    return true;
}

bool RmkCycle::forget(qint64 number)
{
    RmkPickup *p = pickup();
    if (!p)
        return false;
    try {
        const QString why = p->whyNotForget(number);
        if (!why.isEmpty() || !p->forget(number)) {
            log(why);
            return false;
        }
        log(QStringLiteral("Чек ") + QString::number(number) +
            QStringLiteral(" удален из списка: будет загружен из БД РМК и напечатан снова"));
    } catch (const Error &e) {
        log(e.message());
        return false;
    }
    emit salesChanged();
    return true;
}

void RmkCycle::load()
{
    m_handled = false;
    m_nothingNew = false;
    std::optional<qint64> testNumber;
    const QString test = m_ctx.e_testcheck ? m_ctx.e_testcheck().trimmed() : QString();
    if (!test.isEmpty()) {
        testNumber = cashdb::parseWholeNumber(test);
        if (!testNumber) {
            log(QStringLiteral("Номер чека должен быть целым числом: ") + test);
            return;
        }
    }
    RmkPickup *p = pickup();
    if (!p)
        return;
    const bool automatic = m_ctx.chbx_auto();
    const std::optional<RmkPickup::Poll> polled = poll(*p, testNumber, automatic);
    if (!polled)
        return;
    m_nothingNew = polled->result == PollResult::Nothing || polled->result == PollResult::Waiting;
    if (testNumber)
        m_ctx.e_lastposnum = test;
    for (const auto &[number, minutes] : std::as_const(polled->passedOver))
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек %1 не закрыт на РМК %2 мин., печатаем следующие")
                                           .arg(number)
                                           .arg(minutes));
    if (!polled->passedOver.isEmpty())
        emit salesChanged();
    switch (polled->result) {
    case PollResult::Nothing:
    case PollResult::Failed: // "Ошибка в данных РМК" is in the protocol; the next poll tries again
        return;
    case PollResult::Restarted:
        if (p->restart())
            stop(*p->restart());
        return;
    case PollResult::Waiting:
        if (m_waitingSaid != polled->number) {
            log(QStringLiteral("Чек ") + QString::number(polled->number) + QStringLiteral(" еще не закрыт на РМК, ждем"));
            emit salesChanged();
        }
        m_waitingSaid = polled->number;
        return;
    case PollResult::Skipped:
        log(QStringLiteral("Чек ") + QString::number(polled->number) +
            QStringLiteral(" пропущен: отменен на РМК или без товаров"));
        emit salesChanged();
        return;
    case PollResult::AlreadyHandled:
    case PollResult::Loaded:
        break;
    }
    take(*polled, automatic);
}

std::optional<RmkPickup::Poll> RmkCycle::poll(RmkPickup &p, std::optional<qint64> testNumber, bool automatic)
{
    // The newest number is written, and in test mode told, before the receipt is imported.
    const auto newestFound = [this](qint64 newest) {
        m_ctx.e_lastposnum = QString::number(newest);
        if (m_ctx.chbx_test && m_ctx.chbx_test())
            log(QStringLiteral("Загружаем (проверяем по списку) чек ") + m_ctx.e_lastposnum);
    };
    try {
        if (automatic) {
            RmkPickup::PollOptions options;
            options.testNumber = testNumber;
            options.now = m_ctx.clock.now();
            options.monotonicMs = m_ctx.clock.monotonicMs();
            options.openWaitMin = m_ctx.rmkOpenWaitMin ? std::max(0, m_ctx.rmkOpenWaitMin()) : 30;
            options.newestFound = newestFound;
            return p.poll(m_ctx.form, m_ctx.protocols, m_ctx.dialogs, options);
        }
        // By hand: the newest receipt is shown; it becomes a sale when it is printed.
        return p.loadNewest(m_ctx.form, m_ctx.protocols, m_ctx.dialogs, testNumber, newestFound);
    } catch (const JournalError &e) {
        m_services.holdForJournal(e.message());
        return std::nullopt;
    } catch (const Error &e) {
        log(e.message());
        reset();
        return std::nullopt;
    }
}

// A receipt imported into the receipt table: the print step takes it.
void RmkCycle::take(const RmkPickup::Poll &poll, bool automatic)
{
    m_ctx.pollTimer.setEnabled(false);
    m_ctx.E_posnum = QString::number(poll.number);
    m_ctx.form.setE_numberoper(m_ctx.E_posnum);
    m_ctx.WriteOffReceipt = poll.load.writeOff;
    m_ctx.RmkReceiptLoaded = poll.load.loaded;
    m_handled = poll.result == PollResult::AlreadyHandled;
    // Passed without the register (test mode or a total of "0"): over at once, never queued.
    if (poll.saleId != 0 && printsNothing()) {
        try {
            sales::SaleLife(m_ctx.journal.journal(), nullptr).passedWithoutRegister(poll.saleId);
        } catch (const JournalError &e) {
            log(e.message());
        }
    }
    if (poll.behind > 1)
        log(QStringLiteral("Чеков РМК в очереди после этого: ") + QString::number(poll.behind - 1));
    emit salesChanged();
    if (automatic && poll.load.loaded) {
        m_ctx.printTimer.setEnabled(true);
        log(QString::fromUtf16(cashdb::importlog::printTimerStarted));
    }
}

bool RmkCycle::idle()
{
    RmkPickup *p = m_pickup.get();
    if (!p || !m_nothingNew)
        return false;
    try {
        for (const Sale &s : m_ctx.journal.journal().pending()) {
            if (s.source != rmkSource())
                return false;
            if (p->numberOfSale(s))
                return false;
        }
    } catch (const JournalError &) {
        return true; // automatic mode stopped: nothing will happen
    }
    return true;
}

RmkCycle::PrintStep RmkCycle::printStep()
{
    if (!m_ctx.RmkReceiptLoaded) {
        log(QStringLiteral("Из РМК данные не загружены"));
        return PrintStep::Nothing;
    }
    if (m_handled) {
        // The test number names a receipt the journal holds: never a second print of it.
        log(QStringLiteral("Чек в списке отпечатанных"));
        return PrintStep::Nothing;
    }
    if (printsNothing())
        return PrintStep::WithoutRegister;
    if (!m_ctx.chbx_auto())
        return PrintStep::OnScreen;
    // Imported by number and left to the cycle: it becomes a sale of the journal now, unless the
    // journal holds its number.
    if (RmkPickup *p = pickup()) {
        if (const std::optional<qint64> number = cashdb::parseWholeNumber(m_ctx.E_posnum)) {
            try {
                if (p->recordLoaded(*number, m_ctx.form, m_ctx.WriteOffReceipt, {}) != 0)
                    emit salesChanged();
            } catch (const Error &e) {
                log(e.message());
                return PrintStep::Nothing;
            }
        }
    }
    return PrintStep::Queue;
}

qint64 RmkCycle::screenSale()
{
    if (!m_ctx.RmkReceiptLoaded || !active())
        return 0;
    RmkPickup *p = pickup();
    const std::optional<qint64> number = p ? cashdb::parseWholeNumber(m_ctx.E_posnum) : std::nullopt;
    if (!number)
        return 0;
    const std::optional<Sale> queued = p->saleOf(*number);
    if (queued && sales::isPending(queued->state))
        return queued->id;
    if (!queued || queued->state == SaleState::Open)
        return p->recordLoaded(*number, m_ctx.form, m_ctx.WriteOffReceipt, {});
    return 0;
}

bool RmkCycle::printsNothing() const
{
    return bool(printing::printsNothing(m_ctx.chbx_test && m_ctx.chbx_test(), m_ctx.form));
}

void RmkCycle::reset()
{
    m_pickup.reset();
    m_pickupJournal = nullptr;
}

void RmkCycle::log(const QString &text)
{
    m_ctx.protocols.writelog(text);
}

} // namespace zarvel::exchange
