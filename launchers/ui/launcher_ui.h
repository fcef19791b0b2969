#pragma once
// What the two launchers' windows share: the face that stands for "宋体", dialog units, the
// program icon.
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>

// The installed CJK face used where the launchers ask for "宋体".
QString LauncherSongtiFace();

// A dialog font of the given point size (at 96 dots per inch), never antialiased.
QFont DialogFont(const QString& face, int pointSize);

// Dialog units of a template font in pixels, as the dialog manager reckons them: the
// horizontal base is the mean width of the 52 Latin letters, the vertical one the line height.
struct DialogUnits {
    int baseX = 8;
    int baseY = 16;
    int X(int dlu) const { return dlu * baseX / 4; }
    int Y(int dlu) const { return dlu * baseY / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
};
DialogUnits DialogUnitsOf(const QFont& font);

// Icon 128 of both launchers, drawn (no image files).
QIcon LauncherIcon();
