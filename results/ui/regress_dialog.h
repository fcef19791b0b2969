#pragma once
// "统计分析": the standards and samples of one element, their backgrounds, the linear and
// quadratic calibration fits with the preview chart, and the three workbook buttons. The
// computations are CRegressModel's (results/regress_model.h).
#include <QDialog>

#include "results/regress_model.h"

class CColorLabel;
class CResultListCtrl;
class QChartView;
class QPushButton;
class QRadioButton;

class CRegressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CRegressDialog(QWidget* parent = nullptr);
    ~CRegressDialog() override;

    void OnInitDialog();
    void OnElementRadio();
    void OnSetStdBackground();
    void OnDeleteStdBackground();
    void OnSetSampleBackground();
    void OnDeleteSampleBackground();
    void OnLinearRegression();
    void OnQuadraticRegression();
    void OnExcelLinear() { ExportWorkbook(kWorkbookLinear); }
    void OnExcelQuadratic() { ExportWorkbook(kWorkbookQuadratic); }
    void OnExcelCompare() { ExportWorkbook(kWorkbookCompare); }
    void OnDeleteStandard();

    CRegressModel m_Model;

    CColorLabel* m_lblCoefficients;      // 1105
    CColorLabel* m_lblSampleBackground;  // 1093
    CColorLabel* m_lblStdBackground;     // 1092
    CResultListCtrl* m_lstSamples;       // 1085
    CResultListCtrl* m_lstStandards;     // 1084
    CColorLabel* m_lblStdTitle;          // 1086
    CColorLabel* m_lblSampleTitle;       // 1087
    QRadioButton* m_radElement1;         // 1088
    QRadioButton* m_radElement2;         // 1089
    QPushButton* m_btnSetStdBackground;     // 1090
    QPushButton* m_btnDeleteStdBackground;  // 1094
    QPushButton* m_btnSetSampleBackground;  // 1091
    QPushButton* m_btnDeleteSampleBackground;  // 1095
    QPushButton* m_btnDeleteStandard;    // 1104
    QPushButton* m_btnLinear;            // 1101
    QPushButton* m_btnQuadratic;         // 1102
    QPushButton* m_btnExcelLinear;       // 1096
    QPushButton* m_btnExcelQuadratic;    // 1097
    QPushButton* m_btnExcelCompare;      // 1098
    QChartView* m_preview;               // in the place of static 1106

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void InitListColumns();
    void FillLists();
    void ShowStdBackground();
    void ShowSampleBackground();
    void ShowCoefficients();
    void Regress();
    void ShowPreview();
    void ExportWorkbook(RegressWorkbook which);
};

// Command 32800 ("线性测量模型"): the dialog, modal on the main window.
void RunRegressDialog();
// Registers command 32800 with the frame.
void InstallRegressCommand();
