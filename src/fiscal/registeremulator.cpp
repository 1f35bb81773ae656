#include "fiscal/registeremulator.h"

#include "core/clock.h"
#include "core/syncfolder.h"
#include "fiscal/emulatorjournal.h"
#include "fiscal/papertape.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>

namespace zarvel::fiscal {

const QString RegisterEmulator::kStateFile = QStringLiteral("state.json");
const QString RegisterEmulator::kJournalFile = QStringLiteral("journal.jsonl");
const QString RegisterEmulator::kTapeFile = QStringLiteral("tape.txt");
const QString RegisterEmulator::kFaultsFile = QStringLiteral("faults.txt");
const QString RegisterEmulator::kLockFile = QStringLiteral("register.lock");

namespace {

const QString kNoErrors = QStringLiteral("Ошибок нет");
// The largest amount the register takes: a billion roubles.
constexpr qint64 kMaxAmountUnits = Q_INT64_C(1000000000) * Amount::kScale;
constexpr int kMaxPositions = 1000;
constexpr int kMaxPayments = 100;
constexpr int kMaxLines = 10000;
constexpr qsizetype kMaxTextBytes = 128;
constexpr qsizetype kMaxTag1162Bytes = 32;
constexpr qint64 kShiftSeconds = 24 * 60 * 60;
constexpr qint64 kMaxStateBytes = Q_INT64_C(512) * 1024 * 1024;

QString paramName(ParamId id)
{
    const QString name = constantName(Libfptr(id.raw()));
    return name.isEmpty() ? QStringLiteral("тег ") + QString::number(id.raw()) : name;
}

bool isKnownParam(ParamId id)
{
    const int raw = id.raw();
    if (raw >= 1 && raw <= 9999)
        return true; // a fiscal tag
    return raw >= int(Libfptr::LIBFPTR_PARAM_DATA_TYPE) &&
           raw <= int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION);
}

constexpr QChar kGroupSeparator = QChar(0x1d);
constexpr int kMaxAcceptedCodes = 100;

// The forms of a marking code the register tells apart.
enum class CodeForm {
    Invalid,
    Gs1Signed, // GS1: AI 01 (GTIN), AI 21 (serial) and the verification part (AI 91 and 92, or 93)
    Gs1,       // GS1 with AI 01 and 21 only: the fiscal storage has no key to check it
    Short,     // a short form (a pack of tobacco: the GTIN's 14 digits and the rest, no separators)
};

bool digits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool printableAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

CodeForm codeForm(const QString &scanned)
{
    QString code = scanned;
    if (code.startsWith(kGroupSeparator))
        code.remove(0, 1);
    if (code.startsWith(QLatin1String("01")) && code.size() >= 19 && digits(QStringView(code).mid(2, 14)) &&
        code.mid(16, 2) == QLatin1String("21")) {
        const QStringList groups = code.mid(18).split(kGroupSeparator);
        const QString &serial = groups.first();
        if (serial.isEmpty() || serial.size() > 20 || !printableAscii(serial))
            return CodeForm::Invalid;
        bool key = false, check = false;
        for (qsizetype i = 1; i < groups.size(); ++i) {
            const QString &g = groups.at(i);
            if (g.isEmpty())
                continue; // a separator the scanner sent twice, or at the end
            if (!printableAscii(g) || g.size() < 3)
                return CodeForm::Invalid;
            if (g.startsWith(QLatin1String("91")))
                key = true;
            else if (g.startsWith(QLatin1String("92")))
                check = true;
            else if (g.startsWith(QLatin1String("93")))
                key = check = true;
        }
        return key && check ? CodeForm::Gs1Signed : CodeForm::Gs1;
    }
    if (!code.contains(kGroupSeparator) && code.size() >= 21 && code.size() <= 41 &&
        digits(QStringView(code).left(14)) && printableAscii(code))
        return CodeForm::Short;
    return CodeForm::Invalid;
}

bool knownUnit(int unit)
{
    static const QList<int> units = {0, 10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42, 255};
    return units.contains(unit);
}

bool weighedStatus(int status)
{
    return status == LIBFPTR_MES_DRY_FOR_SALE || status == LIBFPTR_MES_DRY_RETURN;
}

bool inRange(Libfptr c, Libfptr first, Libfptr last)
{
    return int(c) >= int(first) && int(c) <= int(last);
}

QString folderFile(const QString &dir, const QString &name)
{
    return QDir(dir).filePath(name);
}

QString newSerial()
{
    // Fourteen digits like a register's factory number, "00" for the emulator's model.
    QString serial = QStringLiteral("00");
    for (int i = 0; i < 12; ++i)
        serial += QChar(u'0' + QRandomGenerator::system()->bounded(10));
    return serial;
}

} // namespace

// One driver command: checks that the object may be used, clears the result parameters first and
// the input parameters last, as the driver does after every command.
class RegisterEmulator::Command {
public:
    Command(RegisterEmulator &e, const char *operation, bool consumesInput = true)
        : m_e(e), m_consumes(consumesInput)
    {
        m_e.startCommand(operation);
    }
    ~Command()
    {
        if (m_consumes)
            m_e.m_in.clear();
    }
    Command(const Command &) = delete;
    Command &operator=(const Command &) = delete;

private:
    RegisterEmulator &m_e;
    bool m_consumes;
};

RegisterEmulator::RegisterEmulator(QString stateDir, const Clock &clock)
    : m_dir(std::move(stateDir)), m_clock(clock)
{
    m_error = kNoErrors;
    if (m_dir.isEmpty() || !QDir().mkpath(m_dir))
        throw DriverError(QStringLiteral("Не удалось создать папку эмулятора ККМ «") + m_dir +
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
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
    m_connected = false;
}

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
    m_out.clear();
    m_outTimes.clear();
}

int RegisterEmulator::succeed()
{
    m_error = kNoErrors;
    return 0;
}

int RegisterEmulator::refuse(Code code, const QString &description)
{
    m_error = description;
    return -int(code);
}

int RegisterEmulator::refuseParam(ParamId id, const QString &why)
{
    Code code = BadParameter;
    if (id == Libfptr::LIBFPTR_PARAM_QUANTITY)
        code = BadQuantity;
    else if (id == Libfptr::LIBFPTR_PARAM_PRICE || id == Libfptr::LIBFPTR_PARAM_SUM ||
             id == Libfptr::LIBFPTR_PARAM_PAYMENT_SUM || id == Libfptr::LIBFPTR_PARAM_TAX_SUM)
        code = BadSum;
    return refuse(code, QStringLiteral("Неверное значение параметра ") + paramName(id) + QStringLiteral(": ") + why);
}

