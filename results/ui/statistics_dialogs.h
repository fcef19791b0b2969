#pragma once
// The comparison ("比较法模型") and standard-addition ("加入法模型") dialogs over
// CompareModel and AddStdModel, the desktop opener for the exported workbooks, and the
// frame commands 32801 and 32805.
#include <QDialog>

#include "platform/workbook.h"
#include "results/compare_stats.h"

class CColorLabel;
class CResultListCtrl;
class CMainFrame;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CCompareDialog : public QDialog {
    Q_OBJECT
public:
    explicit CCompareDialog(QWidget* parent = nullptr);

    void OnElementRadio();
    void OnCompare();
    void OnCompareAll();
    void OnExport();
    void OnDeleteResult();
    void OnDeleteAll();

    CompareModel m_Model;
    CColorLabel* m_lblText;
    CResultListCtrl* m_lstResults;
    CColorLabel* m_lblSampleTitle;
    CColorLabel* m_lblStandardTitle;
    CResultListCtrl* m_lstStandards;
    CResultListCtrl* m_lstSamples;
    QRadioButton* m_radElement1;
    QRadioButton* m_radElement2;
    QPushButton* m_btnCompare;
    QPushButton* m_btnCompareAll;
    QPushButton* m_btnExport;
    QPushButton* m_btnDelete;
    QPushButton* m_btnDeleteAll;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillSourceLists();
    void AppendLastResult();
    void RefillResults();
};

class CAddStdDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAddStdDialog(QWidget* parent = nullptr);

    void OnElementRadio();
    void OnCompute();
    void OnDeleteResult();
    void OnDeleteAllResults();
    void OnExportExcel();

    AddStdModel m_Model;
    CColorLabel* m_lblHelpUpper;
    CResultListCtrl* m_lstResults;
    CColorLabel* m_lblHelpLower;
    CColorLabel* m_lblStandardTitle;
    CColorLabel* m_lblSampleTitle;
    CResultListCtrl* m_lstStandards;
    CResultListCtrl* m_lstSamples;
    QRadioButton* m_radElement1;
    QRadioButton* m_radElement2;
    QLineEdit* m_editVs;
    QLineEdit* m_editVx;
    QPushButton* m_btnCompute;
    QPushButton* m_btnExport;
    QPushButton* m_btnDelete;
    QPushButton* m_btnDeleteAll;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void FillLists();
    void ShowLastResult();
    void FillResultList();
};

// Hands a file to the desktop's default application (QDesktopServices).
class DesktopOpener : public FileOpener {
public:
    bool Open(const std::string& path) override;
};

// The box of an export that was written but not opened: the information icon, not a warning.

// The rows of a statistics list as the list control shows them.
void ShowStatRows(CResultListCtrl* list, const std::vector<StatListRow>& rows);
void AddStatRow(CResultListCtrl* list, const StatListRow& row);

// Commands 32801 and 32805 on the frame, and the desktop opener for the workbooks.
void RegisterStatisticsCommands(CMainFrame& frame);
void InstallStatistics();
