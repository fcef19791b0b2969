#include "shell/curve_pane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <limits>

#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "shell/fonts.h"

int g_FramePenColor = 0x00191919;
const COLORREF g_CurveColors[10] = {0x0000FF00, 0x00FFFF00, 0x0000FFFF, 0x00FF32FF, 0x00FF3232,
                                    0x00196419, 0x003264FF, 0x0064FF96, 0x000096C8, 0x00FFFFFF};
int g_SpanLow = 65535;
int g_SpanHigh = -65535;

namespace {
int ToInt(long long v)
{
    return int(std::clamp<long long>(v, std::numeric_limits<int>::min(),
                                     std::numeric_limits<int>::max()));
}

void ResetSpan()
{
    g_SpanLow = 65535;
    g_SpanHigh = -65535;
}

// Pixel positions from stored indices and readings: a damaged file may hold any value, so
// positions are kept well outside the pane but far from the int range.
int Px(long long v) { return int(std::clamp<long long>(v, -1000000, 1000000)); }

int ScreenY(int v)
{
    AdcToScreenY(v);
    return Px(v);
}
}  // namespace

// Readings are 1024..3072; wider values (a damaged file) are taken in 64 bits so that
// they cannot overflow.
void AdcToScreenY(int& v)
{
    long long x = v;
    long long d = x > 0 ? 5 * (1024 - x) : 5 * (x < 0 ? -x : x);
    v = ToInt(d * 100 / 2048 + 520);
}

void AdcToScreenPoint(int& x, int& v)
{
    AdcToScreenY(v);
    x = ToInt((long long)x + 40);
}

void ScreenToAdc(int& x, int& y)
{
    y = ToInt(((520 - (long long)y) * 2048) / 500 + 1024);
    x = ToInt((long long)x - 40);
}

std::string FormatNumber(const char* format, double value)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string TrimNumberText(std::string text, double value)
{
    const size_t n = text.size();
    if (n < 3 || text[n - 3] != '.') return text;
    if (text[n - 2] == '0' && text[n - 1] == '0') return FormatNumber("%.f", value);
    if (text[n - 1] == '0') return FormatNumber("%.1f", value);
    return text;
}

int TangentAt(int p, double slope, double intercept)
{
    double v = p * slope + intercept;
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return int(v);  // truncation toward zero
}

AxisLabels MakeAxisLabels(const ParamSet& src)
{
    AxisLabels a;
    const double perDivision = src.scanVoltage * 0.1;
    double fullScale = 0;
    Text unit;
    RangeToScale(src.range, fullScale, unit);
    const double origin = src.origin;
    a.unitLabel = "(" + unit.str() + ")";
    for (int i = 0; i <= 10; ++i) {
        const double value = i * fullScale;
        const double potential = origin - i * perDivision;
        a.values[i] = TrimNumberText(FormatNumber("%.2f", value), value);
        a.potentials[i] = TrimNumberText(FormatNumber("%.2f", potential), potential);
    }
    return a;
}

