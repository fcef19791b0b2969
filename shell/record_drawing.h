#pragma once
// Drawing of a stored record in the curve pane (the record's DrawToView family): the frame,
// its recorded scans and averaged curve, and either its window with the peak marks or,
// while a found peak is picked, the boxes of the automatic peak search.
#include <QImage>

#include "platform/canvas.h"

class CRecord;

// DrawCurves, DrawPeakMarks and DrawPeakBoxes of a record on the given edges.
void DrawRecordCurves(const CRecord& rec, Canvas& dc, int l, int t, int r, int b);
void DrawRecordPeakMarks(const CRecord& rec, Canvas& dc, int l, int t, int r, int b);
// Sets rec.m_PickMode to 1 when a box holds the pick position.
void DrawRecordPeakBoxes(CRecord& rec, Canvas& dc, int l, int t, int r, int b);
// DrawBuffered: the whole pane image of the record, w x h.
QImage ComposeRecordImage(CRecord& rec, int w, int h);