int RegisterEmulator::refuseMissing(ParamId id)
{
    return refuse(MissingParameter,
                  QStringLiteral("Неверное значение параметра ") + paramName(id) + QStringLiteral(": не задан"));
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

bool RegisterEmulator::reloadFaults(int *result)
{
    QString error;
    const std::optional<EmulatorFaults> faults = readFaults(m_dir, &error);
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

// ---- parameters --------------------------------------------------------------------------------

const ParamValue *RegisterEmulator::input(ParamId id) const
{
    const auto it = m_in.find(id.raw());
    return it == m_in.end() ? nullptr : &it->second;
}

int RegisterEmulator::textParam(ParamId id, bool required, std::optional<QString> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    const QString *s = v->get<QString>();
    if (!s)
        return refuseParam(id, QStringLiteral("ожидался текст"));
    *out = *s;
    return 0;
}

int RegisterEmulator::amountParam(ParamId id, bool required, std::optional<Amount> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    Amount a;
    if (const Amount *p = v->get<Amount>()) {
        a = *p;
    } else if (const qint64 *i = v->get<qint64>()) {
        if (*i > kMaxAmountUnits / Amount::kScale || *i < -kMaxAmountUnits / Amount::kScale)
            return refuseParam(id, QStringLiteral("слишком большое число"));
        a = Amount::fromWhole(*i);
    } else {
        return refuseParam(id, QStringLiteral("ожидалось число"));
    }
    if (a.units() > kMaxAmountUnits || a.units() < -kMaxAmountUnits)
        return refuseParam(id, QStringLiteral("слишком большое число"));
    *out = a;
    return 0;
}

int RegisterEmulator::intParam(ParamId id, int min, int max, std::optional<int> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return 0;
    const qint64 *i = v->get<qint64>();
    if (!i)
        return refuseParam(id, QStringLiteral("ожидалось целое число"));
    if (*i < min || *i > max)
        return refuseParam(id, QStringLiteral("число вне пределов ") + QString::number(min) +
                                   QStringLiteral("..") + QString::number(max));
    *out = int(*i);
    return 0;
}

int RegisterEmulator::constantParam(ParamId id, Libfptr first, Libfptr last, bool required,
                                    std::optional<Libfptr> *out)
{
    out->reset();
    const ParamValue *v = input(id);
    if (!v)
        return required ? refuseMissing(id) : 0;
    const Libfptr *c = v->get<Libfptr>();
    if (!c || !inRange(*c, first, last))
        return refuseParam(id, QStringLiteral("недопустимое значение"));
    *out = *c;
    return 0;
}

// ---- state -------------------------------------------------------------------------------------

std::optional<EmulatorState> RegisterEmulator::readState(const QString &dir, QString *error, QString *note)
{
    if (note)
        note->clear();
    QFile file(folderFile(dir, kStateFile));
    if (!file.exists()) {
        if (error)
            *error = QStringLiteral("нет файла состояния");
        return std::nullopt;
    }
    if (file.size() > kMaxStateBytes) {
        if (error)
            *error = QStringLiteral("файл состояния слишком велик");
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    qsizetype documents = -1;
    std::optional<EmulatorState> state = EmulatorState::fromJson(file.readAll(), error, &documents);
    if (state && documents >= 0 &&
        !EmulatorJournalFile::read(folderFile(dir, kJournalFile), documents, *state, note, error))
        return std::nullopt;
    return state;
}

std::optional<EmulatorFaults> RegisterEmulator::readFaults(const QString &dir, QString *error)
{
    QFile file(folderFile(dir, kFaultsFile));
    if (!file.exists())
        return EmulatorFaults();
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return EmulatorFaults::parse(file.read(64 * 1024 + 1), error);
}

bool RegisterEmulator::writeFaults(const QString &dir, const EmulatorFaults &faults, QString *error)
{
    QDir().mkpath(dir);
    QSaveFile file(folderFile(dir, kFaultsFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(faults.toText()) < 0 || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    syncFolderOf(file.fileName());
    return true;
}

bool RegisterEmulator::save(const EmulatorState &state, qsizetype journalDocuments, QString *error) const
{
    QSaveFile file(folderFile(m_dir, kStateFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(state.toStateJson(journalDocuments)) < 0 ||
        !file.commit()) {
        *error = file.errorString();
        return false;
    }
    // The rename that replaced the state is made durable with it.
    syncFolderOf(file.fileName());
    return true;
}

bool RegisterEmulator::printPending(QString *error)
{
    if (m_state.pendingTape.isEmpty())
        return true;
    if (m_faults.paperOut || m_faults.coverOpen) {
        *error = m_faults.coverOpen ? QStringLiteral("Открыта крышка") : QStringLiteral("Нет бумаги");
        return false;
    }
    QFile tape(folderFile(m_dir, kTapeFile));
    if (!tape.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("лента ") + kTapeFile + QStringLiteral(" недоступна");
        return false;
    }
    const QByteArray bytes = m_state.pendingTape.join(QString()).toUtf8();
    if (tape.write(bytes) != bytes.size() || !tape.flush()) {
        *error = QStringLiteral("лента ") + kTapeFile + QStringLiteral(" недоступна");
        return false;
    }
    EmulatorState next = m_state;
    next.pendingTape.clear();
    next.pendingNumbers.clear();
    if (!save(next, next.journal.size(), error))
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
    const QString journalPath = folderFile(m_dir, kJournalFile);
    QString error;
    qint64 journalBytes = m_journalBytes;
    if (!made.isEmpty()) {
        journalBytes = EmulatorJournalFile::append(journalPath, m_journalBytes, made, &error);
        if (journalBytes < 0)
            return refuse(StateWriteFailed, QStringLiteral("Не удалось записать журнал ККМ: ") + error);
    }
    if (!save(next, next.journal.size() + made.size(), &error)) {
        // The line past the saved state would be cut off anyway; cut it now if possible.
        if (!made.isEmpty())
            EmulatorJournalFile::cut(journalPath, m_journalBytes, nullptr);
        return refuse(StateWriteFailed, QStringLiteral("Не удалось записать состояние ККМ: ") + error);
    }
    m_journalBytes = journalBytes;
    // `next` shares the journal with the state it replaces: once that is gone, the journal grows in
    // place instead of being copied.
    m_state = std::move(next);
    for (EmulatedDocument &d : made)
        m_state.journal.append(std::move(d));
    // What was saved holds the print job; printing it now marks it printed.
    printPending(&error);
    return succeed();
}

QString RegisterEmulator::fiscalSign(const EmulatedDocument &doc) const
{
    const QByteArray seed = m_state.serial.toUtf8() + '|' + QByteArray::number(doc.number) + '|' +
                            doc.time.toString(Qt::ISODateWithMs).toUtf8() + '|' +
                            QByteArray::number(doc.total.units());
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    quint64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | quint8(hash.at(i));
    return QString::number(value % Q_UINT64_C(10000000000)).rightJustified(10, QLatin1Char('0'));
}

// ---- driver object -----------------------------------------------------------------------------

QString RegisterEmulator::version()
{
    enter("version");
    return QStringLiteral("zarvel-emulator ") + QStringLiteral(ZARVEL_VERSION);
}

QString RegisterEmulator::errorDescription()
{
    enter("errorDescription");
    return m_error;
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

    auto lock = std::make_unique<QLockFile>(folderFile(m_dir, kLockFile));
    // A lock left by a program that crashed is taken over: its process is gone.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        lock->getLockInfo(&pid, &host, &app);
        if (lock->error() == QLockFile::LockFailedError)
            return refuse(
                Busy, QStringLiteral("ККМ занята другой программой (") +
                          (app.isEmpty() ? QStringLiteral("процесс ") : app + QStringLiteral(", процесс ")) +
                          QString::number(pid) + QStringLiteral("): соединение уже открыто"));
        return refuse(FolderUnavailable, QStringLiteral("Нет доступа к папке ККМ «") + m_dir + QStringLiteral("»"));
    }

    EmulatorState state;
    qint64 journalBytes = 0;
    QString loadNote;
    const QString journalPath = folderFile(m_dir, kJournalFile);
    if (QFile::exists(folderFile(m_dir, kStateFile))) {
        QString error;
        std::optional<EmulatorState> read;
        QFile file(folderFile(m_dir, kStateFile));
        qsizetype documents = -1;
        if (file.size() > kMaxStateBytes)
            error = QStringLiteral("файл состояния слишком велик");
        else if (!file.open(QIODevice::ReadOnly))
            error = file.errorString();
        else
            read = EmulatorState::fromJson(file.readAll(), &error, &documents);
        std::optional<qint64> bytes;
        if (read && documents >= 0)
            bytes = EmulatorJournalFile::read(journalPath, documents, *read, &loadNote, &error);
        if (!read || (documents >= 0 && !bytes)) {
            lock->unlock();
            return refuse(StateCorrupt, QStringLiteral("Файл состояния ККМ ") + kStateFile +
                                            QStringLiteral(" поврежден: ") + error);
        }
        state = std::move(*read);
        if (documents < 0) {
            // A folder of an older version: the journal moves to a file of its own, then the
            // state without it replaces the old one (a stop in between only repeats this).
            const bool moved = EmulatorJournalFile::write(journalPath, state.journal, &error) &&
                               save(state, state.journal.size(), &error);
            journalBytes = QFileInfo(journalPath).size();
            if (!moved) {
                lock->unlock();
                return refuse(StateWriteFailed, QStringLiteral("Не удалось записать состояние ККМ: ") + error);
            }
        } else {
            journalBytes = *bytes;
        }
    } else if (QFile::exists(journalPath)) {
        // A journal without its state: nothing is written over it.
        lock->unlock();
        return refuse(StateCorrupt, QStringLiteral("Файл состояния ККМ ") + kStateFile +
                                        QStringLiteral(" поврежден: его нет, а журнал ") + kJournalFile +
                                        QStringLiteral(" есть"));
    } else {
        state = EmulatorState::fresh(newSerial());
        QString error;
        if (!save(state, 0, &error)) {
            lock->unlock();
            return refuse(StateWriteFailed, QStringLiteral("Не удалось записать состояние ККМ: ") + error);
        }
    }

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
    if (!password(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 0, &access) ||
        !password(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 30, &user) ||
        !state.accessPassword.matches(access) || !state.userPassword.matches(user)) {
        lock->unlock();
        return refuse(WrongPassword, QStringLiteral("Неверный пароль"));
    }

    if (!loadNote.isEmpty()) {
        // The end of a command cut short by a stop is not the register's: cut it off so that the
        // next document follows the last one the state covers.
        QString error;
        if (!EmulatorJournalFile::cut(journalPath, journalBytes, &error))
            loadNote += QStringLiteral(" (не удалось обрезать журнал: ") + error + QLatin1Char(')');
        qWarning().noquote() << loadNote;
    }

    m_lock = std::move(lock);
    m_state = std::move(state);
    m_journalBytes = journalBytes;
    m_loadNote = loadNote;
    m_connected = true;
    return succeed();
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

int RegisterEmulator::setParam(ParamId id, const ParamValue &value)
{
    enter("setParam");
    if (!isKnownParam(id))
        return refuse(BadParameter, QStringLiteral("Неизвестный параметр ") + paramName(id));
    m_in.insert_or_assign(id.raw(), value);
    return succeed();
}

int RegisterEmulator::getParamInt(ParamId id)
{
    enter("getParamInt");
    const auto it = m_out.find(id.raw());
    if (it == m_out.end())
        return 0;
    if (const qint64 *i = it->second.get<qint64>())
        return int(*i);
    if (const Libfptr *c = it->second.get<Libfptr>())
        return int(*c);
    if (const bool *b = it->second.get<bool>())
        return *b ? 1 : 0;
    return 0;
}

bool RegisterEmulator::getParamBool(ParamId id)
{
    enter("getParamBool");
    const auto it = m_out.find(id.raw());
    if (it == m_out.end())
        return false;
    if (const bool *b = it->second.get<bool>())
        return *b;
    if (const qint64 *i = it->second.get<qint64>())
        return *i != 0;
    return false;
}

QString RegisterEmulator::getParamString(ParamId id)
{
    enter("getParamString");
    const auto it = m_out.find(id.raw());
    if (it == m_out.end())
        return {};
    if (const QString *s = it->second.get<QString>())
        return *s;
    if (const qint64 *i = it->second.get<qint64>())
        return QString::number(*i);
    return {};
}

QByteArray RegisterEmulator::getParamByteArray(ParamId id)
{
    enter("getParamByteArray");
    const auto it = m_out.find(id.raw());
    if (it == m_out.end())
        return {};
    if (const QByteArray *b = it->second.get<QByteArray>())
        return *b;
    return {};
}

Amount RegisterEmulator::getParamAmount(ParamId id)
{
    enter("getParamAmount");
    const auto it = m_out.find(id.raw());
    if (it == m_out.end())
        return {};
    if (const Amount *a = it->second.get<Amount>())
        return *a;
    if (const qint64 *i = it->second.get<qint64>())
        return Amount::fromWhole(*i);
    return {};
}

QDateTime RegisterEmulator::getParamDateTime(ParamId id)
{
    enter("getParamDateTime");
    const auto it = m_outTimes.find(id.raw());
    return it == m_outTimes.end() ? QDateTime() : it->second;
}

// ---- register commands -------------------------------------------------------------------------

int RegisterEmulator::queryData()
{
    Command command(*this, "queryData");
    // The status tells the paper and the cover as they are now.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS,
                              Libfptr::LIBFPTR_DT_STATUS, true, &type))
        return r;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER),
                           ParamValue(m_state.lastDocumentNumber));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT),
                           ParamValue(m_state.documentsInShift()));
    ShiftState shift = LIBFPTR_SS_CLOSED;
    if (m_state.shiftOpen)
        shift = m_state.shiftOpened.secsTo(m_clock.now()) > kShiftSeconds ? LIBFPTR_SS_EXPIRED : LIBFPTR_SS_OPENED;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_SHIFT_STATE), ParamValue(qint64(shift)));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_SHIFT_NUMBER), ParamValue(qint64(m_state.shiftNumber)));
    const bool receiptOpen = m_state.openDocument && m_state.openDocument->kind == DocumentKind::Receipt;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE),
                           ParamValue(receiptOpen ? m_state.openDocument->receiptType : Libfptr::LIBFPTR_RT_CLOSED));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT), ParamValue(!m_faults.paperOut));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_COVER_OPENED), ParamValue(m_faults.coverOpen));
    return succeed();
}