void DrawCurveFrame(Canvas& dc, CanvasRect rect)
{
    const int W = rect.right, H = rect.bottom;
    dc.FillRect({0, 0, 40, H}, kMarginColor);
    dc.FillRect({0, H - 20, W, H}, kMarginColor);
    dc.FillRect({W - 40, 0, W, H}, kMarginColor);
    dc.FillRect({40, 0, W - 38, H - 20}, 0x000000);

    const COLORREF gridColor = COLORREF(g_FramePenColor);
    const GdiPen thin{1, gridColor}, thick{2, gridColor};
    GdiPen oldPen = dc.SelectPen(thin);
    dc.SelectPen(thick);
    for (int k = 0; k <= 10; ++k) {
        dc.MoveTo(40, 20 + 50 * k);
        dc.LineTo(W - 40, 20 + 50 * k);
    }
    dc.SelectPen(thin);
    for (int j = 0; j <= 4; ++j) {
        for (int m = 0; m <= 9; ++m) {
            const int y = 30 + 10 * j + 50 * m;
            dc.MoveTo(40, y);
            dc.LineTo(W - 40, y);
        }
    }

    QFont oldFont = dc.SelectFont(g_FontAxis);
    dc.SetBkMode(kTransparent);

    const CCurveProcessor& p = g_Processor;
    const ParamSet& src = p.m_State == 3 ? g_DisplayRecord.m_Params : p.m_Live;
    const AxisLabels labels = MakeAxisLabels(src);

    dc.SetTextAlign(kTaCenter | kTaTop);
    dc.TextOut(20, 0, labels.unitLabel);
    dc.TextOut(W - 16, 525, "(mv)");
    const bool odd = src.method % 2 != 0;
    for (int i = 0; i <= 10; ++i) {
        const int x = 40 + 50 * i, yv = 513 - 50 * i;
        const std::string& valueText = labels.values[i];
        const std::string& potentialText = labels.potentials[i];
        dc.TextOut(20, yv, valueText);
        dc.TextOut(W - 18, yv, valueText);
        if ((!odd && x == 40) || (odd && x == 540)) {
            dc.SetBkColor(kStartLabelColor);
            dc.SetBkMode(kOpaque);
        }
        if ((!odd && x == 540) || (odd && x == 40)) {
            dc.SetBkColor(kEndLabelColor);
            dc.SetBkMode(kOpaque);
        }
        if (p.m_DisplayTick > 15 && p.m_State != 3) dc.SetBkMode(kTransparent);
        dc.TextOut(x, 525, potentialText);
        dc.SetBkMode(kTransparent);
    }
    dc.SelectFont(oldFont);

    for (int a = 41; a <= W - 39; a += 50) {
        dc.SelectPen(thick);
        dc.MoveTo(a, 20);
        dc.LineTo(a, 520);
        dc.SelectPen(thin);
        for (int b = a + 10; b <= a + 50 && b < W - 40; b += 10) {
            dc.MoveTo(b, 20);
            dc.LineTo(b, 520);
        }
    }
    dc.SelectPen(oldPen);
}

namespace {
// Columns 1..last by the column rule, drawing only those from first on (the span pair
// still follows every column before them); the bounds of what was drawn are added to drawn.
void DrawCurveColumnsFrom(Canvas& dc, const int* points, int first, int last, bool mirrored,
                          CanvasRect rect, QRect* drawn)
{
    ResetSpan();
    last = std::min(last, 1999);
    const COLORREF color = dc.Pen().color;
    for (int f = 1; f <= last; ++f) {
        const int x = mirrored ? rect.right - 39 - f : rect.left + 39 + f;
        if (!mirrored && x > rect.right - 40) break;
        if (mirrored && x < rect.left + 40) break;
        int lo = points[f], hi = points[f];
        if (g_SpanHigh >= g_SpanLow) {
            lo = std::min(lo, g_SpanHigh);
            hi = std::max(hi, g_SpanLow);
        }
        if (f >= first) {
            const int ylo = ScreenY(lo), yhi = ScreenY(hi);
            if (ylo == yhi) {
                dc.SetPixel(x, ylo, color);
            } else {
                dc.MoveTo(x, ylo);
                dc.LineTo(x, yhi);
            }
            if (drawn)
                *drawn |= QRect(QPoint(x, std::min(ylo, yhi)), QPoint(x, std::max(ylo, yhi)));
        }
        g_SpanLow = lo;
        g_SpanHigh = hi;
    }
}
}  // namespace

void DrawCurveColumns(Canvas& dc, const int* points, int last, bool mirrored, CanvasRect rect)
{
    DrawCurveColumnsFrom(dc, points, 1, last, mirrored, rect, nullptr);
}

namespace {
// No overlays during the self test and the range test.
void DropOverlaysInTests()
{
    CCurveProcessor& p = g_Processor;
    if (p.m_TestCode == 107 || p.m_TestCode == 101) p.m_RingNext = 0;
}

// The number of points of the live curve drawn (and read) on this tick.
int LivePointCount()
{
    return g_ScanComplete == 1 ? 500 : std::min(g_SampleCount, 1999);
}
}  // namespace

