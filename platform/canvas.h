#pragma once
// A small drawing surface with the semantics of a GDI device context, onto a QImage:
// selected pen, brush and font, text colour, background colour and mode, text alignment,
// current position. No antialiasing: every pixel is either untouched or exactly the colour
// drawn, so the curve pane looks the same everywhere and tests can check single pixels.
#include <QFont>
#include <QImage>
#include <string>

// Colours as 0x00BBGGRR values.
using COLORREF = unsigned int;
constexpr COLORREF RgbRef(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

struct CanvasRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct GdiPen {
    int width = 1;  // pixels; 0 counts as 1
    COLORREF color = 0;
    bool null = false;  // draws nothing
};

struct GdiBrush {
    COLORREF color = 0xFFFFFF;
    bool null = false;  // hollow
};

// Text alignment flags (combine one horizontal and one vertical).
enum : unsigned {
    kTaLeft = 0,
    kTaRight = 2,
    kTaCenter = 6,
    kTaTop = 0,
    kTaBottom = 8,
    kTaBaseline = 24,
};
// Background modes.
enum : int { kTransparent = 1, kOpaque = 2 };
// DrawText formats.
enum : unsigned {
    kDtLeft = 0,
    kDtCenter = 1,
    kDtRight = 2,
    kDtVCenter = 4,
    kDtSingleLine = 32,
};

class Canvas {
public:
    // Draws into target, which must outlive the canvas (converted to RGB32 if needed).
    explicit Canvas(QImage& target);

    int Width() const { return w_; }
    int Height() const { return h_; }

    // Each Select returns what was selected before, as SelectObject does.
    GdiPen SelectPen(const GdiPen& pen);
    GdiBrush SelectBrush(const GdiBrush& brush);
    QFont SelectFont(const QFont& font);
    COLORREF SetTextColor(COLORREF c);
    COLORREF SetBkColor(COLORREF c);
    int SetBkMode(int mode);
    unsigned SetTextAlign(unsigned align);
    const GdiPen& Pen() const { return pen_; }

    void MoveTo(int x, int y);
    // Line from the current position with the current pen; the end point is not drawn.
    void LineTo(int x, int y);
    // right and bottom exclusive.
    void FillRect(const CanvasRect& r, COLORREF color);
    // Outline with the pen, inside with the brush; right and bottom exclusive.
    void Rectangle(int l, int t, int r, int b);
    void Ellipse(int l, int t, int r, int b);
    // Fills the area around (x, y) bounded by the border colour with the current brush.
    void FloodFill(int x, int y, COLORREF border);
    void SetPixel(int x, int y, COLORREF c);
    COLORREF GetPixel(int x, int y) const;

    // One line of text at (x, y) by the current alignment, colours and background mode.
    void TextOut(int x, int y, const std::string& utf8);
    // Text into a rectangle, clipped to it; lines break only at line feeds unless
    // kDtSingleLine.
    void DrawText(const std::string& utf8, const CanvasRect& r, unsigned format);
    // Extent of one line in the selected font.
    int TextWidth(const std::string& utf8) const;
    int TextHeight() const;

private:
    void Plot(int x, int y, COLORREF c);
    // The image's pixels, taken once: QImage::scanLine on a non-const image checks for a
    // detach on every call, far too slow per pixel.
    void TakeBits();
    void Line1(int x0, int y0, int x1, int y1, COLORREF c);
    void DrawLineText(int x, int top, const std::string& line, const CanvasRect* clip);

    QImage* img_;
    uchar* bits_ = nullptr;
    qsizetype bytesPerLine_ = 0;
    int w_ = 0;
    int h_ = 0;
    GdiPen pen_;
    GdiBrush brush_;
    QFont font_;
    COLORREF text_ = 0x000000;
    COLORREF bk_ = 0xFFFFFF;
    int bkMode_ = kOpaque;
    unsigned align_ = kTaLeft | kTaTop;
    int curX_ = 0;
    int curY_ = 0;
};

// A font as the shared fonts are made: face, cell height in pixels, average character
// width (0: the face's own), weight 400; never antialiased.
QFont MakeGdiFont(const QString& face, int height, int width);
