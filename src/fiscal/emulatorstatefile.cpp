// The state file's form: EmulatorState to JSON and back (the journal's own file is
// emulatorjournal.cpp; one document's form is emulateddocument.cpp).

#include "fiscal/emulatorstate.h"
#include "fiscal/jsonfieldreader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zarvel::fiscal {

namespace {

const QString kFormat = QStringLiteral("zarvel-register-state");
// Version 2 numbers fiscal documents apart from the others; version 3 keeps the journal in a file
// of its own. Versions 1 and 2 (the journal inside) are still read.
constexpr int kVersion = 3;
constexpr int kVersionWithJournal = 2;

QJsonObject stateObject(const EmulatorState &s, int version)
{
    auto password = [](const PasswordHash &p) {
        return QJsonObject{{QStringLiteral("salt"), QString::fromLatin1(p.salt.toHex())},
                           {QStringLiteral("sha256"), QString::fromLatin1(p.hash.toHex())}};
    };
    QJsonObject o;
    o.insert(QStringLiteral("format"), kFormat);
    o.insert(QStringLiteral("version"), version);
    o.insert(QStringLiteral("serial"), s.serial);
    o.insert(QStringLiteral("fn_serial"), s.fnSerial);
    o.insert(QStringLiteral("ffd_version"), s.ffdVersion);
    o.insert(QStringLiteral("access_password"), password(s.accessPassword));
    o.insert(QStringLiteral("user_password"), password(s.userPassword));
    o.insert(QStringLiteral("shift_open"), s.shiftOpen);
    o.insert(QStringLiteral("shift_number"), s.shiftNumber);
    o.insert(QStringLiteral("shift_opened"),
             s.shiftOpened.isValid() ? s.shiftOpened.toString(Qt::ISODateWithMs) : QString());
    o.insert(QStringLiteral("last_document_number"), s.lastDocumentNumber);
    o.insert(QStringLiteral("last_sequence"), s.lastSequence);
    o.insert(QStringLiteral("unsent_count"), s.unsentCount);
    o.insert(QStringLiteral("first_unsent_number"), s.firstUnsentNumber);
    o.insert(QStringLiteral("open_document"),
             s.openDocument ? QJsonValue(documentToJson(*s.openDocument)) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("pending_tape"), QJsonArray::fromStringList(s.pendingTape));
    QJsonArray pending;
    for (int n : s.pendingNumbers)
        pending.append(n);
    o.insert(QStringLiteral("pending_numbers"), pending);
    if (!s.marking.empty())
        o.insert(QStringLiteral("marking"), s.marking.toJson());
    return o;
}

bool readPassword(JsonFieldReader &r, const QJsonObject &o, const QString &key, PasswordHash *out)
{
    QJsonObject p;
    if (!r.object(o.value(key), key, &p))
        return false;
    QString salt, hash;
    if (!r.text(p, QStringLiteral("salt"), &salt) || !r.text(p, QStringLiteral("sha256"), &hash))
        return r.fail(key, r.error);
    out->salt = QByteArray::fromHex(salt.toLatin1());
    out->hash = QByteArray::fromHex(hash.toLatin1());
    if (out->salt.size() != 16 || out->hash.size() != 32)
        return r.fail(key, QStringLiteral("неверная запись пароля"));
    return true;
}

// Reads a state file field by field; the first fault is kept in `error`.
class StateReader {
public:
    QString error;

    StateReader(const QJsonObject &o, int version) : m_o(o), m_version(version) {}

    // Where the journal is: its documents in the file (older versions, `documents` -1) or the
    // number of documents its own file holds.
    bool journalPlace(QJsonArray *journal, int *documents)
    {
        *documents = -1;
        if (m_version > kVersionWithJournal) {
            if (!m_r.integer(m_o, QStringLiteral("journal_documents"), 0, 1000000000, documents))
                return failed();
            if (m_o.contains(QStringLiteral("journal")))
                return failed(QStringLiteral("journal: журнал этой версии хранится в отдельном файле"));
            return true;
        }
        return m_r.array(m_o, QStringLiteral("journal"), journal) || failed();
    }

    bool counters(EmulatorState &s, QJsonArray *pendingTape, QJsonArray *pendingNumbers)
    {
        const QJsonObject &o = m_o;
        const bool ok =
            m_r.text(o, QStringLiteral("serial"), &s.serial) &&
            readPassword(m_r, o, QStringLiteral("access_password"), &s.accessPassword) &&
            readPassword(m_r, o, QStringLiteral("user_password"), &s.userPassword) &&
            m_r.boolean(o, QStringLiteral("shift_open"), &s.shiftOpen) &&
            m_r.integer(o, QStringLiteral("shift_number"), 0, 1000000000, &s.shiftNumber) &&
            m_r.time(o, QStringLiteral("shift_opened"), &s.shiftOpened, true) &&
            m_r.integer(o, QStringLiteral("last_document_number"), 0, 1000000000, &s.lastDocumentNumber) &&
            m_r.integer(o, QStringLiteral("unsent_count"), 0, 1000000000, &s.unsentCount) &&
            m_r.integer(o, QStringLiteral("first_unsent_number"), 0, 1000000000, &s.firstUnsentNumber) &&
            m_r.array(o, QStringLiteral("pending_tape"), pendingTape) &&
            m_r.array(o, QStringLiteral("pending_numbers"), pendingNumbers);
        if (!ok)
            return failed();
        std::optional<int> ffd;
        if (!m_r.optionalInteger(o, QStringLiteral("ffd_version"), 0, 1000, &ffd))
            return failed();
        if (ffd && *ffd != LIBFPTR_FFD_1_0_5 && *ffd != LIBFPTR_FFD_1_2)
            return failed(QStringLiteral("ffd_version: ККМ работает по ФФД 1.05 (105) или 1.2 (120)"));
        s.ffdVersion = ffd.value_or(LIBFPTR_FFD_1_0_5);
        // The fiscal storage's number: a state written before it was kept names one made from the
        // register's own, the same at every reading.
        if (o.contains(QStringLiteral("fn_serial"))) {
            if (!m_r.text(o, QStringLiteral("fn_serial"), &s.fnSerial))
                return failed();
        } else {
            s.fnSerial = EmulatorState::storageSerialFor(s.serial);
        }
        if (s.shiftOpen && !s.shiftOpened.isValid())
            return failed(QStringLiteral("shift_opened: открытая смена без времени открытия"));
        return true;
    }

