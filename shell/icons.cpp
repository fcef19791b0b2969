/*
 * Draws the application icon and the 16 x 15 toolbar pictures at run time: each command id gets
 * one Chinese character in navy on grey, in g_FontLabel at 13 pixels.
 */
#include "shell/icons.h"

#include <QPainter>
#include <QPixmap>

#include "shell/fonts.h"
#include "shell/mainframe.h"

QIcon VaroIcon()
{
    QPixmap pm(32, 32);
    pm.fill(QColor(0, 0, 128));
    QPainter p(&pm);
    p.setPen(QPen(QColor(255, 255, 0), 2));
    // A polarogram: flat, one peak, flat.
    const QPoint pts[] = {{2, 26}, {10, 25}, {14, 20}, {16, 6}, {18, 20}, {22, 24}, {30, 23}};
    p.drawPolyline(pts, 7);
    return QIcon(pm);
}

QIcon ToolbarIcon(int id)
{
    // Any id not listed, and the about command, shows a question mark.
    const char* glyph = "?";
    switch (id) {
    case ID_APP_ABOUT: glyph = "?"; break;
    case ID_CONTEXT_HELP: glyph = "帮"; break;
    case ID_SELF_TEST: glyph = "检"; break;
    case ID_NEW_MEASURE: glyph = "新"; break;
    case ID_SAVE_DATA: glyph = "存"; break;
    case ID_OPEN_DATA: glyph = "开"; break;
    case ID_SAVE_PARAMS: glyph = "参"; break;
    case ID_PEAK_SEARCH: glyph = "寻"; break;
    case ID_LINEAR_MODEL: glyph = "线"; break;
    case ID_COMPARE_MODEL: glyph = "比"; break;
    case ID_ADD_MODEL: glyph = "加"; break;
    case ID_DUAL_PEAK: glyph = "双"; break;
    default: break;
    }
    QPixmap pm(16, 15);
    pm.fill(QColor(192, 192, 192));
    QPainter p(&pm);
    QFont f = g_FontLabel;
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QColor(0, 0, 128));
    p.drawText(pm.rect(), Qt::AlignCenter, QString::fromUtf8(glyph));
    return QIcon(pm);
}
