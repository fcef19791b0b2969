#pragma once
// The control pane's face (form 130): range buttons and display, the five big buttons and the
// two arrow buttons, over the headless CControl.
#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QWidget>
#include <map>

class CControl;

// A button drawn as a flat face with its caption: its own colour while enabled, grey while
// disabled, darker while pressed.
class FaceButton : public QAbstractButton {
public:
    FaceButton(const QString& caption, QColor face, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QColor FaceColor() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_face;
};

class CControlPane : public QWidget {
public:
    explicit CControlPane(CControl& control, QWidget* parent = nullptr);
    ~CControlPane() override;

    // Takes the button looks and the range text from the control panel.
    void Refresh();
    QAbstractButton* Button(int id) const;
    QLabel* RangeLabel() const { return m_range; }

    static constexpr QColor kLeftColor{52, 82, 152};
    static constexpr QColor kRightColor{189, 193, 202};

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CControl& m_control;
    std::map<int, FaceButton*> m_buttons;
    QLabel* m_range = nullptr;
};

// The program's one control panel (created on first use; lives until exit).
CControl& TheControl();
// Ends it (closes its port); done by itself when the application object goes.
void ReleaseTheControl();
// A control pane over TheControl() for the splitter; the settings button opens the settings
// dialog unless the frame installed its own toggle.
QWidget* CreateControlPane(QWidget* parent);
