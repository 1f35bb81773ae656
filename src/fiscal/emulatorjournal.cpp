#include "fiscal/emulatorjournal.h"

#include "fiscal/syncedfile.h"

#include <QFile>
#include <QSaveFile>

namespace zarvel::fiscal {

const QString EmulatorJournalFile::kFileName = QStringLiteral("journal.jsonl");

namespace {

// A receipt of a thousand positions takes about half a megabyte.
constexpr qint64 kMaxLineBytes = Q_INT64_C(16) * 1024 * 1024;

} // namespace

std::optional<qint64> EmulatorJournalFile::read(const QString &path, qsizetype documents, EmulatorState &state,
                                                QString *note, QString *error)
{
    auto failed = [error](const QString &why) -> std::optional<qint64> {
        if (error)
            *error = kFileName + QStringLiteral(": ") + why;
        return std::nullopt;
    };
    if (note)
        note->clear();
    QFile file(path);
    if (!file.exists()) {
        if (documents == 0)
            return 0;
        return failed(QStringLiteral("нет файла журнала, а в состоянии ") + QString::number(documents) +
                      QStringLiteral(" документов"));
    }
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    qsizetype read = 0;
    while (read < documents) {
        if (file.atEnd())
            return failed(QStringLiteral("в журнале ") + QString::number(read) +
                          QStringLiteral(" документов, а в состоянии ") + QString::number(documents));
        const QByteArray line = file.readLine(kMaxLineBytes + 1);
        const QString where = QStringLiteral("строка ") + QString::number(read + 1) + QStringLiteral(": ");
        if (!line.endsWith('\n'))
            return failed(where + (line.size() > kMaxLineBytes ? QStringLiteral("слишком длинная строка")
                                                                : QStringLiteral("строка оборвана")));
        QString why;
        std::optional<EmulatedDocument> doc = documentFromJournalLine(line, &why);
        // A line is written before its document is printed: the state's print jobs waiting for
        // paper tell which documents are not printed yet.
        if (doc)
            doc->printed = !state.pendingNumbers.contains(doc->sequence);
        if (!doc || !state.appendChecked(*doc, &why))
            return failed(where + why);
        ++read;
    }
    const qint64 size = file.pos();
    if (size < file.size() && note)
        *note = QStringLiteral("Конец журнала ККМ после последнего документа состояния отброшен (") +
                QString::number(file.size() - size) +
                QStringLiteral(" байт): запись команды, прерванной остановкой программы");
    return size;
}

bool EmulatorJournalFile::write(const QString &path, const QList<EmulatedDocument> &journal, QString *error)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly);
    for (qsizetype i = 0; ok && i < journal.size(); ++i) {
        const QByteArray line = documentToJournalLine(journal.at(i));
        ok = file.write(line) == line.size();
    }
    if (!ok || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

qint64 EmulatorJournalFile::append(const QString &path, qint64 size, const QList<EmulatedDocument> &documents,
                                   QString *error)
{
    QByteArray bytes;
    for (const EmulatedDocument &d : documents)
        bytes += documentToJournalLine(d);
    if (!writeSyncedAt(path, size, bytes, error))
        return -1;
    return size + bytes.size();
}

bool EmulatorJournalFile::cut(const QString &path, qint64 size, QString *error)
{
    return writeSyncedAt(path, size, QByteArray(), error);
}

} // namespace zarvel::fiscal