namespace {
// The red dot at the start of the live curve (none before the first reading), drawn in the
// selected pen and filled red. Its box, for the layered compose below.
QRect LiveDotBox(int W)
{
    const CCurveProcessor& p = g_Processor;
    if (LivePointCount() < 0) return {};
    const int value = p.m_ScanActive == 1 ? g_Scan[1] : g_Scan[0];
    const int x = IsAnodicMethod(p.m_Live.method) ? W - 40 : 40;
    const int y = ScreenY(value);
    return QRect(QPoint(x - 4, y - 4), QPoint(x + 3, y + 3));
}

void DrawLiveDot(Canvas& dc, int W)
{
    const QRect box = LiveDotBox(W);
    if (box.isNull()) return;
    const int x = box.left() + 4, y = box.top() + 4;
    dc.Ellipse(x - 4, y - 4, x + 4, y + 4);
    GdiBrush oldBrush = dc.SelectBrush({kRed});
    dc.FloodFill(x, y, kRed);
    dc.SelectBrush(oldBrush);
}

// The ring's scans, columns 1..last of each, in their colours.
void DrawRingOverlays(Canvas& dc, CanvasRect rect, int last)
{
    const bool mirrored = IsAnodicMethod(g_Processor.m_Live.method);
    const int overlays = std::clamp(g_Processor.m_RingNext, 0, 10);
    for (int i = 0; i < overlays; ++i) {
        dc.SelectPen({1, g_CurveColors[i]});
        DrawCurveColumns(dc, g_ScanRing[i], last, mirrored, rect);
    }
}

void DrawLiveScan(Canvas& dc, CanvasRect rect)
{
    dc.SelectPen({1, kRed});
    DrawCurveColumns(dc, g_Scan, LivePointCount(), IsAnodicMethod(g_Processor.m_Live.method), rect);
}
}  // namespace

void DrawLiveCurve(Canvas& dc, CanvasRect rect)
{
    GdiPen oldPen = dc.SelectPen({1, kRed});
    ResetSpan();
    DrawLiveDot(dc, rect.right);
    DropOverlaysInTests();
    DrawRingOverlays(dc, rect, 500);
    DrawLiveScan(dc, rect);
    dc.SelectPen(oldPen);
}

int MarkX(int left, int index) { return Px((long long)left + 40 + index); }

int EvalCurveAt(const PeakMarkData& d, int k)
{
    long long idx = d.mirrored ? 500LL - k : k;
    return d.curve[std::clamp<long long>(idx, 0, 1999)];
}

void DrawWindowBox(Canvas& dc, int x0, int x1, int top, int bottom)
{
    dc.MoveTo(x0, top);
    dc.LineTo(x0, bottom);
    dc.LineTo(x1, bottom);
    dc.LineTo(x1, top);
    dc.LineTo(x0, top);
}

void DrawCross(Canvas& dc, int x, int y)
{
    dc.MoveTo(x - 3, y - 3);
    dc.LineTo(x + 3, y + 3);
    dc.MoveTo(x + 3, y - 3);
    dc.LineTo(x - 3, y + 3);
}

void DrawMarkLines(Canvas& dc, const PeakMarkData& d, int left)
{
    const int M = d.maxIndex, V = d.minIndex;
    const int xM = Px((long long)left + 40 + M), xV = Px((long long)left + 40 + V);
    auto arrows = [&](int x, int y, int dy) {
        dc.MoveTo(x, y);
        dc.LineTo(x - 2, y + dy);
        dc.MoveTo(x, y);
        dc.LineTo(x + 2, y + dy);
    };
    if (d.mode == 3) {
        const int x0 = Px((long long)left + 40 + d.start), x1 = Px((long long)x0 + d.width);
        const int end = int(std::clamp<long long>((long long)d.start + d.width, INT_MIN, INT_MAX));
        dc.MoveTo(x0, ScreenY(TangentAt(d.start, d.slope, d.intercept)));
        dc.LineTo(x1, ScreenY(TangentAt(end, d.slope, d.intercept)));
        const int yl = ScreenY(TangentAt(V, d.slope, d.intercept));
        const int yc = ScreenY(EvalCurveAt(d, V));
        dc.MoveTo(xV, yl);
        dc.LineTo(xV, yc);
        arrows(xV, yl, 6);
        arrows(xV, yc, -6);
    } else {
        const int yv = ScreenY(EvalCurveAt(d, V)), ym = ScreenY(EvalCurveAt(d, M));
        dc.MoveTo(xV, yv);
        dc.LineTo(xM, yv);
        dc.MoveTo(xM, ym);
        dc.LineTo(xM, yv);
        arrows(xM, ym, 6);
        arrows(xM, yv, -6);
    }
}

