#include "support/recordingdialogs.h"

namespace zarvel::test {

void RecordingDialogs::showMessage(const QString &text)
{
    shown.append({QStringLiteral("message"), text});
    if (onMessage)
        onMessage(text);
}

void RecordingDialogs::showError(const QString &text)
{
    shown.append({QStringLiteral("error"), text});
    if (onMessage)
        onMessage(text);
}

std::optional<QString> RecordingDialogs::inputQuery(const QString &caption, const QString &prompt,
                                                    const QString &preset)
{
    shown.append({QStringLiteral("input"), caption + QLatin1Char('|') + prompt + QLatin1Char('|') + preset});
    return inputAnswers.isEmpty() ? std::nullopt : inputAnswers.dequeue();
}

QString RecordingDialogs::saveFileName(const QString &title, const QStringList &filters,
                                       const QString &defaultExtension, const QString &proposedPath)
{
    shown.append({QStringLiteral("save"), title + QLatin1Char('|') + filters.join(QLatin1Char(';')) + QLatin1Char('|')
                                              + defaultExtension + QLatin1Char('|') + proposedPath});
    return saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
}

QString RecordingDialogs::chooseFolder(const QString &current)
{
    shown.append({QStringLiteral("folder"), current});
    return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
}

bool RecordingDialogs::openDocument(const QString &path)
{
    shown.append({QStringLiteral("open"), path});
    return openDocumentResult;
}

QStringList RecordingDialogs::messages() const
{
    QStringList result;
    for (const Shown &s : shown) {
        if (s.kind == QLatin1String("message"))
            result.append(s.text);
        else if (s.kind == QLatin1String("error"))
            result.append(QStringLiteral("error: ") + s.text);
    }
    return result;
}

} // namespace zarvel::test