int RegisterEmulator::operatorLogin()
{
    Command command(*this, "operatorLogin");
    if (int r = needConnection())
        return r;
    return succeed();
}

int RegisterEmulator::setPasswords(int accessPassword, int userPassword)
{
    Command command(*this, "setPasswords");
    if (int r = needConnection())
        return r;
    if (accessPassword < 0 || userPassword < 0)
        return refuse(BadParameter, QStringLiteral("Пароль должен быть неотрицательным числом"));
    EmulatorState next = m_state;
    next.accessPassword = PasswordHash::make(accessPassword);
    next.userPassword = PasswordHash::make(userPassword);
    return commit(std::move(next));
}

int RegisterEmulator::setFfdVersion(int version)
{
    Command command(*this, "setFfdVersion");
    if (int r = needConnection())
        return r;
    if (version != LIBFPTR_FFD_1_0_5 && version != LIBFPTR_FFD_1_2)
        return refuse(BadParameter, QStringLiteral("ККМ работает по ФФД 1.05 (105) или 1.2 (120)"));
    if (m_state.openDocument)
        return refuse(m_state.openDocument->kind == DocumentKind::Receipt ? ReceiptOpen : DocumentOpen,
                      QStringLiteral("Документ открыт – операция невозможна"));
    EmulatorState next = m_state;
    next.ffdVersion = version;
    return commit(std::move(next));
}

