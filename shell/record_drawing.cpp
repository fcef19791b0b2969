/*
 * Draws a stored record into the curve pane's image: a frame, the recorded scans and the averaged
 * curve, then either the measurement window with its peak marks or the boxes of the automatic peak
 * search, as g_PeakPickMode chooses. ComposeRecordImage runs these steps in that order on a fresh
 * black image. Each drawing function restores the pen it found, and the curves are spread over 500
 * columns.
 */
#include "shell/record_drawing.h"

#include <algorithm>
#include <cstdio>

#include "model/program_state.h"
#include "model/record.h"
#include "shell/curve_pane.h"
#include "shell/fonts.h"

namespace {
// Gathers what the mark drawing needs for element e: the record's window, that element's max and
// min indices and tangent, the averaged curve, and whether the method is anodic.
PeakMarkData MarkData(const CRecord& rec, int e)
{
    PeakMarkData d;
    d.start = rec.m_Window.start;
    d.width = rec.m_Window.width;
    d.mode = rec.m_Window.mode;
    d.maxIndex = rec.m_MaxIndex[e];
    d.minIndex = rec.m_MinIndex[e];
    d.slope = rec.m_TangentSlope[e];
    d.intercept = rec.m_TangentIntercept[e];
    d.curve = rec.m_Curve;
    d.mirrored = IsAnodicMethod(rec.m_Params.method);
    return d;
}

int ScreenY(int v)
{
    AdcToScreenY(v);
    // The result is held within plus or minus 1,000,000, so a far-off value stays in a range the
    // canvas can draw.
    return std::clamp(v, -1000000, 1000000);
}
}  // namespace

void DrawRecordCurves(const CRecord& rec, Canvas& dc, int l, int t, int r, int b)
{
    const CanvasRect rect{l, t, r, b};
    const bool mirrored = IsAnodicMethod(rec.m_Params.method);
    GdiPen oldPen = dc.Pen();
    if (g_ShowAllCurves == 1) {
        // A frame count read from a file is held to 0..kMaxFrames, so the loop never reads past
        // m_Frames.
        const int frames = std::clamp(rec.m_FrameCount, 0, kMaxFrames);
        for (int f = 0; f < frames; ++f) {
            dc.SelectPen({1, g_CurveColors[f]});
            DrawCurveColumns(dc, rec.m_Frames[f], 500, mirrored, rect);
        }
    }
    // The averaged curve is drawn last, in red, so it lies over the single scans.
    dc.SelectPen({1, kRed});
    DrawCurveColumns(dc, rec.m_Curve, 500, mirrored, rect);
    dc.SelectPen(oldPen);
}

void DrawRecordPeakMarks(const CRecord& rec, Canvas& dc, int l, int t, int r, int b)
{
    const MeasureWindow& w = rec.m_Window;
    // The window must lie within the 500 columns. The sum is taken in long long so a huge width
    // cannot wrap round; for example, start 450 and width 60 end at 510, and nothing is drawn.
    if (w.start < 0 || (long long)w.start + w.width > 500) return;
    // The per-element entries are indexed by the record's element; a damaged file may
    // hold another index.
    const int e = rec.m_Element.index;
    if (e < 0 || e > 1) return;
    const PeakMarkData d = MarkData(rec, e);

    GdiPen oldPen = dc.SelectPen({2, kWindowBoxColor});
    // The plot area begins 40 pixels to the right of the left edge and has 20 pixels of margin
    // above and below.
    const int x0 = l + 40 + w.start, x1 = x0 + w.width, top = t + 20, bottom = b - 20;
    DrawWindowBox(dc, x0, x1, top, bottom);

    QFont oldFont = dc.SelectFont(g_FontLabel);
    dc.SetBkMode(kTransparent);
    COLORREF oldText = dc.SetTextColor(kYellow);
    dc.SetTextAlign(kTaLeft | kTaTop);
    char label[512];
    // The label gives the element counted from 1, the element's name and the record's number.
    std::snprintf(label, sizeof label, "元素%d-[%s-%d]", e + 1, rec.m_Element.name.c_str(),
                  rec.m_Number);
    dc.TextOut(x0 + 3, top | 3, label);
    dc.SelectFont(oldFont);
    dc.SetTextColor(oldText);

    dc.SelectPen({1, kGreen});
    DrawMarkLines(dc, d, l);
    dc.SelectPen({1, kYellow});
    DrawCross(dc, MarkX(l, d.maxIndex), ScreenY(EvalCurveAt(d, d.maxIndex)));
    DrawCross(dc, MarkX(l, d.minIndex), ScreenY(EvalCurveAt(d, d.minIndex)));
    DrawResultLine(dc, {l, t, r, b}, rec.m_PeakPotential, rec.m_PeakValue, rec.m_PeakUnit.str());
    dc.SelectPen(oldPen);
}

void DrawRecordPeakBoxes(CRecord& rec, Canvas& dc, int l, int t, int /*r*/, int b)
{
    GdiPen oldPen = dc.Pen();
    const int top = t + 20, bottom = b - 20;
    // Unlike the peak marks, a bad element index is clamped here instead of stopping the drawing.
    const int e = std::clamp(rec.m_Element.index, 0, 1);
    const PeakMarkData d = MarkData(rec, e);
    for (size_t i = 0; i < rec.m_PeakBoxes.size(); ++i) {
        const PeakBox& box = rec.m_PeakBoxes[i];
        const int x0 = MarkX(l, box.first), x1 = MarkX(l, box.second);
        // The pick position counts as inside at either end of the box; m_PickMode is only ever set
        // to 1 here, never cleared.
        if (rec.m_PickX >= box.first && rec.m_PickX <= box.second) {
            dc.SelectPen({2, kSelectedBoxColor});
            rec.m_PickMode = 1;
        } else {
            dc.SelectPen({1, kCyan});
        }
        DrawWindowBox(dc, x0, x1, top, bottom);
        // Boxes beyond the end of m_PeakMarks get no crosses.
        if (i < rec.m_PeakMarks.size()) {
            dc.SelectPen({1, kYellow});
            for (int k : {rec.m_PeakMarks[i].first, rec.m_PeakMarks[i].second}) {
                int x = k, y = EvalCurveAt(d, k);
                AdcToScreenPoint(x, y);
                DrawCross(dc, std::clamp(x, -1000000, 1000000), std::clamp(y, -1000000, 1000000));
            }
        }
    }
    dc.SelectPen(oldPen);
}

QImage ComposeRecordImage(CRecord& rec, int w, int h)
{
    // A zero or negative size still gives a 1x1 image.
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
    img.fill(Qt::black);
    Canvas dc(img);
    DrawCurveFrame(dc, {0, 0, w, h});
    DrawRecordCurves(rec, dc, 0, 0, w, h);
    if (g_PeakPickMode == 1)
        DrawRecordPeakBoxes(rec, dc, 0, 0, w, h);
    else
        DrawRecordPeakMarks(rec, dc, 0, 0, w, h);
    return img;
}
