#include "fiscal/registeremulator.h"

#include "core/clock.h"

#include <QDebug>
#include <QDir>

#include <algorithm>

namespace zarvel::fiscal {

namespace {

constexpr qint64 kShiftSeconds = 24 * 60 * 60;

} // namespace

RegisterEmulator::RegisterEmulator(QString stateDir, const Clock &clock)
    : m_folder(std::move(stateDir)), m_clock(clock)
{
    if (m_folder.dir().isEmpty() || !QDir().mkpath(m_folder.dir()))
        throw DriverError(QStringLiteral("Не удалось создать папку эмулятора ККМ «") + m_folder.dir() +
                          QStringLiteral("»"));
    int unused = 0;
    reloadFaults(&unused);
    if (m_faults.failAt.contains(QStringLiteral("create")))
        throw DriverError(
            QStringLiteral("Компонент драйвера ККМ не установлен (неисправность «fail-at create»)"));
}

RegisterEmulator::~RegisterEmulator()
{
    releaseLock();
}

void RegisterEmulator::releaseLock()
{
    m_folder.unlock();
    m_connected = false;
}

// ---- the command's entry and its refusals ------------------------------------------------------

void RegisterEmulator::enter(const char *operation)
{
    if (m_freed)
        throw DriverError(QStringLiteral("Объект драйвера ККМ уже освобожден (вызов ") +
                          QLatin1String(operation) + QLatin1Char(')'));
    if (m_faults.failAt.contains(QLatin1String(operation)))
        throw DriverError(QStringLiteral("Сбой компонента драйвера ККМ при вызове ") +
                          QLatin1String(operation));
    ++m_calls;
    if (!m_linkLost && m_faults.hasNoLink() &&
        ((m_faults.noLinkAfter >= 0 && m_calls > m_faults.noLinkAfter) ||
         m_faults.noLinkAt == QLatin1String(operation)))
        m_linkLost = true;
}

void RegisterEmulator::startCommand(const char *operation)
{
    enter(operation);
    m_params.clearResults();
}

bool RegisterEmulator::shiftExpired() const
{
    return m_state.shiftOpen && m_state.shiftOpened.secsTo(m_clock.now()) > kShiftSeconds;
}

int RegisterEmulator::refuseExpired()
{
    return refuse(ShiftExpired, QStringLiteral("Смена превысила 24 часа"));
}

int RegisterEmulator::needPrinter()
{
    if (m_faults.coverOpen)
        return refuse(CoverOpen, QStringLiteral("Открыта крышка"));
    if (m_faults.paperOut)
        return refuse(NoPaper, QStringLiteral("Нет бумаги"));
    if (!m_state.pendingTape.isEmpty())
        return refuse(NoPaper, QStringLiteral("Нет бумаги: документ не допечатан, продолжите печать"));
    return 0;
}

int RegisterEmulator::needConnection()
{
    if (m_linkLost)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    if (!m_connected)
        return refuse(NotConnected, QStringLiteral("Соединение с ККМ не установлено"));
    return 0;
}

int RegisterEmulator::needReceipt()
{
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    return 0;
}

int RegisterEmulator::needReceiptInShift()
{
    if (int r = needReceipt())
        return r;
    return shiftExpired() ? refuseExpired() : 0;
}

int RegisterEmulator::needNonfiscal()
{
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Nonfiscal)
        return refuse(DocumentNotOpen, QStringLiteral("Документ не открыт – операция невозможна"));
    return 0;
}

int RegisterEmulator::needNoDocument()
{
    if (!m_state.openDocument)
        return 0;
    return m_state.openDocument->kind == DocumentKind::Receipt
               ? refuse(ReceiptOpen, QStringLiteral("Чек открыт – операция невозможна"))
               : refuse(DocumentOpen, QStringLiteral("Документ открыт – операция невозможна"));
}

