#pragma once
// The curve pane: frame, grid and axes, the live curves with the measurement window and its
// marks, and the conversions between readings, point indices and pane pixels. Everything is
// composed off screen into one image; the view only copies it.
#include <QImage>
#include <QFont>
#include <optional>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/text.h"

extern int g_FramePenColor;            // grid colour, set by the main frame
extern const COLORREF g_CurveColors[10];
extern int g_SpanLow;                  // span drawn in the previous column of a curve
extern int g_SpanHigh;

// Pane geometry.
constexpr int kPlotLeft = 40;
constexpr int kGridTop = 20;
constexpr int kGridBottom = 520;

// Colours of the pane.
constexpr COLORREF kMarginColor = 0x00FFFF78;
constexpr COLORREF kStartLabelColor = 0x008080FF;
constexpr COLORREF kEndLabelColor = 0x0000FF00;
constexpr COLORREF kRed = 0x000000FF;
constexpr COLORREF kWindowBoxColor = 0x00FF9B32;
constexpr COLORREF kSelectedBoxColor = 0x00FF00FF;
constexpr COLORREF kYellow = 0x0000FFFF;
constexpr COLORREF kGreen = 0x0000FF00;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kCyan = 0x00FFFF00;

// Reading -> pane y (1024 -> 520, 3072 -> 20).
void AdcToScreenY(int& v);
// Point index -> pane x, reading -> pane y.
void AdcToScreenPoint(int& x, int& v);
// Pane x -> point index, pane y -> reading.
void ScreenToAdc(int& x, int& y);
// Drops the trailing zeros of a "%.2f" text by formatting value again.
std::string TrimNumberText(std::string text, double value);
// "%.2f" and friends.
std::string FormatNumber(const char* format, double value);

// Test methods 1 and 3 run the other way: their curves are drawn mirrored.
inline bool IsAnodicMethod(int method) { return method == 1 || method == 3; }

// The axis texts of the frame for a parameter set: "(" + unit + ")", the current value at
// each of the 11 major lines (bottom up) and the potential under each major column.
struct ParamSet;
struct AxisLabels {
    std::string unitLabel;
    std::string values[11];
    std::string potentials[11];
};
AxisLabels MakeAxisLabels(const ParamSet& params);

void DrawCurveFrame(Canvas& dc, CanvasRect rect);
// One curve by the column rule: points 1..last, one pixel column each, joined to the
// previous column's span, in the selected pen. Resets the span pair first.
void DrawCurveColumns(Canvas& dc, const int* points, int last, bool mirrored, CanvasRect rect);
void DrawLiveCurve(Canvas& dc, CanvasRect rect);
void DrawPeakMarks(Canvas& dc, CanvasRect rect);
void DrawDualPeakMarks(Canvas& dc, CanvasRect rect);
// The live image of a w x h pane (frame, curves, marks), as the display timer shows it.
// The frame comes from a cache that is redrawn only when the size, range, origin, scan
// voltage, method or the blink state of the potential labels change.
QImage ComposeLiveImage(int w, int h);
// The same into img, reusing its buffer when it has the size and nobody shares it.
void ComposeLiveImageInto(QImage& img, int w, int h);
// Everything the live image of a w x h pane is drawn from: equal inputs give an equal image,
// so a display tick whose inputs did not change needs no compose.
struct LiveInputs {
    std::vector<long long> values;
    std::vector<int> scan;  // the live curve's readings 0..max(points, 1)
    int points = 0;         // how many of them are drawn
    std::vector<Text> texts;
    QFont fonts[3];
    bool operator==(const LiveInputs&) const = default;
};
LiveInputs CaptureLiveInputs(int w, int h);
// The live image as it is kept from one display tick to the next.
struct LiveImage {
    QImage image;
    QImage spare;                     // the previous image, reused as the next one's buffer
    std::optional<LiveInputs> shown;  // what image was composed from; empty if it is not live
};
// Brings live.image to the live state of a w x h pane (pixel for pixel ComposeLiveImage) and
// returns a rectangle holding every pixel that changed (empty when none did).
QRect UpdateLiveImage(LiveImage& live, int w, int h);
// The smallest rectangle holding every pixel that differs (the whole image when the sizes
// differ, empty when nothing changed).
QRect ChangedRect(const QImage& before, const QImage& after);

// The window box, label, marks and result line of one evaluated curve. curve(k) gives the
// reading of point k of the evaluation curve.
struct PeakMarkData {
    int start = 0;
    int width = 0;
    int mode = 0;
    int maxIndex = 0;
    int minIndex = 0;
    double slope = 0;
    double intercept = 0;
    const int* curve = nullptr;  // points 0..500
    bool mirrored = false;       // evaluation curve is curve[500 - k]
};
int EvalCurveAt(const PeakMarkData& d, int k);
// x of point index in a pane whose rectangle starts at left (kept clear of the int range).
int MarkX(int left, int index);
void DrawWindowBox(Canvas& dc, int x0, int x1, int top, int bottom);
void DrawMarkLines(Canvas& dc, const PeakMarkData& d, int left);
void DrawCross(Canvas& dc, int x, int y);
void DrawResultLine(Canvas& dc, CanvasRect rect, double potential, double value,
                    const std::string& unit);
// trunc(p x slope + intercept), kept inside the int range (values from a file may be wild).
int TangentAt(int p, double slope, double intercept);
