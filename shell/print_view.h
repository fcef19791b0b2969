#pragma once
// Printing what the curve pane shows (Ctrl+P while the curve view is the active pane).
class QImage;
class QPrinter;
class QWidget;

// Draws the image onto the printer's page, as large as fits with its proportions kept, in
// the middle of the page; false when the printer could not start. Printed to a file, that
// file is replaced as a whole (platform/atomic_file.h) and a failure is said as a failed
// "保存数据" is.
bool PrintImage(const QImage& image, QPrinter& printer);
// The system's print dialog (owner parent), then the curve pane's image; false when the
// operator cancelled or nothing was printed.
bool PrintCurveView(QWidget* parent);
