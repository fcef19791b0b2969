#pragma once
// The six shared fonts. The program's face "宋体" is not installed on Linux; it is mapped to
// an installed CJK face.
#include <QFont>
#include <QString>

extern QFont g_FontLabel;   // 12 x 6: window labels, parameter-set bar
extern QFont g_FontAxis;    // 12 x 6: axis numbers
extern QFont g_FontText;    // 16 x 7: information pane, statistics texts
extern QFont g_FontResult;  // 16 x 0: result line of the curve pane
extern QFont g_FontLarge;   // 24 x 12: headings, confirmation box
extern QFont g_FontTitle;   // 18 x 0: regression dialog

// The installed face that stands for "宋体".
QString SongtiFace();
// The installed face that stands for "黑体" (bold CJK, the parameter-set buttons).
QString HeitiFace();
// Creates the six fonts (needs the GUI application object).
void CreateSharedFonts();
