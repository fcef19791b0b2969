#pragma once
// The modeless debug and calibration dialog (template 104, no caption) over CDebugModel.
#include <QDialog>
#include <QPointer>
#include <map>

#include "instrument/debug.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

class CDebugDialog : public QDialog {
public:
    explicit CDebugDialog(QWidget* parent = nullptr);
    ~CDebugDialog() override;

    // Shows the window, its left edge 4 pixels right of the curve view and its top 1 pixel
    // above the view's top, then puts the instrument into test mode.
    void Create(QWidget* curveView);

    CDebugModel& Model() { return m_model; }
    QPushButton* Button(int id) const;
    QLabel* Label(int id) const;
    QComboBox* OriginCombo() const { return m_origin; }
    QComboBox* RangeCombo() const { return m_range; }
    QListWidget* ResultList() const { return m_list; }
    void OnResultListDblClk();

    // "确定", "退出", Enter and Esc close (destroy) the window.
    void accept() override { close(); }
    void reject() override { close(); }

    // Dialog units of template 104 to pixels.
    static QRect DialogRect(int x, int y, int w, int h);

protected:
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    void Refresh();

    CDebugModel m_model;
    std::map<int, QPushButton*> m_buttons;
    std::map<int, QLabel*> m_labels;
    QComboBox* m_origin = nullptr;
    QComboBox* m_range = nullptr;
    QListWidget* m_list = nullptr;
};

// Command 32817: the open dialog stays as it is; otherwise a new one (owned by the curve
// view's window) replaces the old and opens. Returns the dialog.
CDebugDialog* OpenDebugDialog(QWidget* curveView);
// The dialog whose window is open, or null.
CDebugDialog* CurrentDebugDialog();
