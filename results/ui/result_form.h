#pragma once
// The result pane (bottom of the right column): the settings the next stored measurement
// takes, the element switch, and six lists: standards and samples of both elements and the
// scans of the recording under way. It shows g_ResultForm and forwards the operator's input
// to it; the rows, the selection and every row action live there.
#include <QWidget>

#include "results/result_form_model.h"

class CColorLabel;
class CResultListCtrl;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

class CResultForm : public QWidget {
    Q_OBJECT
public:
    explicit CResultForm(QWidget* parent = nullptr);
    ~CResultForm() override;

    // Once: layout, fonts, element switch, ready flag, list columns, lists filled.
    void OnInitialUpdate();
    void SetupLists();

    CResultListCtrl* ListWidget(int list) const;
    // The "删除数据" popup of a result list and the "读取参数" popup of an element's ▼ (the
    // caller shows and deletes them).
    QMenu* MakeDeleteMenu(int list);
    QMenu* MakePresetMenu();
    // The group of "设置标准序列" and "自动序列测量" on the screen, as far as the pane shows it.
    QRect SeriesGroupOnScreen() const;

    CColorLabel* m_lblElement2;
    CColorLabel* m_lblElement1;
    CResultListCtrl* m_lstScan2;
    CResultListCtrl* m_lstScan1;
    CResultListCtrl* m_lstStandard2;
    CResultListCtrl* m_lstStandard1;
    CResultListCtrl* m_lstSample2;
    CResultListCtrl* m_lstSample1;
    QRadioButton* m_radioStandard;
    QRadioButton* m_radioSample;
    QCheckBox* m_checkAutoSeries;
    QLineEdit* m_editNumber;
    QCheckBox* m_checkAutoNumber;
    QPushButton* m_btnPlus;
    QPushButton* m_btnConfirm;
    QPushButton* m_btnSeries;
    QPushButton* m_radioElement1;
    QPushButton* m_radioElement2;
    QPushButton* m_btnPreset1;
    QPushButton* m_btnPreset2;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Layout();
    void OnModelChange(ResultFormChange change, int list);
    void SyncLists();
    void SyncList(int list);
    void SyncControls();
    void AppendLastRow(int list);
    void PushSelection(int list);
    void OnPresetButton(int element);

    bool m_Syncing = false;
    bool m_Ready = false;
    int m_ShownNumber = -1;
    QGroupBox* m_groupType;
    QGroupBox* m_groupSeries;
    QGroupBox* m_groupNumber;
    QGroupBox* m_groupElement;
};

// The pane while it exists.
extern CResultForm* g_pResultForm;
