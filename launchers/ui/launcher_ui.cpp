/*
 * Helpers shared by the launchers' windows. They pick an installed face for "宋体", build a
 * pixel-sized, non-antialiased font from a point size, and measure a font's dialog units. They
 * also draw the program icon in memory. The splash feeds the DialogFont result to DialogUnitsOf to
 * size its layout.
 */
#include "launchers/ui/launcher_ui.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QString LauncherSongtiFace()
{
    static const char* const kFaces[] = {"宋体", "SimSun", "WenQuanYi Micro Hei",
                                         "Noto Sans CJK SC", "Noto Serif CJK SC",
                                         "AR PL UMing CN"};
    const QStringList families = QFontDatabase::families();
    for (const char* f : kFaces) {
        const QString face = QString::fromUtf8(f);
        if (families.contains(face, Qt::CaseInsensitive)) return face;
    }
    // Returned even when none of the listed families is installed.
    return QStringLiteral("WenQuanYi Micro Hei");
}

QFont DialogFont(const QString& face, int pointSize)
{
    QFont f(face);
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    // Points to pixels at 96 dpi, rounded to nearest and kept at least 1: 20 pt gives (1920 + 36)
    // / 72 = 27 px.
    f.setPixelSize(std::max(1, (pointSize * 96 + 36) / 72));
    return f;
}

DialogUnits DialogUnitsOf(const QFont& font)
{
    const QFontMetrics fm(font);
    const int letters =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    DialogUnits u;
    // letters / 26 is twice the mean letter width, and adding 1 before halving rounds it: an
    // advance of 390 px gives 15, then (15 + 1) / 2 = 8 for a mean of 7.5.
    u.baseX = std::max(1, (letters / 26 + 1) / 2);
    u.baseY = std::max(1, fm.height());
    return u;
}

QIcon LauncherIcon()
{
    QPixmap pm(32, 32);
    pm.fill(QColor(0, 0, 128));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    // A circular arrow: the program goes round once more.
    p.setPen(QPen(QColor(255, 255, 0), 3));
    // Angles are in sixteenths of a degree. The arc starts at 12 o'clock and runs 270°
    // counterclockwise, leaving the top-right quarter open; the arrowhead sits on the arc's start
    // at (16, 6), pointing right.
    p.drawArc(QRect(6, 6, 20, 20), 90 * 16, 270 * 16);
    QPainterPath head;
    head.moveTo(16, 1);
    head.lineTo(22, 6);
    head.lineTo(16, 11);
    head.closeSubpath();
    p.fillPath(head, QColor(255, 255, 0));
    return QIcon(pm);
}
