#pragma once
// The result pane without its widgets: the six lists (rows, selection), the settings that
// the next stored measurement takes, the element switch and the row actions on g_Records.
// Every row action finds its records by the unique number of a row, never by its position.
// The widget (results/ui/result_form.h) shows this state and forwards the operator's input.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "results/result_rows.h"

// The stored-result list right-clicked last (kListStandard1..kListSample2).
extern int g_ClickedList;

// One list as the pane holds it.
struct ListState {
    std::vector<ListRow> rows;
    std::set<int> selected;  // rows in the selected state
    int selectionMark = -1;  // the row the operator acted on last (-1 none)
    int focused = -1;
};

// The element part of the pane: labels, radio captions, element-2 controls.
struct ElementView {
    std::string label[2];
    COLORREF labelText[2] = {0, 0};
    COLORREF labelBack[2] = {0x7D7D7D, 0x7D7D7D};
    std::string radioCaption[2] = {"●", ""};
    bool element2Shown = false;  // radio 1074, label 1076 and button 1078
};

inline constexpr COLORREF kCurrentLabelText = 0xFFFFFF;
inline constexpr COLORREF kCurrentLabelBack = 0x0000FF;  // red
inline constexpr COLORREF kOtherLabelText = 0x000000;
inline constexpr COLORREF kOtherLabelBack = 0x7D7D7D;    // RGB(125, 125, 125)

inline constexpr const char* kDeleteLatestText =
    "该操作将会删除最近的样品数据！\n如需继续，请注意操作不可逆！\n\n确定：继续操作。\n取消：退出操作。";

// Modal value dialogs and the other things the pane asks of its surroundings. Each answer
// is false when the operator cancelled; the value arrives as the dialog's opening value.
struct ResultFormDialogs {
    std::function<bool(double& value)> askConcentration;  // dialog 163
    std::function<bool(double& value)> askPeakValue;      // dialog 175
    std::function<bool(int& value)> askNumber;            // dialog 176
};

enum class ResultFormChange {
    Lists,       // rows or selection of any list
    RowAdded,    // one row was appended to list; scroll it a page down
    ScrollToEnd, // scroll list to its end
    Controls,    // settings values, edit state or the element view
};

class ResultFormModel {
public:
    // Takes the five settings from g_Processor (the pane's constructor).
    void LoadFromProcessor();
    // The first initial update's part without widgets: element switch, ready flag, edit
    // state, lists filled.
    void InitialUpdate();

    // --- lists -----------------------------------------------------------------------------
    void RefillResultLists();
    void AppendLastResult();
    void AppendScanResult();
    void ClearScanLists();
    void ClearAllLists();
    const ListState& List(int list) const { return m_Lists[Clamp(list)]; }
    // The operator's selection in a list (rows outside the list are dropped).
    void SetSelection(int list, const std::set<int>& rows, int selectionMark);
    // Unique number (column 5) of a row; empty when there is no such row.
    std::string RowId(int list, int row) const;

    // --- record selection and row actions --------------------------------------------------
    void OnListDoubleClick(int list);
    void OnListRightClick(int list) { if (list >= 0 && list < 4) g_ClickedList = list; }
    void DeleteSelectedResults(int list);
    void EditConcentration(int list);
    void EditPeakValue(int list);
    void EditNumber(int list);
    void CopySelectedResult(int list);
    void DeleteLatestSample(int list);

    // --- settings ----------------------------------------------------------------------------
    // Each handler takes only its own control's value.
    void OnSolutionType(int type);
    void OnAutoSeries(int checked);
    void OnAutoNumber(int checked);
    void OnNumberPlus();
    // "确认" with the edit's text; false (after the message) when it is not a number in range.
    bool OnConfirmNumber(const std::string& text);
    bool NumberEditEnabled() const { return m_bAutoNumber == 0; }
    void EnableElementRadios(bool enabled);
    bool ElementRadiosEnabled() const { return m_RadiosEnabled; }

    // --- element switch ----------------------------------------------------------------------
    // A click on radio 1073 (0) or 1074 (1).
    void OnElementRadio(int radio);
    // Re-applies the radio that stands (the frame's commands after saving a slot).
    void OnElementRadio() { OnElementRadio(m_nElementRadio); }
    // Sets the radio (shown at once) and applies the switch; the storing of a recording.
    void SetElementRadio(int radio);
    void ApplyElementSwitch();
    void SelectElementPreset();
    void ShowElementLabels(int which);
    const ElementView& Elements() const { return m_Elements; }
    // The ▼ button of an element: true when the preset popup may be shown (sets the frame's
    // m_nPresetMenuElement).
    bool OnPresetMenuButton(int element);

    int m_nSolutionType = 0;
    int m_bAutoSeries = 0;
    int m_nNumber = 0;
    int m_bAutoNumber = 0;
    int m_nElementRadio = 0;

    ResultFormDialogs dialogs;
    std::function<void(ResultFormChange, int list)> onChange;

private:
    static int Clamp(int list) { return list >= 0 && list < kResultListCount ? list : 0; }
    void Changed(ResultFormChange c, int list = -1);
    void AddRecordRow(const CRecord& r, bool selectDisplayed);
    // Runs ask for every record carrying the selection mark's id; apply stores the value.
    template <typename T>
    void EditField(int list, const std::function<bool(T&)>& ask,
                   const std::function<void(CRecord&, T)>& apply);
    bool Busy() const;

    ListState m_Lists[kResultListCount];
    ElementView m_Elements;
    bool m_RadiosEnabled = true;
};

// The pane's state; the widget and the hooks of other layers work on this one object.
extern ResultFormModel g_ResultForm;

// Removes the records at the given indices of g_Records (any order, duplicates ignored).
// g_CurrentRecord follows its record or becomes null, and the frame's displayed index
// follows it (-1 when null). Returns the number removed.
int RemoveRecords(std::vector<size_t> indices);

// The preset slot assigned to element e when it names one of the ten user sets, else -1.
int AssignedPresetSlot(int e);
