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

} // namespace zarvel::gui
