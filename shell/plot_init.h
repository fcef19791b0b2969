#pragma once
// The plotting warm-up at the end of start-up: one embedded axes is created, configured
// (position, figure colour, grid, blue axes), drawn once off screen, and the dialog ends
// before it is ever shown.
#include <QColor>
#include <QDialog>
#include <QWidget>
#include <vector>

// A small XY line plot embedded in a window of the program.
class PlotAxes : public QWidget {
    Q_OBJECT
public:
    explicit PlotAxes(QWidget* parent = nullptr);
    void SetRealPosition(double x, double y, double w, double h);
    void SetFigureColor(QColor c) { figure_ = c; }
    void ToggleGrid() { grid_ = !grid_; }
    bool Grid() const { return grid_; }
    void SetAxisColors(QColor x, QColor y);
    void SetData(std::vector<double> x, std::vector<double> y);
    QColor FigureColor() const { return figure_; }
    QColor XColor() const { return xColor_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double pos_[4] = {0.13, 0.11, 0.775, 0.815};
    QColor figure_ = Qt::white;
    QColor xColor_ = Qt::black;
    QColor yColor_ = Qt::black;
    bool grid_ = false;
    std::vector<double> x_, y_;
};

class CPlotInitDialog : public QDialog {
    Q_OBJECT
public:
    explicit CPlotInitDialog(QWidget* parent = nullptr);
    // The modal run: initialises, and ends with Rejected inside its initialisation.
    int DoModal();
    // The warm-up image drawn by the last run (tests look at it).
    const QImage& WarmUpImage() const { return image_; }

private:
    void OnInitDialog();
    QImage image_;
};