int RegisterEmulator::ofdSync()
{
    Command command(*this, "ofdSync");
    if (int r = needConnection())
        return r;
    if (m_state.unsentCount == 0)
        return succeed();
    EmulatorState next = m_state;
    next.unsentCount = 0;
    next.firstUnsentNumber = 0;
    return commit(std::move(next));
}

int RegisterEmulator::openReceipt()
{
    Command command(*this, "openReceipt");
    if (int r = needConnection())
        return r;
    if (m_state.openDocument) {
        return m_state.openDocument->kind == DocumentKind::Receipt
                   ? refuse(ReceiptOpen, QStringLiteral("Чек открыт – операция невозможна"))
                   : refuse(DocumentOpen, QStringLiteral("Документ открыт – операция невозможна"));
    }
    if (int r = needPrinter())
        return r;
    std::optional<Libfptr> type, taxSystem;
    std::optional<QString> email;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL,
                              Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION, true, &type))
        return r;
    if (inRange(*type, Libfptr::LIBFPTR_RT_SELL_CORRECTION, Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION))
        return refuse(CorrectionReceipt, QStringLiteral("Чек коррекции этой командой не открывается"));
    if (int r = constantParam(1055, Libfptr::LIBFPTR_TT_OSN, Libfptr::LIBFPTR_TT_PATENT, false, &taxSystem))
        return r;
    if (int r = textParam(1008, false, &email))
        return r;
    if (email && email->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Слишком длинное значение тега 1008"));
    bool electronically = false;
    if (const ParamValue *v = input(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY)) {
        const bool *b = v->get<bool>();
        if (!b)
            return refuseParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY,
                               QStringLiteral("ожидалось да или нет"));
        electronically = *b;
    }

    const QDateTime now = m_clock.now();
    EmulatorState next = m_state;
    QString tapeBlock;
    if (shiftExpired())
        return refuseExpired();
    int openingSequence = 0;
    QList<EmulatedDocument> made;
    if (!next.shiftOpen) {
        // The register opens the shift by itself at the first receipt: the shift opening report
        // is a fiscal document of its own.
        next.shiftOpen = true;
        next.shiftNumber += 1;
        next.shiftOpened = now;
        EmulatedDocument opening;
        opening.kind = DocumentKind::ShiftOpening;
        opening.closed = true;
        opening.time = now;
        opening.shift = next.shiftNumber;
        opening.sequence = ++next.lastSequence;
        signFiscal(next, opening);
        openingSequence = opening.sequence;
        tapeBlock = tape::shiftOpening(next, opening);
        made.append(opening);
    }
    EmulatedDocument doc;
    doc.kind = DocumentKind::Receipt;
    doc.receiptType = *type;
    doc.time = now;
    doc.shift = next.shiftNumber;
    doc.tag1055 = taxSystem;
    doc.tag1008 = email;
    doc.electronically = electronically;
    next.openDocument = doc;
    return commit(std::move(next), std::move(made), tapeBlock, openingSequence);
}