void DrawResultLine(Canvas& dc, CanvasRect rect, double potential, double value,
                    const std::string& unit)
{
    QFont oldFont = dc.SelectFont(g_FontResult);
    dc.SetBkMode(kTransparent);
    dc.SetTextAlign(kTaCenter | kTaBottom);
    dc.SetTextColor(kWhite);
    char buf[640];
    std::snprintf(buf, sizeof buf, "【出峰电位：%.2f mV】     【峰峰值：%.5f %s】", potential, value,
                  unit.c_str());
    dc.TextOut(rect.left + (rect.right - rect.left) / 2, rect.top + 20, buf);
    dc.SetTextColor(0x000000);
    dc.SelectFont(oldFont);
}

namespace {
// The marks of live element e on the scan being received.
void DrawLiveElement(Canvas& dc, CanvasRect rect, int e, const GdiPen& boxPen, bool resultLine)
{
    const CCurveProcessor& p = g_Processor;
    const MeasureWindow& w = p.m_Window[e];
    const int x0 = rect.left + 40 + w.start, x1 = x0 + w.width;
    const int top = rect.top + 20, bottom = rect.bottom - 20;
    dc.SelectPen(boxPen);
    DrawWindowBox(dc, x0, x1, top, bottom);

    QFont oldFont = dc.SelectFont(g_FontLabel);
    dc.SetBkMode(kTransparent);
    dc.SetTextColor(kYellow);
    dc.SetTextAlign(kTaLeft | kTaTop);
    char label[512];
    std::snprintf(label, sizeof label, "元素%d-[%s]", e + 1, p.m_Element[e].name.c_str());
    dc.TextOut(x0 + 3, 23, label);
    dc.SelectFont(oldFont);

    PeakMarkData d;
    d.start = w.start;
    d.width = w.width;
    d.mode = w.mode;
    d.maxIndex = p.m_MaxIndex[e];
    d.minIndex = p.m_MinIndex[e];
    d.slope = p.m_TangentSlope[e];
    d.intercept = p.m_TangentIntercept[e];
    d.curve = ReceivedScan();  // the marks of the evaluated scan, not of the end word
    d.mirrored = IsAnodicMethod(p.m_Live.method);
    dc.SelectPen({1, kGreen});
    DrawMarkLines(dc, d, rect.left);
    dc.SelectPen({1, kYellow});
    DrawCross(dc, MarkX(rect.left, d.maxIndex), ScreenY(EvalCurveAt(d, d.maxIndex)));
    DrawCross(dc, MarkX(rect.left, d.minIndex), ScreenY(EvalCurveAt(d, d.minIndex)));
    if (resultLine)
        DrawResultLine(dc, rect, p.m_PeakPotential[e], p.m_PeakValue[e], p.m_PeakUnit[e].str());
}

bool WindowDrawable(const MeasureWindow& w)
{
    return w.start >= 0 && (long long)w.start + w.width <= 500;
}
}  // namespace

void DrawPeakMarks(Canvas& dc, CanvasRect rect)
{
    const CCurveProcessor& p = g_Processor;
    const int e = p.m_Current.index;
    if (e < 0 || e > 1 || !WindowDrawable(p.m_Window[e])) return;
    GdiPen oldPen = dc.SelectPen({1, kWindowBoxColor});
    if (g_ScanComplete == 1) DrawLiveElement(dc, rect, e, {1, kWindowBoxColor}, true);
    dc.SelectPen(oldPen);
}

void DrawDualPeakMarks(Canvas& dc, CanvasRect rect)
{
    const CCurveProcessor& p = g_Processor;
    GdiPen oldPen = dc.SelectPen({1, kWindowBoxColor});
    if (g_ScanComplete == 1) {
        for (int k = 0; k < 2; ++k) {
            if (!WindowDrawable(p.m_Window[k])) continue;
            const bool selected = k == g_DualPeakSel;
            DrawLiveElement(dc, rect, k, {1, selected ? kSelectedBoxColor : kWindowBoxColor},
                            selected);
        }
    }
    dc.SelectPen(oldPen);
}

