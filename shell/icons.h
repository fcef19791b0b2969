#pragma once
// The program's icon and the toolbar images, drawn at start (no bitmap files).
#include <QIcon>

QIcon VaroIcon();
QIcon ToolbarIcon(int commandId);