int RegisterEmulator::registration()
{
    Command command(*this, "registration");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    if (shiftExpired())
        return refuseExpired();
    std::optional<QString> name;
    std::optional<Amount> quantity, price;
    std::optional<Libfptr> tax;
    std::optional<int> object, method, department;
    if (int r = textParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, true, &name))
        return r;
    if (name->trimmed().isEmpty())
        return refuseParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("пустое наименование"));
    if (name->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Наименование длиннее 128 байт"));
    if (int r = amountParam(Libfptr::LIBFPTR_PARAM_QUANTITY, true, &quantity))
        return r;
    if (quantity->units() <= 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_QUANTITY,
                           QStringLiteral("количество должно быть больше нуля"));
    if (int r = amountParam(Libfptr::LIBFPTR_PARAM_PRICE, true, &price))
        return r;
    if (price->units() < 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_PRICE, QStringLiteral("отрицательная цена"));
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_VAT10,
                              Libfptr::LIBFPTR_TAX_VAT18, false, &tax))
        return r;
    if (int r = intParam(1212, 0, 999, &object))
        return r;
    if (int r = intParam(1214, 0, 999, &method))
        return r;
    if (int r = intParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, 0, 999999, &department))
        return r;
    std::optional<QByteArray> tag1162;
    if (const ParamValue *v = input(1162)) {
        const QByteArray *b = v->get<QByteArray>();
        if (!b)
            return refuseParam(1162, QStringLiteral("ожидался массив байтов"));
        if (b->size() > kMaxTag1162Bytes)
            return refuse(TooLong, QStringLiteral("Тег 1162 длиннее 32 байт"));
        tag1162 = *b;
    }
    std::optional<QString> markingCode;
    if (const ParamValue *v = input(Libfptr::LIBFPTR_PARAM_MARKING_CODE)) {
        if (const QString *t = v->get<QString>())
            markingCode = *t;
        else if (const QByteArray *b = v->get<QByteArray>())
            markingCode = QString::fromLatin1(*b);
        else
            return refuseParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QStringLiteral("ожидался текст"));
    }
    std::optional<int> markingStatus, markingResult, unit;
    qsizetype acceptedIndex = -1;
    if (m_state.ffdVersion >= LIBFPTR_FFD_1_2) {
        // Under FFD 1.2 a marked good is sold with its checked code, never with tag 1162.
        if (tag1162 && markingCode)
            return refuse(MarkingCodeAnd1162, QStringLiteral("Запрещена одновременная передача КМ и реквизита 1162"));
        if (tag1162)
            return refuse(Tag1162AtFfd12, QStringLiteral("Ошибка программирования реквизита (тег 1162 при ФФД 1.2)"));
        if (markingCode) {
            std::optional<int> mode;
            if (int r = intParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, 0, 255, &markingStatus))
                return r;
            if (int r = intParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0, 0, &mode))
                return r;
            if (int r = intParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, 0, 255, &markingResult))
                return r;
            if (int r = intParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, 0, 255, &unit))
                return r;
            if (!markingStatus)
                return refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS);
            if (!markingResult)
                return refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT);
            if (!unit)
                return refuseMissing(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT);
            if (!knownUnit(*unit))
                return refuse(BadMeasurementUnit, QStringLiteral("Некорректное значение единиц измерения"));
            for (qsizetype i = 0; i < m_accepted.size() && acceptedIndex < 0; ++i) {
                if (m_accepted.at(i).code == *markingCode && m_accepted.at(i).status == *markingStatus)
                    acceptedIndex = i;
            }
            if (acceptedIndex < 0)
                return refuse(MarkingCodeNotChecked, QStringLiteral("Данный КМ отсутствует в таблице"));
        }
    } else {
        markingCode.reset(); // FFD 1.05 sells marked goods by tag 1162 alone
    }
    const std::optional<Amount> sum = Amount::positionSum(*quantity, *price);
    if (!sum || sum->units() > kMaxAmountUnits)
        return refuseParam(Libfptr::LIBFPTR_PARAM_PRICE, QStringLiteral("сумма позиции слишком велика"));
    if (m_state.openDocument->positions.size() >= kMaxPositions)
        return refuse(TooLong, QStringLiteral("Слишком много позиций в чеке"));

    EmulatorState next = m_state;
    EmulatedDocument &doc = *next.openDocument;
    EmulatedPosition p;
    p.name = *name;
    p.quantity = *quantity;
    p.price = *price;
    p.sum = *sum;
    p.taxType = tax;
    p.paymentObject = object;
    p.paymentMethod = method;
    p.department = department;
    p.tag1162 = tag1162;
    p.markingCode = markingCode;
    p.markingStatus = markingStatus;
    p.markingResult = markingResult;
    p.measurementUnit = unit;
    doc.positions.append(p);
    Amount total;
    for (const EmulatedPosition &q : doc.positions)
        total += q.sum;
    doc.total = total;
    const int r = commit(std::move(next));
    if (r == 0 && acceptedIndex >= 0)
        m_accepted.removeAt(acceptedIndex); // a checked code sells once
    return r;
}

int RegisterEmulator::receiptTotal()
{
    Command command(*this, "receiptTotal");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    std::optional<Amount> sum;
    if (int r = amountParam(Libfptr::LIBFPTR_PARAM_SUM, true, &sum))
        return r;
    if (sum->units() < 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_SUM, QStringLiteral("отрицательная сумма"));
    Amount positions;
    for (const EmulatedPosition &p : m_state.openDocument->positions)
        positions += p.sum;
    if (*sum > positions)
        return refuse(TotalTooHigh, QStringLiteral("Итог чека больше суммы позиций (") +
                                        positions.toMoneyString() + QLatin1Char(')'));
    // A lower total only rounds off the kopecks: by less than one rouble.
    if ((positions - *sum).units() >= Amount::kScale)
        return refuse(TotalTooLow, QStringLiteral("Итог чека меньше суммы позиций (") + positions.toMoneyString() +
                                       QStringLiteral(") на рубль и больше"));
    EmulatorState next = m_state;
    next.openDocument->total = *sum;
    return commit(std::move(next));
}

int RegisterEmulator::payment()
{
    Command command(*this, "payment");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    if (shiftExpired())
        return refuseExpired();
    std::optional<Libfptr> type;
    std::optional<Amount> sum;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, Libfptr::LIBFPTR_PT_CASH,
                              Libfptr::LIBFPTR_PT_10, true, &type))
        return r;
    if (int r = amountParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, true, &sum))
        return r;
    if (sum->units() < 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, QStringLiteral("отрицательная сумма"));
    if (m_state.openDocument->payments.size() >= kMaxPayments)
        return refuse(TooLong, QStringLiteral("Слишком много оплат в чеке"));
    EmulatorState next = m_state;
    next.openDocument->payments.append({*type, *sum});
    return commit(std::move(next));
}

