// register DIR <command> [--json]: the register emulator kept in DIR (created on first use).
#include "main/cli/cli.h"

#include "core/clock.h"
#include "fiscal/emulatorfolder.h"
#include "fiscal/registeremulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvel::cli {

namespace {

using fiscal::EmulatedDocument;
using fiscal::EmulatorFaults;
using fiscal::EmulatorState;
using fiscal::Libfptr;
using fiscal::RegisterEmulator;

const char kUsage[] =
    "usage: zarvel-cli register DIR <command> [--json]\n"
    "       zarvel-cli register --settings status|x-report|last-document [--json]\n"
    "With --settings the register is the one the [driver] section of Zarvel_simple_a.ini in the\n"
    "working folder names (a real register with backend=atol); otherwise the emulator kept in DIR.\n"
    "commands:\n"
    "  status                 shift, documents of the shift, last document, unsent documents\n"
    "  x-report | z-report    print the X report or close the shift\n"
    "  cancel                 cancel a receipt left open\n"
    "  ofd-sync               send the documents not yet sent to the fiscal data operator\n"
    "  replace-fn             a new fiscal storage (its document numbers start again from 1; the\n"
    "                         journal of the old one is kept as journal-fn<number>.jsonl)\n"
    "  replace-register       a new register with a new fiscal storage in the same folder\n"
    "  tape                   the paper tape\n"
    "  ffd [1.05|1.2]         the FFD version the register works by (a new register: 1.2; one made\n"
    "                         before the setting existed: 1.05); without a value it is shown\n"
    "  faults [--clear] [--offline] [--paper-out] [--fail-close] [--refuse-close] [--fail-at NAME]\n"
    "         [--no-link-after N] [--no-link-at NAME]\n"
    "         [--marking-reject CODE] [--marking-offline] [--marking-slow SECONDS]\n"
    "         [--print-delay MS]  (each fiscal document takes MS milliseconds to print)\n"
    "         [--unsent N] [--oldest-unsent DATE[THH:MM:SS]] [--fn-valid-until DATE]\n"
    "                         (the register tells N documents not sent to the operator, the\n"
    "                         oldest of them from DATE, its fiscal storage valid until DATE)\n"
    "  journal [--json]       every document in order (\"number\": the fiscal document number,\n"
    "                         null for a document that is not fiscal; \"sequence\": its place on the tape)\n"
    "The register's passwords are the factory ones unless ZARVEL_ACCESS_PASSWORD and\n"
    "ZARVEL_USER_PASSWORD name others.\n";

int usage()
{
    err(QString::fromUtf8(kUsage));
    return 2;
}

void printJson(const QJsonValue &v)
{
    const QJsonDocument doc = v.isArray() ? QJsonDocument(v.toArray()) : QJsonDocument(v.toObject());
    outBytes(doc.toJson(QJsonDocument::Indented));
}

QString tapePath(const QString &dir)
{
    return QDir(dir).filePath(RegisterEmulator::kTapeFile);
}

qint64 tapeSize(const QString &dir)
{
    return QFileInfo(tapePath(dir)).size();
}

QByteArray tapeFrom(const QString &dir, qint64 offset)
{
    QFile f(tapePath(dir));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    return f.readAll();
}

// Connects to the register with the passwords of the environment (the factory ones by default).
bool connect(RegisterEmulator &reg)
{
    bool ok = false;
    const int access = qEnvironmentVariableIntValue("ZARVEL_ACCESS_PASSWORD", &ok);
    reg.setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, ok ? access : 0);
    const int user = qEnvironmentVariableIntValue("ZARVEL_USER_PASSWORD", &ok);
    reg.setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, ok ? user : 30);
    reg.applySingleSettings();
    if (reg.open() != 0) {
        err(reg.errorDescription() + QLatin1Char('\n'));
        return false;
    }
    return true;
}

QString ffdText(int version)
{
    return version >= fiscal::LIBFPTR_FFD_1_2 ? QStringLiteral("1.2") : QStringLiteral("1.05");
}

