#include "gui/appicon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace zarvel::gui {

QPixmap builtInPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x5f, 0xa8));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("Z"));
    p.end();
    return pixmap;
}

QIcon builtInIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64})
        icon.addPixmap(builtInPicture(size));
    return icon;
}

QIcon withWarningMark(const QIcon &icon)
{
    QIcon marked;
    for (int size : {16, 32, 64}) {
        // An icon never grows a picture smaller than asked ("atol.ico" holds one of 32 x 32): the
        // mark is drawn on the picture at the size asked.
        QPixmap pixmap = icon.pixmap(size, size);
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        } else if (pixmap.width() != size || pixmap.height() != size) {
            pixmap = pixmap.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        pixmap.setDevicePixelRatio(1.0);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // An amber disc with "!" in the lower right quarter and more.
        const qreal d = size * 0.62;
        const QRectF disc(size - d, size - d, d, d);
        p.setPen(QPen(Qt::white, qMax(1.0, size / 32.0)));
        p.setBrush(QColor(0xf0, 0x90, 0x00));
        p.drawEllipse(disc);
        QFont font(QStringLiteral("Tahoma"));
        font.setBold(true);
        font.setPixelSize(int(d * 0.8));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(disc, Qt::AlignCenter, QStringLiteral("!"));
        p.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}

} // namespace zarvel::gui