int RegisterEmulator::receiptTax()
{
    Command command(*this, "receiptTax");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    std::optional<Libfptr> type;
    std::optional<Amount> sum;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_VAT10,
                              Libfptr::LIBFPTR_TAX_VAT18, true, &type))
        return r;
    if (int r = amountParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, true, &sum))
        return r;
    if (sum->units() < 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, QStringLiteral("отрицательная сумма"));
    if (sum->units() % (Amount::kScale / 100) != 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, QStringLiteral("сумма точнее копейки"));
    if (*type == Libfptr::LIBFPTR_TAX_NO && sum->units() != 0)
        return refuseParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, QStringLiteral("сумма НДС при ставке «без НДС»"));
    EmulatorState next = m_state;
    next.openDocument->receiptTax = EmulatedTax{*type, *sum};
    return commit(std::move(next));
}

int RegisterEmulator::closeReceipt()
{
    Command command(*this, "closeReceipt");
    // The paper may have run out while the receipt was composed.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Receipt)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    if (shiftExpired())
        return refuseExpired();
    const EmulatedDocument &open = *m_state.openDocument;
    if (open.positions.isEmpty())
        return refuse(NoPositions, QStringLiteral("В чеке нет позиций"));
    if (m_faults.failClose)
        return refuse(CloseFailed, QStringLiteral("Ошибка закрытия чека: фискальный накопитель не ответил"));
    const Amount paid = open.paid();
    if (paid < open.total)
        return refuse(NotFullyPaid, QStringLiteral("Чек оплачен не полностью"));
    Amount nonCash;
    for (const EmulatedPayment &p : open.payments) {
        if (p.type != Libfptr::LIBFPTR_PT_CASH)
            nonCash += p.sum;
    }
    if (nonCash > open.total)
        return refuse(NonCashOverTotal, QStringLiteral("Сумма безналичных оплат превышает итог чека"));

    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.change = paid - doc.total;
    doc.closed = true;
    signFiscal(next, doc);
    const QString printed = tape::receipt(next, doc);
    const int r = commit(std::move(next), {doc}, printed, doc.sequence);
    if (r == 0)
        m_accepted.clear();
    return r;
}

EmulatedDocument RegisterEmulator::takeOpenDocument(EmulatorState &next) const
{
    EmulatedDocument doc = *next.openDocument;
    next.openDocument.reset();
    doc.time = m_clock.now();
    doc.sequence = ++next.lastSequence;
    return doc;
}

void RegisterEmulator::signFiscal(EmulatorState &next, EmulatedDocument &doc) const
{
    doc.number = ++next.lastDocumentNumber;
    doc.fiscalSign = fiscalSign(doc);
    if (next.unsentCount++ == 0)
        next.firstUnsentNumber = doc.number;
}

int RegisterEmulator::cancelReceipt()
{
    Command command(*this, "cancelReceipt");
    if (int r = needConnection())
        return r;
    // An open non-fiscal document is cancelled the same way: whatever is open stops being in the way.
    if (!m_state.openDocument)
        return refuse(ReceiptClosed, QStringLiteral("Чек закрыт – операция невозможна"));
    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.cancelled = true;
    doc.closed = false;
    const QString printed =
        doc.kind == DocumentKind::Receipt ? tape::cancelledReceipt(next, doc) : tape::nonfiscal(next, doc);
    const int r = commit(std::move(next), {doc}, printed, doc.sequence);
    if (r == 0)
        m_accepted.clear();
    return r;
}

int RegisterEmulator::checkDocumentClosed()
{
    Command command(*this, "checkDocumentClosed");
    // The closing checks notice a register switched off in the middle of a session, and a link
    // that came back.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_faults.offline)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    const bool closed = !m_state.openDocument.has_value();
    const bool printed = m_state.journal.isEmpty() || m_state.journal.constLast().printed;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED), ParamValue(closed));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED), ParamValue(closed && printed));
    return succeed();
}

int RegisterEmulator::continuePrint()
{
    Command command(*this, "continuePrint");
    // The cashier may have loaded paper (or plugged the cable back) since the connection was opened.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_faults.offline)
        return refuse(NoConnection, QStringLiteral("Нет связи"));
    if (m_state.pendingTape.isEmpty())
        return succeed();
    if (m_faults.coverOpen)
        return refuse(CoverOpen, QStringLiteral("Открыта крышка"));
    if (m_faults.paperOut)
        return refuse(NoPaper, QStringLiteral("Нет бумаги"));
    QString error;
    if (!printPending(&error))
        return refuse(PrinterFault, QStringLiteral("Не удалось напечатать: ") + error);
    return succeed();
}

int RegisterEmulator::fnQueryData()
{
    Command command(*this, "fnQueryData");
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT,
                              Libfptr::LIBFPTR_FNDT_OFD_EXCHANGE_STATUS, true, &type))
        return r;
    if (*type == Libfptr::LIBFPTR_FNDT_FFD_VERSIONS) {
        m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_FFD_VERSION), ParamValue(m_state.ffdVersion));
        return succeed();
    }
    const EmulatedDocument *doc = nullptr;
    switch (*type) {
    case Libfptr::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER: {
        const ParamValue *v = input(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
        if (!v)
            return refuseMissing(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER);
        std::optional<int> number;
        if (int r = intParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, 1, 1000000000, &number))
            return r;
        doc = m_state.fiscalDocument(*number);
        if (!doc)
            return refuseParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER,
                               QStringLiteral("нет фискального документа с номером ") + QString::number(*number) +
                                   QStringLiteral(" (последний ") + QString::number(m_state.lastDocumentNumber) +
                                   QLatin1Char(')'));
        break;
    }
    case Libfptr::LIBFPTR_FNDT_LAST_RECEIPT:
        doc = m_state.lastFiscalReceipt();
        break;
    default:
        doc = m_state.lastFiscalDocument();
        break;
    }
    answerDocument(doc);
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT), ParamValue(m_state.unsentCount));
    return succeed();
}

void RegisterEmulator::answerDocument(const EmulatedDocument *doc)
{
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN), ParamValue(doc ? doc->fiscalSign : QString()));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), ParamValue(doc ? doc->number : 0));
    if (!doc)
        return;
    // The fiscal data keep the time to the second.
    QDateTime time = doc->time;
    time.setTime(QTime(time.time().hour(), time.time().minute(), time.time().second()));
    m_outTimes.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_DATE_TIME), time);
    Libfptr kind = Libfptr::LIBFPTR_FN_DOC_RECEIPT;
    if (doc->kind == DocumentKind::ShiftOpening)
        kind = Libfptr::LIBFPTR_FN_DOC_OPEN_SHIFT;
    else if (doc->kind == DocumentKind::Report)
        kind = Libfptr::LIBFPTR_FN_DOC_CLOSE_SHIFT; // the only report that is a fiscal document
    else if (inRange(doc->receiptType, Libfptr::LIBFPTR_RT_SELL_CORRECTION, Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION))
        kind = Libfptr::LIBFPTR_FN_DOC_CORRECTION;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), ParamValue(kind));
    if (doc->kind == DocumentKind::Receipt) {
        m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), ParamValue(doc->receiptType));
        m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM), ParamValue(doc->total));
    }
}

