/*
 * Draws GDI-style primitives straight into the pixels of a QImage held in 32-bit RGB form, with
 * colours given as COLORREF values whose low byte is red. The constructor converts the image and
 * caches its bits, row stride and size through TakeBits. Points, lines, rectangles, ellipses and
 * flood fill write those cached bits directly, while text goes through a QPainter, after which
 * TakeBits must run again. Pen, brush, font, colours and alignment are state that each Select or
 * Set call swaps, returning the old value, and MoveTo and LineTo share a current position.
 */
#include "platform/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

QColor ToQColor(COLORREF c)
{
    // COLORREF keeps red in the low byte, then green, then blue: 0x00FF0000 gives pure blue.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

COLORREF FromQColor(const QColor& c) { return RgbRef(c.red(), c.green(), c.blue()); }

// The same unpacking, straight to the packed value stored in a Format_RGB32 pixel, with alpha 255.
static QRgb ToRgb(COLORREF c) { return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

Canvas::Canvas(QImage& target) : img_(&target)
{
    // Drawing writes 32-bit pixels directly, so any other format is converted in place first.
    if (img_->format() != QImage::Format_RGB32) *img_ = img_->convertToFormat(QImage::Format_RGB32);
    // The default font is built once and copied into every canvas.
    static const QFont kDefault = MakeGdiFont(QStringLiteral("WenQuanYi Micro Hei"), 16, 0);
    font_ = kDefault;
    TakeBits();
}

// The cached pointer stays valid only until something detaches or reallocates the image, which is
// why DrawLineText calls this again.
void Canvas::TakeBits()
{
    bits_ = img_->bits();  // detaches once, if the image was shared
    bytesPerLine_ = img_->bytesPerLine();
    w_ = img_->width();
    h_ = img_->height();
}

GdiPen Canvas::SelectPen(const GdiPen& pen)
{
    GdiPen old = pen_;
    pen_ = pen;
    return old;
}

GdiBrush Canvas::SelectBrush(const GdiBrush& brush)
{
    GdiBrush old = brush_;
    brush_ = brush;
    return old;
}

QFont Canvas::SelectFont(const QFont& font)
{
    QFont old = font_;
    font_ = font;
    // Antialiasing is turned off on every selected font, so text keeps the hard pixel edges of the
    // rest of the drawing.
    font_.setStyleStrategy(QFont::NoAntialias);
    return old;
}

// Each setter returns the previous value, so callers can restore it.
COLORREF Canvas::SetTextColor(COLORREF c) { return std::exchange(text_, c); }
COLORREF Canvas::SetBkColor(COLORREF c) { return std::exchange(bk_, c); }
int Canvas::SetBkMode(int mode) { return std::exchange(bkMode_, mode); }
unsigned Canvas::SetTextAlign(unsigned align) { return std::exchange(align_, align); }

void Canvas::Plot(int x, int y, COLORREF c)
{
    // Points outside the image are dropped, so callers may pass any coordinate.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    // Rows are bytesPerLine_ bytes apart, which may be more than four bytes times the width.
    reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_)[x] = ToRgb(c);
}

void Canvas::SetPixel(int x, int y, COLORREF c) { Plot(x, y, c); }

COLORREF Canvas::GetPixel(int x, int y) const
{
    // Outside the image, 0xFFFFFFFF is returned instead of a pixel.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0xFFFFFFFF;
    QRgb p = reinterpret_cast<const QRgb*>(bits_ + y * bytesPerLine_)[x];
    return RgbRef(qRed(p), qGreen(p), qBlue(p));
}

void Canvas::MoveTo(int x, int y)
{
    curX_ = x;
    curY_ = y;
}

// Bresenham, end point excluded (as GDI draws lines).
void Canvas::Line1(int x0, int y0, int x1, int y1, COLORREF c)
{
    // The differences are taken in long long, so even extreme int coordinates cannot overflow. dy
    // is kept negative, so err = dx + dy serves lines in every direction.
    long long dx = std::llabs((long long)x1 - x0), dy = -std::llabs((long long)y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    long long err = dx + dy;
    int x = x0, y = y0;
    const int w = w_, h = h_;
    // The loop stops on reaching the end point without plotting it: (0,0) to (3,0) plots x = 0, 1
    // and 2.
    while (!(x == x1 && y == y1)) {
        Plot(x, y, c);
        // Past the image in the direction of travel: nothing more can be drawn.
        if ((sx > 0 && x >= w) || (sx < 0 && x < 0) || (sy > 0 && y >= h) || (sy < 0 && y < 0))
            break;
        long long e2 = 2 * err;
        // e2 >= dy steps in x and e2 <= dx steps in y. Both may hold at once, which gives a
        // diagonal step.
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

namespace {
// Clips a segment to a box around the image, so that wild coordinates (damaged values)
// cost nothing. Returns false when nothing of it is inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double xmin, double ymin,
                 double xmax, double ymax)
{
    // The segment is taken as x0 + t·dx, y0 + t·dy for t in [0, 1], and each box edge narrows that
    // range of t.
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    auto edge = [&](double p, double q) {
        // A segment parallel to this edge is wholly inside it when q >= 0 and wholly outside
        // otherwise.
        if (p == 0) return q >= 0;
        double r = q / p;
        // p < 0 means the segment enters across this edge, which raises t0. p > 0 means it leaves,
        // which lowers t1. If t0 passes t1, no part is inside.
        if (p < 0) {
            if (r > t1) return false;
            if (r > t0) t0 = r;
        } else {
            if (r < t0) return false;
            if (r < t1) t1 = r;
        }
        return true;
    };
    if (!edge(-dx, x0 - xmin) || !edge(dx, xmax - x0) || !edge(-dy, y0 - ymin) ||
        !edge(dy, ymax - y0))
        return false;
    // All four new ends are computed from the old x0 and y0 before any of them is overwritten.
    double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy, nx1 = x0 + t1 * dx, ny1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
    x1 = nx1;
    y1 = ny1;
    return true;
}
}  // namespace

void Canvas::LineTo(int x, int y)
{
    int x0 = curX_, y0 = curY_, x1 = x, y1 = y;
    // The current point moves even with a null pen, so the next line starts here.
    curX_ = x;
    curY_ = y;
    if (pen_.null) return;
    // Only segments that reach more than 4096 pixels beyond the image are clipped, to a box 64
    // pixels larger than the image. On a 100-pixel-wide image, a line from (-100000, 10) to (50,
    // 10) is cut to start at (-64, 10).
    const int margin = 4096;
    const int w = w_, h = h_;
    auto far = [&](int v, int lim) { return v < -margin || v > lim + margin; };
    if (far(x0, w) || far(x1, w) || far(y0, h) || far(y1, h)) {
        double a = x0, b = y0, c = x1, d = y1;
        if (!ClipSegment(a, b, c, d, -64, -64, w + 64, h + 64)) return;
        x0 = int(std::lround(a));
        y0 = int(std::lround(b));
        x1 = int(std::lround(c));
        y1 = int(std::lround(d));
    }
    int width = std::max(1, pen_.width);
    bool xMajor = std::llabs((long long)x1 - x0) >= std::llabs((long long)y1 - y0);
    // A thick pen draws width parallel one-pixel lines, offset across the main direction. Width 3
    // gives offsets -1, 0 and 1, and width 4 gives -2 to 1.
    int first = -(width / 2);
    for (int o = first; o < first + width; ++o) {
        if (xMajor)
            Line1(x0, y0 + o, x1, y1 + o, pen_.color);
        else
            Line1(x0 + o, y0, x1 + o, y1, pen_.color);
    }
}

void Canvas::FillRect(const CanvasRect& r, COLORREF color)
{
    // Right and bottom are exclusive, and the rectangle is clamped to the image. A rectangle that
    // is empty, inverted or wholly outside fills nothing, because max(l, rr) never lets the end
    // come before the start.
    int l = std::max(0, r.left), t = std::max(0, r.top);
    int rr = std::min(w_, r.right), b = std::min(h_, r.bottom);
    QRgb v = ToRgb(color);
    for (int y = t; y < b; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_);
        std::fill(line + l, line + std::max(l, rr), v);
    }
}

void Canvas::Rectangle(int l, int t, int r, int b)
{
    // The fill covers [l, r) × [t, b), and the outline runs along the last column and row inside
    // it, r - 1 and b - 1.
    if (!brush_.null) FillRect({l, t, r, b}, brush_.color);
    if (pen_.null) return;
    GdiPen keep = pen_;
    int x0 = curX_, y0 = curY_;
    MoveTo(l, t);
    LineTo(r - 1, t);
    LineTo(r - 1, b - 1);
    LineTo(l, b - 1);
    // Each side leaves out its end point, which the next side starts on, so every corner is drawn
    // once.
    LineTo(l, t);
    pen_ = keep;
    // The current position is put back, so drawing a rectangle does not move it.
    MoveTo(x0, y0);
}

void Canvas::Ellipse(int l, int t, int r, int b)
{
    // An empty or inverted box draws nothing.
    if (r <= l || b <= t) return;
    // The centre lies between the middle pixels and the radii are half the box size: a box from 0
    // to 4 gives centre 1.5 and radius 2.
    const double cx = (l + r - 1) / 2.0, cy = (t + b - 1) / 2.0;
    const double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
    auto inside = [&](int x, int y) {
        if (x < l || x >= r || y < t || y >= b) return false;
        double u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    };
    for (int y = t; y < b; ++y) {
        for (int x = l; x < r; ++x) {
            if (!inside(x, y)) continue;
            // A pixel inside the ellipse with any of its four neighbours outside is outline and is
            // drawn with the pen; the rest is filled with the brush. Neighbours outside the box
            // count as outside.
            bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                        !inside(x, y + 1);
            if (edge && !pen_.null)
                Plot(x, y, pen_.color);
            else if (!edge && !brush_.null)
                Plot(x, y, brush_.color);
        }
    }
}

void Canvas::FloodFill(int x, int y, COLORREF border)
{
    const int w = w_, h = h_;
    // Fills the 4-connected area around (x, y) that is bounded by pixels of the border colour,
    // using an explicit stack instead of recursion.
    if (brush_.null || x < 0 || y < 0 || x >= w || y >= h) return;
    // Starting on the border colour fills nothing.
    if (GetPixel(x, y) == border) return;
    const COLORREF fill = brush_.color;
    // The marks of visited pixels are kept between calls and only the visited ones are
    // cleared again: the live view fills a small dot on every tick of the display.
    static thread_local std::vector<char> seen;
    static thread_local std::vector<size_t> visited;
    // The mark array only grows. It is reallocated and zeroed only when an image needs more marks
    // than it holds.
    if (seen.size() < size_t(w) * size_t(h)) seen.assign(size_t(w) * size_t(h), 0);
    visited.clear();
    std::vector<std::pair<int, int>> stack{{x, y}};
    while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        if (px < 0 || py < 0 || px >= w || py >= h) continue;
        const size_t at = size_t(py) * size_t(w) + size_t(px);
        // Pixels are skipped because they are marked, not because of their colour, so a fill
        // colour equal to the existing colour still comes to an end.
        if (seen[at] || GetPixel(px, py) == border) continue;
        seen[at] = 1;
        visited.push_back(at);
        Plot(px, py, fill);
        stack.push_back({px + 1, py});
        stack.push_back({px - 1, py});
        stack.push_back({px, py + 1});
        stack.push_back({px, py - 1});
    }
    // Only the marks set in this call are cleared, leaving the whole array zero for the next call.
    for (size_t at : visited) seen[at] = 0;
}

int Canvas::TextWidth(const std::string& utf8) const
{
    return QFontMetrics(font_).horizontalAdvance(QString::fromStdString(utf8));
}

int Canvas::TextHeight() const { return QFontMetrics(font_).height(); }

void Canvas::DrawLineText(int x, int top, const std::string& line, const CanvasRect* clip)
{
    QString s = QString::fromStdString(line);
    QFontMetrics fm(font_);
    int w = fm.horizontalAdvance(s), h = fm.height();
    // A QPainter on the image may detach it or change its bits, so the painter is ended before
    // TakeBits refreshes the cache.
    QPainter p(img_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    if (clip) p.setClipRect(QRect(clip->left, clip->top, clip->Width(), clip->Height()));
    // In opaque mode, the background box is the text's advance width by the line height, starting
    // at the top-left point.
    if (bkMode_ == kOpaque) p.fillRect(QRect(x, top, w, h), ToQColor(bk_));
    if (!s.isEmpty()) {
        p.setFont(font_);
        p.setPen(ToQColor(text_));
        // drawText takes a point on the baseline, so the top is moved down by the ascent.
        p.drawText(QPoint(x, top + fm.ascent()), s);
    }
    p.end();
    TakeBits();  // a painter may have detached the image
}

void Canvas::TextOut(int x, int y, const std::string& utf8)
{
    QFontMetrics fm(font_);
    int w = TextWidth(utf8);
    int x0 = x;
    // Centred text moves left by half its width and right-aligned text by its whole width: width
    // 40 at x = 100 starts at 80 or at 60.
    if ((align_ & kTaCenter) == kTaCenter)
        x0 = x - w / 2;
    else if (align_ & kTaRight)
        x0 = x - w;
    int top = y;
    // Baseline alignment lifts the top by the ascent and bottom alignment by the line height;
    // otherwise y is the top.
    if ((align_ & kTaBaseline) == kTaBaseline)
        top = y - fm.ascent();
    else if (align_ & kTaBottom)
        top = y - fm.height();
    DrawLineText(x0, top, utf8, nullptr);
}

void Canvas::DrawText(const std::string& utf8, const CanvasRect& r, unsigned format)
{
    std::vector<std::string> lines;
    // Single-line mode drops line breaks. Otherwise lines split at "\n" and "\r" is ignored, so a
    // trailing newline gives an empty last line.
    if (format & kDtSingleLine) {
        std::string one;
        for (char c : utf8)
            if (c != '\n' && c != '\r') one += c;
        lines.push_back(one);
    } else {
        std::string cur;
        for (char c : utf8) {
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        lines.push_back(cur);
    }
    const int lh = TextHeight();
    int top = r.top;
    // Vertical centring applies only to single-line text. A rectangle 30 high with a line height
    // of 16 puts the top 7 pixels down.
    if ((format & kDtSingleLine) && (format & kDtVCenter)) top = r.top + (r.Height() - lh) / 2;
    for (const std::string& line : lines) {
        int w = TextWidth(line);
        int x = r.left;
        if (format & kDtCenter)
            x = r.left + (r.Width() - w) / 2;
        else if (format & kDtRight)
            x = r.right - w;
        // Lines that start at or below the bottom are not drawn. A line partly inside is clipped
        // to r by DrawLineText.
        if (top >= r.bottom) break;
        DrawLineText(x, top, line, &r);
        top += lh;
    }
}

QFont MakeGdiFont(const QString& face, int height, int width)
{
    QFont f(face);
    f.setWeight(QFont::Normal);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
    f.setHintingPreference(QFont::PreferFullHinting);
    // A GDI height is the cell height (ascent plus descent): take the largest pixel size
    // whose line fits it.
    int px = std::max(1, height);
    f.setPixelSize(px);
    while (px > 1 && QFontMetrics(f).height() > height) f.setPixelSize(--px);
    if (width > 0) {
        int avg = QFontMetrics(f).horizontalAdvance(QLatin1Char('0'));
        // The width request becomes a stretch percentage of the advance of '0', limited to 50 to
        // 200. Width 6 over an advance of 8 gives 75.
        if (avg > 0 && avg != width) f.setStretch(std::clamp(100 * width / avg, 50, 200));
    }
    return f;
}
