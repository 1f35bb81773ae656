#include "gui/qtdialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace zarvel::gui {

QString QtDialogs::caption() const
{
    if (m_parent && !m_parent->window()->windowTitle().isEmpty())
        return m_parent->window()->windowTitle();
    return QApplication::applicationDisplayName();
}

void QtDialogs::showMessage(const QString &text)
{
    QMessageBox::information(m_parent, caption(), text);
}

void QtDialogs::showError(const QString &text)
{
    QMessageBox::critical(m_parent, caption(), text);
}

bool QtDialogs::askYesNo(const QString &caption, const QString &question)
{
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, m_parent);
    QPushButton *yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
    box.exec();
    return box.clickedButton() == yes;
}

std::optional<QString> QtDialogs::inputQuery(const QString &caption, const QString &prompt,
                                             const QString &preset)
{
    bool ok = false;
    const QString text = QInputDialog::getText(m_parent, caption, prompt, QLineEdit::Normal, preset, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtDialogs::qtFilter(const QStringList &filters)
{
    QStringList out;
    for (const QString &f : filters) {
        const qsizetype bar = f.indexOf(QLatin1Char('|'));
        if (bar < 0)
            out.append(f);
        else
            out.append(f.left(bar) + QStringLiteral(" (") +
                       f.mid(bar + 1).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')'));
    }
    return out.join(QStringLiteral(";;"));
}

QString QtDialogs::saveFileName(const QString &title, const QStringList &filters,
                                const QString &defaultExtension, const QString &proposedPath)
{
    QFileDialog dialog(m_parent, title, proposedPath, qtFilter(filters));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QString suffix = defaultExtension;
    if (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QString QtDialogs::chooseFolder(const QString &current)
{
    return QFileDialog::getExistingDirectory(m_parent, QString(), current);
}

bool QtDialogs::openDocument(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString QtDialogs::clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

void QtDialogs::processEvents()
{
    QCoreApplication::processEvents();
}

} // namespace zarvel::gui