int RegisterEmulator::parseMarkingCode()
{
    // Only the marking parameters are used up: the position being composed keeps the others.
    Command command(*this, "parseMarkingCode", false);
    const auto consume = qScopeGuard([this] {
        m_in.erase(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE));
        m_in.erase(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE));
    });
    if (int r = needConnection())
        return r;
    const ParamValue *v = input(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
    if (!v)
        return refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
    QByteArray code;
    if (const QByteArray *b = v->get<QByteArray>())
        code = *b;
    else if (const QString *s = v->get<QString>())
        code = s->toUtf8();
    else
        return refuseParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QStringLiteral("ожидался массив байтов"));

    // A GS1 code: an optional leading group separator, "01" and the 14-digit GTIN, "21" and the
    // serial up to the next group separator. Tag 1162 is the type code 0x444D, the GTIN as six
    // bytes (big-endian), then the serial.
    const char gs = '\x1d';
    if (code.startsWith(gs))
        code.remove(0, 1);
    auto bad = [this] { return refuse(BadMarkingCode, QStringLiteral("Неверный формат кода маркировки")); };
    if (code.size() < 18 || !code.startsWith("01") || code.mid(16, 2) != "21")
        return bad();
    quint64 gtin = 0;
    for (int i = 2; i < 16; ++i) {
        const char c = code.at(i);
        if (c < '0' || c > '9')
            return bad();
        gtin = gtin * 10 + quint64(c - '0');
    }
    QByteArray serial = code.mid(18);
    const qsizetype end = serial.indexOf(gs);
    if (end >= 0)
        serial.truncate(end);
    if (serial.isEmpty())
        return bad();
    QByteArray tag("\x44\x4d", 2);
    for (int shift = 40; shift >= 0; shift -= 8)
        tag.append(char((gtin >> shift) & 0xff));
    tag.append(serial);
    if (tag.size() > kMaxTag1162Bytes)
        return refuse(TooLong, QStringLiteral("Тег 1162 длиннее 32 байт"));
    m_out.insert_or_assign(1162, ParamValue(tag));
    return succeed();
}

int RegisterEmulator::report()
{
    Command command(*this, "report");
    if (int r = needConnection())
        return r;
    std::optional<Libfptr> type;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr::LIBFPTR_RT_X,
                              Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS, true, &type))
        return r;
    if (m_state.openDocument) {
        return m_state.openDocument->kind == DocumentKind::Receipt
                   ? refuse(ReceiptOpen, QStringLiteral("Чек открыт – операция невозможна"))
                   : refuse(DocumentOpen, QStringLiteral("Документ открыт – операция невозможна"));
    }
    if (int r = needPrinter())
        return r;
    EmulatorState next = m_state;
    EmulatedDocument doc;
    doc.kind = DocumentKind::Report;
    doc.reportType = *type;
    doc.closed = true;
    doc.time = m_clock.now();
    doc.shift = next.shiftOpen ? next.shiftNumber : 0;
    if (*type == Libfptr::LIBFPTR_RT_CLOSE_SHIFT) {
        if (!next.shiftOpen)
            return refuse(ShiftClosed, QStringLiteral("Смена закрыта - операция невозможна"));
        doc.sequence = ++next.lastSequence;
        signFiscal(next, doc);
        const QString printed = tape::report(next, doc);
        next.shiftOpen = false;
        // Closing the shift sends what the fiscal data operator has not yet received.
        next.unsentCount = 0;
        next.firstUnsentNumber = 0;
        return commit(std::move(next), {doc}, printed, doc.sequence);
    }
    if (*type == Libfptr::LIBFPTR_RT_LAST_DOCUMENT && !next.lastFiscalDocument())
        return refuse(NoDocument, QStringLiteral("Нет документа для повтора"));
    // Other reports are not fiscal documents: they take no fiscal document number.
    doc.sequence = ++next.lastSequence;
    const QString printed = tape::report(next, doc);
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

int RegisterEmulator::beginNonfiscalDocument()
{
    Command command(*this, "beginNonfiscalDocument");
    if (int r = needConnection())
        return r;
    if (m_state.openDocument) {
        return m_state.openDocument->kind == DocumentKind::Receipt
                   ? refuse(ReceiptOpen, QStringLiteral("Чек открыт – операция невозможна"))
                   : refuse(DocumentOpen, QStringLiteral("Документ открыт – операция невозможна"));
    }
    if (int r = needPrinter())
        return r;
    EmulatorState next = m_state;
    EmulatedDocument doc;
    doc.kind = DocumentKind::Nonfiscal;
    doc.time = m_clock.now();
    doc.shift = next.shiftOpen ? next.shiftNumber : 0;
    next.openDocument = doc;
    return commit(std::move(next));
}

int RegisterEmulator::printText()
{
    Command command(*this, "printText");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Nonfiscal)
        return refuse(DocumentNotOpen, QStringLiteral("Документ не открыт – операция невозможна"));
    std::optional<QString> text;
    if (int r = textParam(Libfptr::LIBFPTR_PARAM_TEXT, false, &text))
        return r;
    if (text && text->toUtf8().size() > kMaxTextBytes)
        return refuse(TooLong, QStringLiteral("Строка длиннее 128 байт"));
    if (m_state.openDocument->lines.size() >= kMaxLines)
        return refuse(TooLong, QStringLiteral("Слишком много строк в документе"));
    EmulatorState next = m_state;
    next.openDocument->lines.append(text.value_or(QString()));
    return commit(std::move(next));
}

int RegisterEmulator::endNonfiscalDocument()
{
    Command command(*this, "endNonfiscalDocument");
    if (int r = needConnection())
        return r;
    if (!m_state.openDocument || m_state.openDocument->kind != DocumentKind::Nonfiscal)
        return refuse(DocumentNotOpen, QStringLiteral("Документ не открыт – операция невозможна"));
    EmulatorState next = m_state;
    EmulatedDocument doc = takeOpenDocument(next);
    doc.closed = true;
    const QString printed = tape::nonfiscal(next, doc);
    return commit(std::move(next), {doc}, printed, doc.sequence);
}