    // The journal inside the file (older versions) and the last document's sequence number.
    bool journal(EmulatorState &s, const QJsonArray &journal)
    {
        std::optional<int> lastSequence;
        if (!m_r.optionalInteger(m_o, QStringLiteral("last_sequence"), 0, 1000000000, &lastSequence))
            return failed();
        for (const QJsonValue &v : journal) {
            EmulatedDocument d;
            const QString where =
                QStringLiteral("journal[") + QString::number(s.journal.size()) + QLatin1Char(']');
            QString why;
            if (!readDocument(m_r, v, &d))
                return failed(where + QLatin1Char('.') + m_r.error);
            if (!s.appendChecked(d, &why))
                return failed(where + QStringLiteral(": ") + why);
        }
        const int previousSequence = s.journal.isEmpty() ? 0 : s.journal.constLast().sequence;
        if (m_version > kVersionWithJournal && !lastSequence)
            return failed(QStringLiteral("last_sequence: нет номера последнего документа"));
        s.lastSequence = lastSequence.value_or(previousSequence);
        if (s.lastSequence < previousSequence)
            return failed(QStringLiteral("last_sequence: меньше номера последнего документа"));
        return true;
    }

    bool openDocument(EmulatorState &s)
    {
        const QJsonValue open = m_o.value(QStringLiteral("open_document"));
        if (open.isNull())
            return true;
        EmulatedDocument d;
        if (!readDocument(m_r, open, &d))
            return failed(QStringLiteral("open_document.") + m_r.error);
        if (d.kind == DocumentKind::Report)
            return failed(QStringLiteral("open_document: отчет не может быть открытым документом"));
        s.openDocument = d;
        return true;
    }

    bool pending(EmulatorState &s, const QJsonArray &pendingTape, const QJsonArray &pendingNumbers)
    {
        for (const QJsonValue &v : pendingTape) {
            if (!v.isString())
                return failed(QStringLiteral("pending_tape: ожидалась строка"));
            s.pendingTape.append(v.toString());
        }
        for (const QJsonValue &v : pendingNumbers) {
            int n = 0;
            if (!m_r.integer(v, QStringLiteral("pending_numbers"), 1, 1000000000, &n))
                return failed();
            s.pendingNumbers.append(n);
        }
        return true;
    }

    // FFD 1.2: the marking check in progress and the accepted codes; none in older files.
    bool marking(EmulatorState &s)
    {
        const QJsonValue v = m_o.value(QStringLiteral("marking"));
        if (v.isUndefined() || v.isNull())
            return true;
        QJsonObject o;
        if (!m_r.object(v, QStringLiteral("marking"), &o) || !MarkingTable::fromJson(m_r, o, &s.marking))
            return failed(QStringLiteral("marking.") + m_r.error);
        return true;
    }

private:
    // The field reader's fault, or `why`.
    bool failed(const QString &why = {})
    {
        error = why.isEmpty() ? m_r.error : why;
        return false;
    }

    const QJsonObject &m_o;
    const int m_version;
    JsonFieldReader m_r;
};

} // namespace

QByteArray EmulatorState::toStateJson(qsizetype journalDocuments) const
{
    QJsonObject o = stateObject(*this, kVersion);
    o.insert(QStringLiteral("journal_documents"), qint64(journalDocuments));
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QByteArray EmulatorState::toJson() const
{
    QJsonObject o = stateObject(*this, kVersionWithJournal);
    QJsonArray docs;
    for (const EmulatedDocument &d : journal)
        docs.append(documentToJson(d));
    o.insert(QStringLiteral("journal"), docs);
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<EmulatorState> EmulatorState::fromJson(const QByteArray &bytes, QString *error,
                                                     qsizetype *journalDocuments)
{
    auto failed = [error](const QString &why) -> std::optional<EmulatorState> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failed(QStringLiteral("не JSON (") + parseError.errorString() + QStringLiteral(", позиция ") +
                      QString::number(parseError.offset) + QLatin1Char(')'));
    if (!doc.isObject())
        return failed(QStringLiteral("ожидался объект JSON"));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != kFormat)
        return failed(QStringLiteral("это не файл состояния ККМ"));
    const int version = o.value(QStringLiteral("version")).toInt(-1);
    if (version < 1 || version > kVersion)
        return failed(QStringLiteral("неизвестная версия файла состояния"));

    StateReader r(o, version);
    EmulatorState s;
    QJsonArray journal, pendingTape, pendingNumbers;
    int documentsInFile = -1;
    if (!r.journalPlace(&journal, &documentsInFile))
        return failed(r.error);
    if (journalDocuments)
        *journalDocuments = documentsInFile;
    if (!r.counters(s, &pendingTape, &pendingNumbers) || !r.journal(s, journal) || !r.openDocument(s) ||
        !r.pending(s, pendingTape, pendingNumbers) || !r.marking(s))
        return failed(r.error);
    return s;
}

} // namespace zarvel::fiscal
