#pragma once
// The modeless standard series dialog: both series of 20 concentrations, the current
// position of each, and the unit they share. Esc and the caption's close button leave it
// open; "确定" closes it.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class CColorLabel;
class CResultListCtrl;
class QLineEdit;
class QPushButton;

class CStandardSeriesDialog : public QDialog {
    Q_OBJECT
public:
    explicit CStandardSeriesDialog(QWidget* parent = nullptr);
    ~CStandardSeriesDialog() override;

    // Creates the window (shown, modeless) and initialises it.
    void Create();
    void FillSeriesLists();
    void ShowSeriesLabels();
    void MarkCurrentPositions();

    // A click or double click on row of series k (0: list 1062, 1: list 1064).
    void OnSeriesClick(int k, int row);
    void OnSeriesDoubleClick(int k, int row);

    CColorLabel* m_lblSeries2;
    CColorLabel* m_lblSeries1;
    CResultListCtrl* m_lstSeries2;
    CResultListCtrl* m_lstSeries1;
    QLineEdit* m_editUnit;
    QPushButton* m_ok;
    std::string m_strUnit;

    void accept() override;  // "确定": closes and destroys the window
    void reject() override;  // Esc: nothing

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CResultListCtrl* List(int k) const { return k == 0 ? m_lstSeries1 : m_lstSeries2; }
    void MarkSeries(int k);
    bool m_Filling = false;
};

// Where the dialog's frame of size `frame` goes on a screen whose available area is `avail`:
// its top-left corner at `corner`, unless the frame, moved into that area as every dialog is,
// would then cover `keepFree` (the pane's button that opens it and the check box beside it);
// then just below keepFree, or on its left, where the area has room for it.
QPoint SeriesDialogCorner(const QPoint& corner, const QSize& frame, const QRect& keepFree, const QRect& avail);

// The dialog whose window is open, or null.
CStandardSeriesDialog* OpenSeriesDialog();
// The result pane's "设置标准序列": closes the open dialog, or opens a new one.
void ToggleSeriesDialog();
