#pragma once

#include <QIcon>
#include <QPixmap>

namespace zarvel::gui {

// The program's own picture, drawn at run time: the window icon, and the tray icon when
// "atol.ico" cannot be loaded.
QIcon builtInIcon();
// The same picture at one size (the installed icon and "atol.ico" are drawn from it).
QPixmap builtInPicture(int size);
// `icon` with a warning mark (an amber disc with "!"): the tray while the register needs someone.
QIcon withWarningMark(const QIcon &icon);

} // namespace zarvel::gui