int status(const QString &dir, bool json)
{
    if (!QFile::exists(QDir(dir).filePath(RegisterEmulator::kStateFile))) {
        RegisterEmulator reg(dir, SystemClock::instance());
        if (!connect(reg))
            return 1;
    }
    QString error, note;
    const std::optional<EmulatorState> s = RegisterEmulator::readState(dir, &error, &note);
    if (!s) {
        err(QStringLiteral("Файл состояния ККМ поврежден: ") + error + QLatin1Char('\n'));
        return 1;
    }
    if (!note.isEmpty())
        err(note + QLatin1Char('\n'));
    if (json) {
        printJson(QJsonObject{{QStringLiteral("serial"), s->serial},
                              {QStringLiteral("fn_serial"), s->fnSerial},
                              {QStringLiteral("shift_open"), s->shiftOpen},
                              {QStringLiteral("shift_number"), s->shiftNumber},
                              {QStringLiteral("documents_in_shift"), s->documentsInShift()},
                              {QStringLiteral("last_document_number"), s->lastDocumentNumber},
                              {QStringLiteral("unsent_count"), s->unsentCount},
                              {QStringLiteral("receipt_open"), s->openDocument.has_value()},
                              {QStringLiteral("ffd_version"), ffdText(s->ffdVersion)}});
        return 0;
    }
    out(QStringLiteral("serial: ") + s->serial + QLatin1Char('\n'));
    out(QStringLiteral("fiscal storage: ") + s->fnSerial + QLatin1Char('\n'));
    out(QStringLiteral("shift: ") + (s->shiftOpen ? QStringLiteral("open") : QStringLiteral("closed")) +
        QLatin1Char('\n'));
    out(QStringLiteral("shift number: ") + QString::number(s->shiftNumber) + QLatin1Char('\n'));
    out(QStringLiteral("documents in shift: ") + QString::number(s->documentsInShift()) + QLatin1Char('\n'));
    out(QStringLiteral("last fiscal document: ") + QString::number(s->lastDocumentNumber) + QLatin1Char('\n'));
    out(QStringLiteral("unsent: ") + QString::number(s->unsentCount) + QLatin1Char('\n'));
    out(QStringLiteral("ffd: ") + ffdText(s->ffdVersion) + QLatin1Char('\n'));
    if (s->openDocument)
        out(QStringLiteral("a document is open\n"));
    return 0;
}

int printReport(const QString &dir, Libfptr type, bool json)
{
    RegisterEmulator reg(dir, SystemClock::instance());
    if (!connect(reg))
        return 1;
    const qint64 before = tapeSize(dir);
    reg.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, type);
    if (reg.report() != 0) {
        err(reg.errorDescription() + QLatin1Char('\n'));
        return 1;
    }
    const EmulatedDocument &doc = reg.state().journal.constLast();
    if (json) {
        printJson(fiscal::documentToJson(doc));
    } else if (doc.printed) {
        outBytes(tapeFrom(dir, before));
    } else {
        out(QStringLiteral("The report waits for paper (document ") + QString::number(doc.sequence) +
            QStringLiteral(").\n"));
    }
    return 0;
}

int cancel(const QString &dir)
{
    RegisterEmulator reg(dir, SystemClock::instance());
    if (!connect(reg))
        return 1;
    if (reg.cancelReceipt() != 0) {
        err(reg.errorDescription() + QLatin1Char('\n'));
        return 1;
    }
    out(QStringLiteral("Receipt cancelled (document ") + QString::number(reg.state().lastSequence) +
        QStringLiteral(").\n"));
    return 0;
}

int ofdSync(const QString &dir)
{
    RegisterEmulator reg(dir, SystemClock::instance());
    if (!connect(reg))
        return 1;
    if (reg.ofdSync() != 0) {
        err(reg.errorDescription() + QLatin1Char('\n'));
        return 1;
    }
    out(QStringLiteral("unsent: 0\n"));
    return 0;
}

