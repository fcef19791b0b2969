/*
 * Picks installed Chinese font families for the program's two faces and builds the six shared
 * fonts from SongtiFace's choice through MakeGdiFont.
 */
#include "shell/fonts.h"

#include <QFontDatabase>

#include "platform/canvas.h"

QFont g_FontLabel;
QFont g_FontAxis;
QFont g_FontText;
QFont g_FontResult;
QFont g_FontLarge;
QFont g_FontTitle;

QString SongtiFace()
{
    static const char* const kFaces[] = {"宋体", "SimSun", "WenQuanYi Micro Hei",
                                         "Noto Sans CJK SC", "Noto Serif CJK SC",
                                         "AR PL UMing CN"};
    const QStringList families = QFontDatabase::families();
    // The first listed family the font database has wins, compared without case; when none is
    // found the fixed fallback name is returned anyway.
    for (const char* f : kFaces) {
        QString face = QString::fromUtf8(f);
        if (families.contains(face, Qt::CaseInsensitive)) return face;
    }
    return QStringLiteral("WenQuanYi Micro Hei");
}

QString HeitiFace()
{
    static const char* const kFaces[] = {"黑体", "SimHei", "WenQuanYi Zen Hei",
                                         "Noto Sans CJK SC", "WenQuanYi Micro Hei"};
    const QStringList families = QFontDatabase::families();
    for (const char* f : kFaces) {
        QString face = QString::fromUtf8(f);
        if (families.contains(face, Qt::CaseInsensitive)) return face;
    }
    // Falls back to SongtiFace's choice rather than to a fixed name of its own.
    return SongtiFace();
}

// Call once the GUI application exists; DualPeakBitmap and ToolbarIcon copy g_FontLabel, so they
// get this face only after the call.
void CreateSharedFonts()
{
    const QString face = SongtiFace();
    g_FontLabel = MakeGdiFont(face, 12, 6);
    g_FontAxis = MakeGdiFont(face, 12, 6);
    g_FontText = MakeGdiFont(face, 16, 7);
    g_FontResult = MakeGdiFont(face, 16, 0);
    g_FontLarge = MakeGdiFont(face, 24, 12);
    g_FontTitle = MakeGdiFont(face, 18, 0);
}