namespace {
// What the frame's pixels depend on. The potential labels blink with the display tick, so
// there are two frames, with and without their backgrounds.
struct FrameKey {
    int w = -1, h = -1;
    int range = 0, origin = 0, scanVoltage = 0, method = 0;
    int penColor = 0;
    bool labelsShown = false;
    QFont font;
    bool operator==(const FrameKey&) const = default;
};

struct CachedFrame {
    FrameKey key;
    QImage image;
};

const QImage& FrameImage(int w, int h)
{
    static CachedFrame cache[2];
    const CCurveProcessor& p = g_Processor;
    const ParamSet& src = p.m_State == 3 ? g_DisplayRecord.m_Params : p.m_Live;
    FrameKey key;
    key.w = w;
    key.h = h;
    key.range = src.range;
    key.origin = src.origin;
    key.scanVoltage = src.scanVoltage;
    key.method = src.method;
    key.penColor = g_FramePenColor;
    key.labelsShown = !(p.m_DisplayTick > 15 && p.m_State != 3);
    key.font = g_FontAxis;
    CachedFrame& c = cache[key.labelsShown ? 1 : 0];
    if (!(c.key == key) || c.image.isNull()) {
        c.image = QImage(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
        c.image.fill(Qt::black);
        Canvas dc(c.image);
        DrawCurveFrame(dc, {0, 0, w, h});
        c.key = key;
    }
    return c.image;
}
}  // namespace

namespace {
// The frame with the ring's scans over it: the ring changes once a scan, the frame on its own
// inputs, so the overlays are drawn again only then, not on every tick.
const QImage& OverlayLayer(int w, int h)
{
    struct Layer {
        qint64 frame = 0;
        std::vector<int> ring;  // overlay count, then points 0..500 of each
        QImage image;
    };
    static Layer cache[2];
    const QImage& frame = FrameImage(w, h);
    const CCurveProcessor& p = g_Processor;
    const int overlays = std::clamp(p.m_RingNext, 0, 10);
    std::vector<int> ring{overlays};
    for (int i = 0; i < overlays; ++i) ring.insert(ring.end(), g_ScanRing[i], g_ScanRing[i] + 501);
    Layer& c = cache[p.m_DisplayTick > 15 && p.m_State != 3 ? 0 : 1];
    if (c.frame != frame.cacheKey() || c.ring != ring || c.image.isNull()) {
        // Into the layer's own buffer when it can be reused: a fresh one each scan costs
        // more than the copy.
        if (c.image.size() == frame.size() && c.image.format() == frame.format() &&
            c.image.isDetached())
            std::memcpy(c.image.bits(), frame.constBits(), size_t(frame.sizeInBytes()));
        else
            c.image = frame.copy();
        Canvas dc(c.image);
        DrawRingOverlays(dc, {0, 0, w, h}, 500);
        c.frame = frame.cacheKey();
        c.ring = std::move(ring);
    }
    return c.image;
}
}  // namespace

void ComposeLiveImageInto(QImage& img, int w, int h)
{
    DropOverlaysInTests();
    const QImage& layer = OverlayLayer(w, h);
    // Reuse the buffer when nobody else holds it; the cached layer is copied, not redrawn.
    if (img.size() != layer.size() || img.format() != layer.format() || !img.isDetached())
        img = QImage(layer.size(), layer.format());
    std::memcpy(img.bits(), layer.constBits(), size_t(layer.sizeInBytes()));
    Canvas dc(img);
    const CanvasRect rect{0, 0, w, h};
    // The dot lies under the overlays: over the layer, the columns it covers (1..5 of each
    // scan) are drawn again on top. A dot not wholly inside the pane (it cannot be, for
    // stored readings) could fill beyond its outline: then everything is drawn in order.
    const QRect dot = LiveDotBox(w);
    GdiPen oldPen = dc.SelectPen({1, kRed});
    ResetSpan();
    if (dot.isNull() || QRect(0, 0, w, h).contains(dot)) {
        DrawLiveDot(dc, w);
        if (!dot.isNull()) DrawRingOverlays(dc, rect, 5);
        DrawLiveScan(dc, rect);
    } else {
        std::memcpy(img.bits(), FrameImage(w, h).constBits(), size_t(layer.sizeInBytes()));
        DrawLiveDot(dc, w);
        DrawRingOverlays(dc, rect, 500);
        DrawLiveScan(dc, rect);
    }
    dc.SelectPen(oldPen);
    if (g_DualPeakMode)
        DrawDualPeakMarks(dc, rect);
    else
        DrawPeakMarks(dc, rect);
}

LiveInputs CaptureLiveInputs(int w, int h)
{
    DropOverlaysInTests();  // as the compose does, before the ring is read
    CCurveProcessor& p = g_Processor;
    const ParamSet& src = p.m_State == 3 ? g_DisplayRecord.m_Params : p.m_Live;
    LiveInputs in;
    auto& v = in.values;
    auto real = [&v](double d) {
        long long bits;
        static_assert(sizeof bits == sizeof d);
        std::memcpy(&bits, &d, sizeof d);
        v.push_back(bits);
    };
    // The frame.
    v.insert(v.end(), {w, h, p.m_State, src.range, src.origin, src.scanVoltage, src.method,
                       g_FramePenColor, p.m_DisplayTick > 15 && p.m_State != 3});
    // The live curve and the ring.
    const int n = LivePointCount();
    const int overlays = std::clamp(p.m_RingNext, 0, 10);
    v.insert(v.end(), {p.m_Live.method, g_ScanComplete, p.m_ScanActive, p.m_TestCode, overlays,
                       g_DualPeakMode, g_DualPeakSel, p.m_Current.index});
    in.points = n;
    in.scan.assign(g_Scan, g_Scan + std::max(n, 1) + 1);
    v.insert(v.end(), {g_EndWordInPoint0, g_ScanPoint0});  // the marks read point 0 from here
    for (int i = 0; i < overlays; ++i) v.insert(v.end(), g_ScanRing[i], g_ScanRing[i] + 501);
    // The windows, their marks and results.
    for (int e = 0; e < 2; ++e) {
        const MeasureWindow& win = p.m_Window[e];
        v.insert(v.end(), {win.start, win.width, win.mode, p.m_MaxIndex[e], p.m_MinIndex[e]});
        real(p.m_TangentSlope[e]);
        real(p.m_TangentIntercept[e]);
        real(p.m_PeakPotential[e]);
        real(p.m_PeakValue[e]);
        in.texts.push_back(p.m_Element[e].name);
        in.texts.push_back(p.m_PeakUnit[e]);
    }
    in.fonts[0] = g_FontAxis;
    in.fonts[1] = g_FontLabel;
    in.fonts[2] = g_FontResult;
    return in;
}

namespace {
// Whether now differs from shown only by further points of a scan in progress: the live curve
// lies over everything drawn then (the marks come with the complete scan) and each column
// depends only on the points up to its own, so the new columns can be drawn over the image.
bool OnlyFurtherPoints(const LiveInputs& shown, const LiveInputs& now)
{
    return g_ScanComplete != 1 && shown.points >= 0 && now.points > shown.points &&
           shown.values == now.values && shown.texts == now.texts &&
           std::equal(std::begin(shown.fonts), std::end(shown.fonts), std::begin(now.fonts)) &&
           now.scan.size() >= shown.scan.size() &&
           std::equal(shown.scan.begin(), shown.scan.end(), now.scan.begin());
}
}  // namespace

QRect UpdateLiveImage(LiveImage& live, int w, int h)
{
    LiveInputs now = CaptureLiveInputs(w, h);
    if (live.shown && live.image.size() == QSize(w, h) &&
        live.image.format() == QImage::Format_RGB32) {
        // Most ticks between scans change nothing: compare the inputs, not the pixels.
        if (*live.shown == now) return {};
        if (OnlyFurtherPoints(*live.shown, now)) {
            Canvas dc(live.image);
            dc.SelectPen({1, kRed});
            QRect drawn;
            DrawCurveColumnsFrom(dc, g_Scan, live.shown->points + 1, now.points,
                                 IsAnodicMethod(g_Processor.m_Live.method), {0, 0, w, h}, &drawn);
            live.shown = std::move(now);
            return drawn & live.image.rect();
        }
    }
    // Anything else: compose into the spare buffer and find what differs from the shown image.
    QImage next = std::move(live.spare);
    ComposeLiveImageInto(next, w, h);
    const QRect dirty = ChangedRect(live.image, next);
    live.spare = std::move(live.image);
    live.image = std::move(next);
    live.shown = std::move(now);
    return dirty;
}

QImage ComposeLiveImage(int w, int h)
{
    QImage img;
    ComposeLiveImageInto(img, w, h);
    return img;
}

QRect ChangedRect(const QImage& before, const QImage& after)
{
    if (before.size() != after.size() || before.format() != after.format())
        return after.rect();
    const int w = after.width(), h = after.height();
    const size_t rowBytes = size_t(w) * 4;
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        if (top < 0) top = y;
        bottom = y;
        // Only the columns outside the bounds found so far can widen them.
        int x0 = 0;
        while (x0 < left && a[x0] == b[x0]) ++x0;
        left = x0;
        int x1 = w - 1;
        while (x1 > right && a[x1] == b[x1]) --x1;
        right = x1;
    }
    if (top < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