// ffd [1.05|1.2]: shows or sets the FFD version the register works by.
int ffd(const QString &dir, const QStringList &args)
{
    if (args.size() > 1)
        return usage();
    RegisterEmulator reg(dir, SystemClock::instance());
    if (!connect(reg))
        return 1;
    if (args.size() == 1) {
        const QString &v = args.first();
        const int version = v == QLatin1String("1.2")    ? int(fiscal::LIBFPTR_FFD_1_2)
                            : v == QLatin1String("1.05") ? int(fiscal::LIBFPTR_FFD_1_0_5)
                                                         : 0;
        if (version == 0)
            return usage();
        if (reg.setFfdVersion(version) != 0) {
            err(reg.errorDescription() + QLatin1Char('\n'));
            return 1;
        }
    }
    out(QStringLiteral("ffd: ") + ffdText(reg.state().ffdVersion) + QLatin1Char('\n'));
    return 0;
}

int faults(const QString &dir, const QStringList &args)
{
    QString error;
    std::optional<EmulatorFaults> f = RegisterEmulator::readFaults(dir, &error);
    if (!f) {
        if (!args.contains(QStringLiteral("--clear"))) {
            err(QStringLiteral("Ошибка в файле неисправностей: ") + error + QLatin1Char('\n'));
            return 1;
        }
        f = EmulatorFaults();
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--clear"))
            *f = EmulatorFaults();
        else if (a == QLatin1String("--offline"))
            f->offline = true;
        else if (a == QLatin1String("--paper-out"))
            f->paperOut = true;
        else if (a == QLatin1String("--refuse-close"))
            f->refuseClose = true;
        else if (a == QLatin1String("--fail-close"))
            f->failClose = true;
        else if (a == QLatin1String("--marking-offline"))
            f->markingOffline = true;
        else if (a == QLatin1String("--marking-reject") && i + 1 < args.size() && !args.at(i + 1).isEmpty() &&
                 !args.at(i + 1).contains(QLatin1Char(' ')))
            f->markingReject.append(args.at(++i));
        else if (a == QLatin1String("--marking-slow") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args.at(++i).toInt(&ok);
            if (!ok || n < 0 || n > 86400)
                return usage();
            f->markingSlowSeconds = n;
        }
        else if (a == QLatin1String("--print-delay") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args.at(++i).toInt(&ok);
            if (!ok || n < 0 || n > 600000)
                return usage();
            f->printDelayMs = n;
        }
        else if (a == QLatin1String("--unsent") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args.at(++i).toInt(&ok);
            if (!ok || n < 0 || n > 1000000000)
                return usage();
            f->unsent = n;
        }
        else if (a == QLatin1String("--oldest-unsent") && i + 1 < args.size()) {
            f->oldestUnsent = EmulatorFaults::parseMoment(args.at(++i));
            if (!f->oldestUnsent.isValid())
                return usage();
        }
        else if (a == QLatin1String("--fn-valid-until") && i + 1 < args.size()) {
            f->fnValidUntil = EmulatorFaults::parseDay(args.at(++i));
            if (!f->fnValidUntil.isValid())
                return usage();
        }
        else if (a == QLatin1String("--no-link-after") && i + 1 < args.size()) {
            bool ok = false;
            const int n = args.at(++i).toInt(&ok);
            if (!ok || n < 0)
                return usage();
            f->noLinkAfter = n;
        } else if (a == QLatin1String("--no-link-at") && i + 1 < args.size() &&
                 EmulatorFaults::operationNames().contains(args.at(i + 1)) && args.at(i + 1) != QLatin1String("create"))
            f->noLinkAt = args.at(++i);
        else if (a == QLatin1String("--fail-at") && i + 1 < args.size() &&
                 EmulatorFaults::operationNames().contains(args.at(i + 1)))
            f->failAt.insert(args.at(++i));
        else
            return usage();
    }
    if (!args.isEmpty() && !RegisterEmulator::writeFaults(dir, *f, &error)) {
        err(QStringLiteral("Не удалось записать файл неисправностей: ") + error + QLatin1Char('\n'));
        return 1;
    }
    out(f->isEmpty() ? QStringLiteral("no faults\n") : QString::fromUtf8(f->toText()));
    return 0;
}

