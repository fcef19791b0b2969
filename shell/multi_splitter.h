#pragma once
// The splitter of the main frame's panes: thin bars that cannot be dragged, and pane sizes
// that the frame imposes again at every resize (the last pane takes what is left).
#include <QSplitter>
#include <vector>

class CMultiSplitter : public QSplitter {
    Q_OBJECT
public:
    explicit CMultiSplitter(Qt::Orientation o, QWidget* parent = nullptr);
    // Bar width of the splitter (both directions; one orientation is used).
    void SetBarSizes(int columnBar, int rowBar);
    // Ideal sizes of the panes but the last, in pixels.
    void SetIdealSizes(std::vector<int> sizes);
    void RecalcLayout();
    // Adds a pane at the next position (CreateView); false for a null pane.
    bool CreateView(QWidget* pane);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::vector<int> ideal_;
};