// ---- marking codes under FFD 1.2 ----------------------------------------------------------------

int RegisterEmulator::beginMarkingCodeValidation()
{
    Command command(*this, "beginMarkingCodeValidation");
    // Whether the marking system answers, and how fast, is read anew for every check.
    int result = 0;
    if (!reloadFaults(&result))
        return result;
    if (int r = needConnection())
        return r;
    if (m_state.ffdVersion < LIBFPTR_FFD_1_2)
        return refuse(WrongFfdVersion, QStringLiteral("Операция не разрешена в данной версии ФФД (ККМ работает по ФФД 1.05)"));
    if (m_check)
        return refuse(MarkingCheckRunning, QStringLiteral("Процедура проверки КМ уже запущена"));
    std::optional<Libfptr> type;
    if (int r = constantParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO,
                              Libfptr::LIBFPTR_MCT12_AUTO, true, &type))
        return r;
    QString code;
    if (const ParamValue *v = input(Libfptr::LIBFPTR_PARAM_MARKING_CODE)) {
        if (const QString *t = v->get<QString>())
            code = *t;
        else if (const QByteArray *b = v->get<QByteArray>())
            code = QString::fromLatin1(*b);
        else
            return refuseParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QStringLiteral("ожидался текст"));
    } else {
        return refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE);
    }
    std::optional<int> status, mode, unit;
    if (int r = intParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, 0, 1000, &status))
        return r;
    if (!status)
        return refuseMissing(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS);
    static const QList<int> statuses = {LIBFPTR_MES_PIECE_SOLD, LIBFPTR_MES_DRY_FOR_SALE, LIBFPTR_MES_PIECE_RETURN,
                                        LIBFPTR_MES_DRY_RETURN, LIBFPTR_MES_UNCHANGED};
    if (!statuses.contains(*status))
        return refuse(BadMarkingStatus, QStringLiteral("Некорректное значение статуса КМ"));
    if (int r = intParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0, 0, &mode))
        return r;
    if (int r = intParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, 0, 255, &unit))
        return r;
    if (weighedStatus(*status)) {
        // A weighed good is checked with its quantity and unit.
        std::optional<Amount> quantity;
        if (int r = amountParam(Libfptr::LIBFPTR_PARAM_QUANTITY, true, &quantity))
            return r;
        if (quantity->units() <= 0)
            return refuseParam(Libfptr::LIBFPTR_PARAM_QUANTITY, QStringLiteral("количество должно быть больше нуля"));
        if (!unit)
            return refuseMissing(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT);
    }
    if (unit && !knownUnit(*unit))
        return refuse(BadMeasurementUnit, QStringLiteral("Некорректное значение единиц измерения"));
    const CodeForm form = codeForm(code);
    if (form == CodeForm::Invalid)
        return refuse(BadMarkingCode, QStringLiteral("Некорректный код маркировки"));

    MarkingCheck check;
    check.code = code;
    check.status = *status;
    check.readyAt = m_clock.now().addSecs(m_faults.markingSlowSeconds);
    // The fiscal storage checks the verification part of a GS1 code; the other forms it cannot.
    if (form == CodeForm::Gs1Signed)
        check.fnResult = kMarkingCheckedByFn | kMarkingFnPositive;
    else
        check.offlineError = form == CodeForm::Gs1 ? MARKING_OFFLINE_NO_KEYS : MARKING_OFFLINE_NO_GS1;
    int online = 0;
    if (m_faults.markingOffline) {
        check.onlineError = libfptr::ERROR_MARKING_SERVER_CONNECTION;
        check.onlineText = QStringLiteral("Ошибка соединения с сервером");
    } else if (m_faults.rejects(code)) {
        online = kMarkingStatusReceived;
        check.onlineText = QStringLiteral("Код маркировки отклонен системой маркировки: статус не соответствует планируемому");
    } else {
        online = kMarkingStatusReceived | kMarkingStatusPositive;
    }
    check.result = check.fnResult | online;
    m_check = check;
    return succeed();
}

int RegisterEmulator::getMarkingCodeValidationStatus()
{
    Command command(*this, "getMarkingCodeValidationStatus");
    if (int r = needConnection())
        return r;
    if (!m_check)
        return refuse(MarkingState, QStringLiteral("Неверное состояние: проверка КМ не запущена"));
    const bool ready = m_clock.now() >= m_check->readyAt;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY), ParamValue(ready));
    if (!ready)
        return succeed();
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT),
                           ParamValue(m_check->result));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_RESULT), ParamValue(m_check->fnResult));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR),
                           ParamValue(m_check->offlineError));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR),
                           ParamValue(m_check->onlineError));
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_ERROR_DESCRIPTION),
                           ParamValue(m_check->onlineText));
    return succeed();
}

int RegisterEmulator::acceptMarkingCode()
{
    Command command(*this, "acceptMarkingCode");
    if (int r = needConnection())
        return r;
    if (!m_check || m_clock.now() < m_check->readyAt)
        return refuse(MarkingState, QStringLiteral("Неверное состояние: нет проверенного КМ"));
    if (m_accepted.size() >= kMaxAcceptedCodes)
        return refuse(MarkingTableFull, QStringLiteral("Переполнена таблица хранения КМ"));
    m_accepted.append({m_check->code, m_check->status, m_check->result});
    m_check.reset();
    return succeed();
}

int RegisterEmulator::declineMarkingCode()
{
    Command command(*this, "declineMarkingCode");
    if (int r = needConnection())
        return r;
    if (!m_check)
        return refuse(MarkingState, QStringLiteral("Неверное состояние: нет проверенного КМ"));
    m_check.reset();
    return succeed();
}

int RegisterEmulator::cancelMarkingCodeValidation()
{
    Command command(*this, "cancelMarkingCodeValidation");
    if (int r = needConnection())
        return r;
    m_check.reset();
    return succeed();
}

int RegisterEmulator::checkMarkingCodeValidationsReady()
{
    Command command(*this, "checkMarkingCodeValidationsReady");
    if (int r = needConnection())
        return r;
    const bool ready = !m_check || m_clock.now() >= m_check->readyAt;
    m_out.insert_or_assign(int(Libfptr::LIBFPTR_PARAM_MARKING_CODE_VALIDATION_READY), ParamValue(ready));
    return succeed();
}

int RegisterEmulator::clearMarkingCodeValidationResult()
{
    Command command(*this, "clearMarkingCodeValidationResult");
    if (int r = needConnection())
        return r;
    m_accepted.clear();
    return succeed();
}

} // namespace zarvel::fiscal
