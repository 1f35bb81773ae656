#pragma once

#include <QIcon>

namespace zarvel::gui {

// The program's own picture, drawn at run time: the window icon, and the tray icon when
// "atol.ico" cannot be loaded.
QIcon builtInIcon();

} // namespace zarvel::gui