int journal(const QString &dir, bool json)
{
    QString error, note;
    std::optional<EmulatorState> s;
    if (QFile::exists(QDir(dir).filePath(RegisterEmulator::kStateFile))) {
        s = RegisterEmulator::readState(dir, &error, &note);
        if (!s) {
            err(QStringLiteral("Файл состояния ККМ поврежден: ") + error + QLatin1Char('\n'));
            return 1;
        }
        if (!note.isEmpty())
            err(note + QLatin1Char('\n'));
    } else {
        s = EmulatorState(); // a register that has printed nothing yet
    }
    if (json) {
        QJsonArray docs;
        for (const EmulatedDocument &d : s->journal)
            docs.append(fiscal::documentToJson(d));
        printJson(docs);
        return 0;
    }
    for (const EmulatedDocument &d : s->journal) {
        const QJsonObject o = fiscal::documentToJson(d);
        // The tape's document number, then the fiscal document number of a fiscal document.
        QString line = QString::number(d.sequence) + QLatin1Char(' ') +
                       (d.number > 0 ? QStringLiteral("fd ") + QString::number(d.number) + QLatin1Char(' ')
                                     : QString()) +
                       d.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ') +
                       o.value(QStringLiteral("type")).toString();
        if (d.kind == fiscal::DocumentKind::Receipt)
            line += QLatin1Char(' ') + fiscal::constantName(d.receiptType) + QStringLiteral(" total ") +
                    d.total.toString() + (d.cancelled ? QStringLiteral(" cancelled") : QString());
        else if (d.kind == fiscal::DocumentKind::Report)
            line += QLatin1Char(' ') + fiscal::constantName(d.reportType);
        else if (d.kind == fiscal::DocumentKind::Nonfiscal)
            line += QStringLiteral(" lines ") + QString::number(d.lines.size());
        if (!d.fiscalSign.isEmpty())
            line += QStringLiteral(" sign ") + d.fiscalSign;
        if (!d.printed && !d.cancelled)
            line += QStringLiteral(" (not printed)");
        out(line + QLatin1Char('\n'));
    }
    return 0;
}

} // namespace

int registerCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    if (args.size() < 2)
        return usage();
    const QString dir = args.takeFirst();
    const QString command = args.takeFirst();
    if (dir == QLatin1String("--settings"))
        return args.isEmpty() ? registerWithSettings(command, json) : usage();
    try {
        if (command == QLatin1String("faults"))
            return faults(dir, args);
        if (command == QLatin1String("ffd"))
            return ffd(dir, args);
        if (!args.isEmpty())
            return usage();
        if (command == QLatin1String("status"))
            return status(dir, json);
        if (command == QLatin1String("x-report"))
            return printReport(dir, Libfptr::LIBFPTR_RT_X, json);
        if (command == QLatin1String("z-report"))
            return printReport(dir, Libfptr::LIBFPTR_RT_CLOSE_SHIFT, json);
        if (command == QLatin1String("cancel"))
            return cancel(dir);
        if (command == QLatin1String("ofd-sync"))
            return ofdSync(dir);
        if (command == QLatin1String("tape")) {
            QFile f(tapePath(dir));
            if (f.open(QIODevice::ReadOnly))
                outBytes(f.readAll());
            return 0;
        }
        if (command == QLatin1String("journal"))
            return journal(dir, json);
        if (command == QLatin1String("replace-fn") || command == QLatin1String("replace-register")) {
            QString error;
            if (!fiscal::EmulatorFolder::replaceStorage(dir, command == QLatin1String("replace-register"), &error)) {
                err(error + QLatin1Char('\n'));
                return 1;
            }
            return 0;
        }
    } catch (const Error &e) {
        err(e.message() + QLatin1Char('\n'));
        return 1;
    }
    return usage();
}

} // namespace zarvel::cli