bool RegisterEmulator::reloadFaults(int *result)
{
    QString error;
    const std::optional<EmulatorFaults> faults = readFaults(m_folder.dir(), &error);
    if (!faults) {
        m_faultsError = error;
        *result = refuse(FaultsFileBroken, QStringLiteral("Ошибка в файле неисправностей ") + kFaultsFile +
                                               QStringLiteral(": ") + error);
        return false;
    }
    m_faults = *faults;
    m_faultsError.clear();
    if (!m_faults.hasNoLink())
        m_linkLost = false; // the cable is back
    return true;
}

// ---- the folder without a connection -----------------------------------------------------------

std::optional<EmulatorState> RegisterEmulator::readState(const QString &dir, QString *error, QString *note)
{
    return EmulatorFolder::readState(dir, error, note);
}

std::optional<EmulatorFaults> RegisterEmulator::readFaults(const QString &dir, QString *error)
{
    return EmulatorFolder::readFaults(dir, error);
}

bool RegisterEmulator::writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error)
{
    return EmulatorFolder::writeFaults(dir, faults, error);
}

// ---- a command's result ------------------------------------------------------------------------

bool RegisterEmulator::printPending(QString *error)
{
    if (m_state.pendingTape.isEmpty())
        return true;
    if (m_faults.paperOut || m_faults.coverOpen) {
        *error = m_faults.coverOpen ? QStringLiteral("Открыта крышка") : QStringLiteral("Нет бумаги");
        return false;
    }
    if (!m_folder.appendTape(m_state.pendingTape.join(QString()), error))
        return false;
    EmulatorState next = m_state;
    next.pendingTape.clear();
    next.pendingNumbers.clear();
    if (!m_folder.save(next, next.journal.size(), error))
        return false;
    const QList<int> printed = m_state.pendingNumbers;
    m_state = std::move(next);
    // The documents waiting for paper are the last ones of the journal.
    const int first = printed.isEmpty() ? 0 : *std::min_element(printed.cbegin(), printed.cend());
    for (auto it = m_state.journal.rbegin(); it != m_state.journal.rend() && it->sequence >= first; ++it) {
        if (printed.contains(it->sequence))
            it->printed = true;
    }
    return true;
}

int RegisterEmulator::commit(EmulatorState next, QList<EmulatedDocument> made, const QString &tapeBlock,
                             int sequence)
{
    if (!tapeBlock.isEmpty()) {
        next.pendingTape.append(tapeBlock);
        next.pendingNumbers.append(sequence);
    }
    QString failure;
    if (!m_folder.store(next, made, &failure))
        return refuse(StateWriteFailed, failure);
    // `next` shares the journal with the state it replaces: once that is gone, the journal grows in
    // place instead of being copied.
    m_state = std::move(next);
    for (EmulatedDocument &d : made)
        m_state.journal.append(std::move(d));
    // What was saved holds the print job; printing it now marks it printed.
    QString error;
    printPending(&error);
    return succeed();
}

// ---- the driver object -------------------------------------------------------------------------

QString RegisterEmulator::version()
{
    enter("version");
    return QStringLiteral("zarvel-emulator ") + QStringLiteral(ZARVEL_VERSION);
}

QString RegisterEmulator::errorDescription()
{
    enter("errorDescription");
    return m_answer.text();
}

void RegisterEmulator::setSingleSetting(Libfptr setting, const ParamValue &value)
{
    enter("setSingleSetting");
    m_pendingSettings.insert_or_assign(int(setting), value);
}

void RegisterEmulator::applySingleSettings()
{
    enter("applySingleSettings");
    for (auto &[key, value] : m_pendingSettings)
        m_settings.insert_or_assign(key, value);
    m_pendingSettings.clear();
}

int RegisterEmulator::open()
{
    if (m_freed)
        enter("open");
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    Command command(*this, "open");
    if (m_faults.offline || m_linkLost)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    if (m_connected)
        return succeed();
    if (int r = lockFolder())
        return r;
    EmulatorFolder::Loaded loaded;
    if (int r = loadFolder(&loaded)) {
        m_folder.unlock();
        return r;
    }
    if (!passwordsMatch(loaded.state)) {
        m_folder.unlock();
        return refuse(WrongPassword, QStringLiteral("Неверный пароль"));
    }
    if (!loaded.note.isEmpty()) {
        // The end of a command cut short by a stop is not the register's: cut it off so that the
        // next document follows the last one the state covers.
        QString error;
        if (!m_folder.cutJournal(&error))
            loaded.note += QStringLiteral(" (не удалось обрезать журнал: ") + error + QLatin1Char(')');
        qWarning().noquote() << loaded.note;
    }
    m_state = std::move(loaded.state);
    m_loadNote = loaded.note;
    m_connected = true;
    return succeed();
}

