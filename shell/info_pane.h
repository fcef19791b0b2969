#pragma once
// The information pane under the curve pane: the instrument parameters, the names of the
// measured objects and the measurement status, each rebuilt in full on every redraw.
#include <QWidget>
#include <string>

class CColorLabel;

// The three texts, built from the live state (or the displayed record in state 3).
std::string InfoParameterText();
std::string InfoMeasurementText();
// Outside state 3 only; in state 3 the names keep the last live text.
std::string InfoObjectNamesText();

class CInfo : public QWidget {
    Q_OBJECT
public:
    explicit CInfo(QWidget* parent = nullptr);
    void OnInitialUpdate();
    void ShowParameters();
    void ShowMeasurement();
    void ShowObjectNames();

    CColorLabel* m_lblNames;
    CColorLabel* m_lblMeasure;
    CColorLabel* m_lblParams;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void Layout();
};
