/*
 * PlotAxes paints a figure background and a white axes box placed in normalised window units. It
 * adds an optional dotted grid of five by five cells, the two axis lines, and a blue polyline of
 * the data scaled to its own minima and maxima. CPlotInitDialog builds one such chart in
 * OnInitDialog, renders it into image_ with grab() and rejects, and DoModal returns that result
 * without exec.
 */
#include "shell/plot_init.h"

#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

PlotAxes::PlotAxes(QWidget* parent) : QWidget(parent) {}

void PlotAxes::SetRealPosition(double x, double y, double w, double h)
{
    pos_[0] = x;
    pos_[1] = y;
    pos_[2] = w;
    pos_[3] = h;
    update();
}

void PlotAxes::SetAxisColors(QColor x, QColor y)
{
    xColor_ = x;
    yColor_ = y;
    update();
}

void PlotAxes::SetData(std::vector<double> x, std::vector<double> y)
{
    x_ = std::move(x);
    y_ = std::move(y);
    update();
}

void PlotAxes::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), figure_);
    // Position in normalised units of the window, from the bottom left.
    const double W = width(), H = height();
    // Example: position (0.1, 0.1, 0.8, 0.8) in a 100 by 50 widget gives a box at x 10 and top 50
    // - 0.9*50 = 5, 80 wide and 40 high.
    QRectF box(pos_[0] * W, H - (pos_[1] + pos_[3]) * H, pos_[2] * W, pos_[3] * H);
    box = box.intersected(QRectF(0, 0, W - 1, H - 1));
    p.fillRect(box, Qt::white);
    if (grid_) {
        p.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
        for (int i = 1; i < 5; ++i) {
            p.drawLine(QPointF(box.left() + box.width() * i / 5, box.top()),
                       QPointF(box.left() + box.width() * i / 5, box.bottom()));
            p.drawLine(QPointF(box.left(), box.top() + box.height() * i / 5),
                       QPointF(box.right(), box.top() + box.height() * i / 5));
        }
    }
    p.setPen(xColor_);
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.setPen(yColor_);
    p.drawLine(box.bottomLeft(), box.topLeft());
    const size_t n = std::min(x_.size(), y_.size());
    // Only the first min(x size, y size) points are used. Fewer than two points, or all x or all y
    // equal, draw no curve, since the scale would divide by zero.
    if (n < 2) return;
    const auto [xmin, xmax] = std::minmax_element(x_.begin(), x_.begin() + long(n));
    const auto [ymin, ymax] = std::minmax_element(y_.begin(), y_.begin() + long(n));
    const double dx = *xmax - *xmin, dy = *ymax - *ymin;
    if (dx <= 0 || dy <= 0) return;
    p.setPen(QPen(Qt::blue, 1));
    QPointF prev;
    for (size_t i = 0; i < n; ++i) {
        // With the dialog's data, x 2 of the range 0..3 lands at two thirds of the width, and y 4
        // of 0..9 at four ninths of the height above the bottom.
        QPointF pt(box.left() + (x_[i] - *xmin) / dx * box.width(),
                   box.bottom() - (y_[i] - *ymin) / dy * box.height());
        if (i) p.drawLine(prev, pt);
        prev = pt;
    }
}

CPlotInitDialog::CPlotInitDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Dialog"));
    resize(281, 153);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(195, 11, 75, 23);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(195, 39, 75, 23);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPlotInitDialog::OnInitDialog()
{
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("1012"));
    frame->setFrameShape(QFrame::Box);
    frame->setGeometry(11, 11, 116, 73);
    auto* axes = new PlotAxes(frame);
    axes->setGeometry(frame->contentsRect());
    axes->SetRealPosition(1, 1, 1, 1);
    axes->SetFigureColor(QColor::fromRgbF(0.87f, 0.76f, 0.94f));
    axes->ToggleGrid();
    axes->SetAxisColors(Qt::blue, Qt::blue);
    axes->SetData({0, 1, 2, 3}, {0, 1, 4, 9});
    image_ = axes->grab().toImage();
    // Ends inside its initialisation: the dialog is never shown.
    reject();
}

// After OnInitDialog's reject, result() is QDialog::Rejected.
int CPlotInitDialog::DoModal()
{
    OnInitDialog();
    return result();
}
