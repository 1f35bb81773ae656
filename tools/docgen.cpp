// Build-time tool: renders the Markdown manual to PDF and writes the program's pictures.
//
//   zarvel_docgen manual IN.md OUT.pdf TITLE   the manual, A4, page numbers at the foot
//   zarvel_docgen icon OUT.ico OUT.png         the tray picture (32 x 32) and the desktop icon (256 x 256)
//
// Only Qt is needed (QTextDocument reads the Markdown, QPdfWriter writes the PDF); it runs on the
// offscreen platform, so no display is needed.

#include "gui/appicon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QUrl>
#include <cstdio>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "zarvel_docgen: %s\n", qPrintable(text));
    return 1;
}

int manual(const QString &in, const QString &out, const QString &title)
{
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(in, source.errorString()));
    const QString markdown = QString::fromUtf8(source.readAll());

    QPdfWriter writer(out);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Zarvel Simple"));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter);
    writer.setResolution(300);

    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    // Pictures ("![text](screenshots/x.png)"), named relative to the manual's own folder, added
    // after the text (setting it clears the resources).
    const QDir folder = QFileInfo(in).absoluteDir();
    static const QRegularExpression picture(QStringLiteral("!\\[[^\\]]*\\]\\(([^)]+)\\)"));
    for (auto it = picture.globalMatch(markdown); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QImage image(folder.filePath(name));
        if (image.isNull())
            return fail(QStringLiteral("cannot read the picture %1").arg(folder.filePath(name)));
        // Screenshots are a little wider than the text on the page: shown at four fifths.
        document.addResource(QTextDocument::ImageResource, QUrl(name),
                             image.scaledToWidth(image.width() * 4 / 5, Qt::SmoothTransformation));
    }
    // Tables with visible cell borders and some room in the cells.
    const auto frames = document.rootFrame()->childFrames();
    for (QTextFrame *frame : frames) {
        QTextFrameFormat format = frame->frameFormat();
        if (format.isTableFormat()) {
            QTextTableFormat table = format.toTableFormat();
            table.setBorder(0.5);
            table.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            table.setBorderCollapse(true);
            table.setCellPadding(3);
            table.setCellSpacing(0);
            frame->setFrameFormat(table);
        }
    }
    QPainter check(&writer);
    if (!check.isActive())
        return fail(QStringLiteral("cannot write %1").arg(out));
    check.end();
    document.print(&writer);
    return QFile(out).size() > 0 ? 0 : fail(QStringLiteral("nothing written to %1").arg(out));
}

int icon(const QString &ico, const QString &png)
{
    QImageWriter tray(ico, "ico");
    if (!tray.write(zarvel::gui::builtInPicture(32).toImage()))
        return fail(QStringLiteral("cannot write %1: %2").arg(ico, tray.errorString()));
    QImageWriter desktop(png, "png");
    if (!desktop.write(zarvel::gui::builtInPicture(256).toImage()))
        return fail(QStringLiteral("cannot write %1: %2").arg(png, desktop.errorString()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() == 5 && args[1] == QLatin1String("manual"))
        return manual(args[2], args[3], args[4]);
    if (args.size() == 4 && args[1] == QLatin1String("icon"))
        return icon(args[2], args[3]);
    return fail(QStringLiteral("usage: zarvel_docgen manual IN.md OUT.pdf TITLE | icon OUT.ico OUT.png"));
}