int RegisterEmulator::lockFolder()
{
    QString holder;
    switch (m_folder.lock(&holder)) {
    case EmulatorFolder::LockFailure::None:
        return 0;
    case EmulatorFolder::LockFailure::Busy:
        return refuse(Busy, QStringLiteral("ККМ занята другой программой (") + holder +
                                QStringLiteral("): соединение уже открыто"));
    case EmulatorFolder::LockFailure::Unavailable:
        break;
    }
    return refuse(FolderUnavailable,
                  QStringLiteral("Нет доступа к папке ККМ «") + m_folder.dir() + QStringLiteral("»"));
}

int RegisterEmulator::loadFolder(EmulatorFolder::Loaded *loaded)
{
    EmulatorFolder::LoadFailure failure{};
    QString description;
    std::optional<EmulatorFolder::Loaded> read = m_folder.load(&failure, &description);
    if (!read)
        return refuse(failure == EmulatorFolder::LoadFailure::Corrupt ? StateCorrupt : StateWriteFailed,
                      description);
    *loaded = std::move(*read);
    return 0;
}

bool RegisterEmulator::passwordsMatch(const EmulatorState &state) const
{
    // A password setting is a whole number or its text; the register's factory passwords where none.
    auto password = [this](Libfptr setting, int factory, int *out) {
        const auto it = m_settings.find(int(setting));
        if (it == m_settings.end()) {
            *out = factory;
            return true;
        }
        if (const qint64 *i = it->second.get<qint64>()) {
            if (*i < 0 || *i > 999999999)
                return false;
            *out = int(*i);
            return true;
        }
        if (const QString *s = it->second.get<QString>()) {
            bool ok = false;
            *out = s->toInt(&ok);
            return ok && *out >= 0;
        }
        return false;
    };
    int access = 0, user = 0;
    return password(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 0, &access) &&
           password(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 30, &user) &&
           state.accessPassword.matches(access) && state.userPassword.matches(user);
}

int RegisterEmulator::close()
{
    Command command(*this, "close");
    releaseLock();
    return succeed();
}

void RegisterEmulator::free()
{
    if (m_freed)
        return;
    enter("free");
    releaseLock();
    m_freed = true;
}

// ---- parameters: kept by EmulatorParams --------------------------------------------------------

int RegisterEmulator::setParam(ParamId id, const ParamValue &value)
{
    enter("setParam");
    return m_params.set(id, value);
}

int RegisterEmulator::setNonPrintableParam(ParamId id, const ParamValue &value)
{
    enter("setNonPrintableParam");
    // The register keeps it like any other; it is only left off the paper.
    return m_params.set(id, value);
}

QString RegisterEmulator::constantRefusal(Libfptr)
{
    // The register knows every rate; nothing is asked of it, so the call is not counted.
    return QString();
}

int RegisterEmulator::getParamInt(ParamId id)
{
    enter("getParamInt");
    return m_params.resultInt(id);
}

bool RegisterEmulator::getParamBool(ParamId id)
{
    enter("getParamBool");
    return m_params.resultBool(id);
}

QString RegisterEmulator::getParamString(ParamId id)
{
    enter("getParamString");
    return m_params.resultString(id);
}

QByteArray RegisterEmulator::getParamByteArray(ParamId id)
{
    enter("getParamByteArray");
    return m_params.resultByteArray(id);
}

Amount RegisterEmulator::getParamAmount(ParamId id)
{
    enter("getParamAmount");
    return m_params.resultAmount(id);
}

QDateTime RegisterEmulator::getParamDateTime(ParamId id)
{
    enter("getParamDateTime");
    return m_params.resultDateTime(id);
}

} // namespace zarvel::fiscal
