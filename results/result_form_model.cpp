/*
 * Keeps the result pane's state apart from its widgets and applies the operator's list actions to
 * g_Records. Stored-result rows are rebuilt from g_Records by RefillResultLists after every change
 * that adds, removes or edits records, while scan rows are only appended as scans arrive. Row
 * actions read the unique number from the selection mark's row and search g_Records for it, so a
 * refill may renumber rows without breaking them. Settings handlers copy each value into
 * g_Processor at once, and every change is reported through onChange. While the processor's state
 * is 1 or 2, the record-selecting, editing, copying and element-radio actions do nothing.
 */
#include "results/result_form_model.h"

#include <algorithm>

#include "instrument/control.h"
#include "instrument/hooks.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"
#include "results/parbar_model.h"
#include "results/value_entry.h"
#include "shell/shell_hooks.h"

int g_ClickedList = 0;
ResultFormModel g_ResultForm;

namespace {

bool IsSample(const CRecord& r) { return r.m_SolutionType == 1; }

}  // namespace

int AssignedPresetSlot(int e)
{
    // Only elements 0 and 1 have a preset entry; the size check below also keeps the slot usable
    // as an index into m_Presets, which ShowElementLabels relies on.
    if (e != 0 && e != 1) return -1;
    const int slot = g_Processor.m_ElementPreset[e];
    // Only the ten user sets can be assigned; anything else (a damaged file) means none.
    if (slot < 0 || slot > 9 || slot >= static_cast<int>(g_Processor.m_Presets.size())) return -1;
    return slot;
}

int RemoveRecords(std::vector<size_t> indices)
{
    // Sorting and dropping duplicates lets callers pass indices in any order and more than once;
    // for {3, 1, 3} the loop erases index 3, then index 1.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    int removed = 0;
    // Erasing from the highest index down keeps the lower indices still to be erased pointing at
    // the same records.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        // Out-of-range indices are skipped and not counted.
        if (*it >= g_Records.size()) continue;
        // The current record pointer is cleared before its owner is erased, so it never outlives
        // the record.
        if (g_Records[*it].get() == g_CurrentRecord) g_CurrentRecord = nullptr;
        g_Records.erase(g_Records.begin() + static_cast<std::ptrdiff_t>(*it));
        ++removed;
    }
    // The displayed index is searched again because erasing shifts later records: with the current
    // record at 5 and index 2 removed, it becomes 4.
    g_Frame.m_nDisplayedIndex = -1;
    if (g_CurrentRecord) {
        for (size_t i = 0; i < g_Records.size(); ++i)
            if (g_Records[i].get() == g_CurrentRecord) g_Frame.m_nDisplayedIndex = static_cast<int>(i);
        // A pointer that is no longer in the array is never kept.
        if (g_Frame.m_nDisplayedIndex < 0) g_CurrentRecord = nullptr;
    }
    return removed;
}

void ResultFormModel::Changed(ResultFormChange c, int list)
{
    if (onChange) onChange(c, list);
}

// Only processor states 1 and 2 block; state 3, which a double-click sets, does not.
bool ResultFormModel::Busy() const { return g_Processor.m_State == 1 || g_Processor.m_State == 2; }

void ResultFormModel::LoadFromProcessor()
{
    const CCurveProcessor& p = g_Processor;
    // Only copies into the pane; nothing is written back to g_Processor here.
    m_nSolutionType = p.m_SolutionType;
    m_bAutoSeries = p.m_AutoSeries;
    m_nNumber = p.m_SolutionNumber;
    m_bAutoNumber = p.m_AutoNumber;
    m_nElementRadio = p.m_Current.index;
    Changed(ResultFormChange::Controls);
}

void ResultFormModel::InitialUpdate()
{
    // The element switch sets g_Processor.m_Current and the labels before the ready flag is set
    // and the lists are filled.
    ApplyElementSwitch();
    g_ResultPaneReady = 1;
    Changed(ResultFormChange::Controls);
    RefillResultLists();
}

// ---------------------------------------------------------------------------------------
// Lists

void ResultFormModel::AddRecordRow(const CRecord& r, bool selectDisplayed)
{
    // Records whose type or element is outside 0..1 get no row.
    const int list = ResultListOf(r);
    if (list < 0) return;
    ListState& l = m_Lists[list];
    // The number column counts from 1 in list order, so the first row of a list shows 1.
    l.rows.push_back(ResultRow(r, static_cast<int>(l.rows.size())));
    const int row = static_cast<int>(l.rows.size()) - 1;
    // Only in state 3 is the row of the displayed record, matched by its unique number, selected;
    // the selection mark, focus and selected set all point at it.
    if (selectDisplayed && g_Processor.m_State == 3 && r.m_Id == g_DisplayRecord.m_Id) {
        const int target = ResultListOf(r.m_SolutionType, g_DisplayRecord.m_Element.index);
        if (target >= 0 && row < static_cast<int>(m_Lists[target].rows.size())) {
            ListState& t = m_Lists[target];
            t.selectionMark = row;
            t.focused = row;
            t.selected.insert(row);
        }
    }
}

void ResultFormModel::RefillResultLists()
{
    // All six lists are reset, the scan lists too, and only the four stored-result lists are
    // filled again, so scan rows do not survive a refill.
    for (ListState& l : m_Lists) l = ListState();
    for (const auto& r : g_Records)
        if (r) AddRecordRow(*r, true);
    Changed(ResultFormChange::Lists);
}

void ResultFormModel::AppendLastResult()
{
    // Only the newest record is added, without touching the selection, so its row lands at the end
    // of its list.
    if (g_Records.empty() || !g_Records.back()) return;
    const CRecord& r = *g_Records.back();
    AddRecordRow(r, false);
    Changed(ResultFormChange::RowAdded, ResultListOf(r));
}

void ResultFormModel::AppendScanResult()
{
    const int c = g_Processor.m_Current.index;
    if (c != 0 && c != 1) return;
    ListState& l = m_Lists[c == 0 ? kListScan1 : kListScan2];
    int list = -1;
    // ScanRow derives its list from the same current element, so l and list name the same scan
    // list; the row is numbered after the rows already there.
    ListRow row = ScanRow(static_cast<int>(l.rows.size()), list);
    if (list < 0) return;
    l.rows.push_back(std::move(row));
    Changed(ResultFormChange::RowAdded, list);
}

void ResultFormModel::ClearScanLists()
{
    m_Lists[kListScan1] = ListState();
    m_Lists[kListScan2] = ListState();
    Changed(ResultFormChange::Lists);
}

void ResultFormModel::ClearAllLists()
{
    for (ListState& l : m_Lists) l = ListState();
    Changed(ResultFormChange::Lists);
}

void ResultFormModel::SetSelection(int list, const std::set<int>& rows, int selectionMark)
{
    if (list < 0 || list >= kResultListCount) return;
    ListState& l = m_Lists[list];
    const int n = static_cast<int>(l.rows.size());
    // Rows outside the list are dropped and an out-of-range mark becomes -1; focus always follows
    // the mark.
    l.selected.clear();
    for (int r : rows)
        if (r >= 0 && r < n) l.selected.insert(r);
    l.selectionMark = selectionMark >= 0 && selectionMark < n ? selectionMark : -1;
    l.focused = l.selectionMark;
}

std::string ResultFormModel::RowId(int list, int row) const
{
    if (list < 0 || list >= kResultListCount) return {};
    const ListState& l = m_Lists[list];
    if (row < 0 || row >= static_cast<int>(l.rows.size())) return {};
    const auto& t = l.rows[row].texts;
    // A row with fewer than six texts has no unique number and yields an empty string, as does a
    // missing list or row.
    return t.size() > kIdColumn ? t[kIdColumn] : std::string();
}

// ---------------------------------------------------------------------------------------
// Record selection and row actions

void ResultFormModel::OnListDoubleClick(int list)
{
    // Only the four stored-result lists (0..3) can select a record.
    if (Busy() || list < 0 || list >= 4) return;
    const ListState& l = m_Lists[list];
    if (l.selectionMark < 0) return;
    const std::string id = RowId(list, l.selectionMark);
    const size_t n = g_Records.size();
    // The bound also checks the current size, so a redraw hook that shortens g_Records ends the
    // loop instead of reading past the end.
    for (size_t i = 0; i < n && i < g_Records.size(); ++i) {
        CRecord* r = g_Records[i].get();
        if (!r || r->m_Id.str() != id) continue;
        // g_CurrentRecord is kept here, and RemoveRecords later follows it or clears it.
        g_CurrentRecord = r;
        g_DisplayRecord.CopyFrom(*r);
        g_Processor.m_State = 3;
        g_PeakPickMode = 0;
        g_Frame.m_nDisplayedIndex = static_cast<int>(i);
        if (g_InstrumentHooks.redrawCurves) g_InstrumentHooks.redrawCurves();
    }
}

void ResultFormModel::DeleteSelectedResults(int list)
{
    // g_SelectedRows is cleared even when nothing is deleted; otherwise it receives the selected
    // row numbers in ascending order.
    g_SelectedRows.clear();
    if (list < 0 || list >= 4) return;
    const ListState& l = m_Lists[list];
    if (l.selected.empty()) return;
    std::set<std::string> ids;
    for (int row : l.selected) {
        g_SelectedRows.push_back(row);
        ids.insert(RowId(list, row));
    }
    const int type = ListSolutionType(list);
    const int element = ListElementIndex(list);
    std::vector<size_t> marked;
    // A record is marked only when its type, element and unique number all match the list, so an
    // equal number in another list is left alone.
    for (size_t i = 0; i < g_Records.size(); ++i) {
        const CRecord* r = g_Records[i].get();
        if (r && r->m_SolutionType == type && r->m_Element.index == element && ids.count(r->m_Id.str()))
            marked.push_back(i);
    }
    RemoveRecords(std::move(marked));
    RefillResultLists();
}

template <typename T>
void ResultFormModel::EditField(int list, const std::function<bool(T&)>& ask,
                                const std::function<void(CRecord&, T)>& apply)
{
    if (Busy() || list < 0 || list >= 4 || !ask) return;
    const ListState& l = m_Lists[list];
    if (l.selectionMark < 0) return;
    const std::string id = RowId(list, l.selectionMark);
    for (size_t i = 0; i < g_Records.size(); ++i) {
        if (!g_Records[i] || g_Records[i]->m_Id.str() != id) continue;
        // The dialog opens with a value-initialised T, that is 0.
        T value{};
        // Cancelling skips this record but the search goes on.
        if (!ask(value)) continue;
        // The dialog was modal: look the record up again before writing into it.
        if (i >= g_Records.size() || !g_Records[i] || g_Records[i]->m_Id.str() != id) continue;
        apply(*g_Records[i], value);
        // Each accepted edit is saved and the lists refilled before any further match is offered.
        g_Processor.SaveWorkFile();
        RefillResultLists();
    }
}

void ResultFormModel::EditConcentration(int list)
{
    // All three edits share EditField, so each is refused while busy and acts only on the records
    // of the selection mark's row.
    EditField<double>(list, dialogs.askConcentration,
                      [](CRecord& r, double v) { r.m_Concentration = v; });
}

void ResultFormModel::EditPeakValue(int list)
{
    EditField<double>(list, dialogs.askPeakValue, [](CRecord& r, double v) { r.m_PeakValue = v; });
}

void ResultFormModel::EditNumber(int list)
{
    EditField<int>(list, dialogs.askNumber, [](CRecord& r, int v) { r.m_Number = v; });
}

void ResultFormModel::CopySelectedResult(int list)
{
    if (Busy() || list < 0 || list >= 4) return;
    const ListState& l = m_Lists[list];
    if (l.selectionMark < 0) return;
    const std::string id = RowId(list, l.selectionMark);
    // n is taken before copying, so the copies appended during the loop are never revisited.
    const size_t n = g_Records.size();
    for (size_t i = 0; i < n; ++i) {
        if (!g_Records[i] || g_Records[i]->m_Id.str() != id) continue;
        auto copy = std::make_unique<CRecord>();
        copy->CopyFrom(*g_Records[i]);
        // Unique among all records, also among the copies made in this pass: every row
        // action finds its records by this number.
        copy->m_Id = MakeUniqueRecordId();
        g_Records.push_back(std::move(copy));
        g_Processor.SaveWorkFile();
        RefillResultLists();
        // The copy is appended to g_Records and so shows last in its list; scrolling to the end
        // brings it into view.
        Changed(ResultFormChange::ScrollToEnd, list);
    }
}

void ResultFormModel::DeleteLatestSample(int list)
{
    (void)list;  // the command is offered on the sample lists; it acts on the latest records
    g_ConfirmText = kDeleteLatestText;
    // The operator confirms before anything else is checked; cancelling leaves everything
    // unchanged.
    if (!Prompts().Confirm(g_ConfirmText.str())) return;
    // Nothing happens, not even a refill, unless both sample lists have rows.
    if (m_Lists[kListSample1].rows.empty() || m_Lists[kListSample2].rows.empty()) return;
    CCurveProcessor& p = g_Processor;
    // Records are removed only while the processor is set to samples (type 1).
    if (p.m_SolutionType == 1 && !g_Records.empty()) {
        const size_t n = g_Records.size();
        // When element 2 is enabled in dual-peak mode, the two newest records go together.
        const bool pair = p.m_Element[1].enabled == 1 && g_DualPeakMode == 1;
        std::vector<size_t> last;
        // Only samples go: a standard at the end of the array stays, and of a dual-peak
        // pair both records must be samples.
        if (pair) {
            if (n >= 2 && g_Records[n - 1] && g_Records[n - 2] && IsSample(*g_Records[n - 1]) &&
                IsSample(*g_Records[n - 2]))
                last = {n - 1, n - 2};
        } else if (g_Records[n - 1] && IsSample(*g_Records[n - 1])) {
            last = {n - 1};
        }
        if (RemoveRecords(std::move(last)) > 0 && p.m_AutoNumber == 1) {
            // After a removal with auto numbering on, the number steps back by one, never below 0,
            // and is written back to g_Processor; for example 7 becomes 6.
            if (m_nNumber > 0) --m_nNumber;
            p.m_SolutionNumber = m_nNumber;
            Changed(ResultFormChange::Controls);
        }
    }
    RefillResultLists();
}

// ---------------------------------------------------------------------------------------
// Settings

void ResultFormModel::OnSolutionType(int type)
{
    // Each setting is written through to g_Processor at once, so the next stored measurement takes
    // it.
    m_nSolutionType = type;
    g_Processor.m_SolutionType = m_nSolutionType;
    Changed(ResultFormChange::Controls);
}

void ResultFormModel::OnAutoSeries(int checked)
{
    m_bAutoSeries = checked;
    g_Processor.m_AutoSeries = m_bAutoSeries;
    Changed(ResultFormChange::Controls);
}

void ResultFormModel::OnAutoNumber(int checked)
{
    m_bAutoNumber = checked;
    g_Processor.m_AutoNumber = m_bAutoNumber;
    Changed(ResultFormChange::Controls);
}

void ResultFormModel::OnNumberPlus()
{
    // The field holds 0..2147483647: the top number stays where it is.
    if (m_nNumber < kMaxSolutionNumber) ++m_nNumber;
    g_Processor.m_SolutionNumber = m_nNumber;
    Changed(ResultFormChange::Controls);
}

bool ResultFormModel::OnConfirmNumber(const std::string& text)
{
    int v = 0;
    std::string message;
    // When the text is rejected, the stored number stays unchanged and the message is shown.
    if (!ParseIntField(text, 0, kMaxSolutionNumber, v, message)) {
        ShowFieldMessage(message);
        return false;
    }
    m_nNumber = v;
    g_Processor.m_SolutionNumber = m_nNumber;
    Changed(ResultFormChange::Controls);
    return true;
}

void ResultFormModel::EnableElementRadios(bool enabled)
{
    m_RadiosEnabled = enabled;
    Changed(ResultFormChange::Controls);
}

// ---------------------------------------------------------------------------------------
// Element switch

void ResultFormModel::OnElementRadio(int radio)
{
    // While busy, m_nElementRadio keeps its value, and the Controls change lets the widget put the
    // radios back on it.
    if (Busy()) {
        Changed(ResultFormChange::Controls);  // the radios show the element that stays
        return;
    }
    m_nElementRadio = radio;
    ApplyElementSwitch();
    // The preset is chosen after the switch because it reads g_Processor.m_Current, which
    // ApplyElementSwitch sets.
    SelectElementPreset();
}

void ResultFormModel::SetElementRadio(int radio)
{
    m_nElementRadio = radio;
    Changed(ResultFormChange::Controls);
    // Unlike a click, this does not check Busy, select the preset or download the settings.
    ApplyElementSwitch();
}

void ResultFormModel::ApplyElementSwitch()
{
    CCurveProcessor& p = g_Processor;
    // selectFirst copies element 0's entry into m_Current, marks radio 0 and highlights label 0.
    auto selectFirst = [&] {
        p.m_Current = p.m_Element[0];
        m_Elements.radioCaption[0] = "●";
        m_Elements.radioCaption[1] = "";
        ShowElementLabels(0);
    };
    // In dual-peak mode element 2's controls are hidden and only radio 0 switches; radio 1 leaves
    // m_Current unchanged.
    if (g_DualPeakMode == 1) {
        m_Elements.element2Shown = false;
        if (m_nElementRadio == 0) selectFirst();
        Changed(ResultFormChange::Controls);
        return;
    }
    // A radio value outside 0..1 changes nothing but the visibility of element 2's controls.
    if (m_nElementRadio == 0) {
        selectFirst();
    } else if (m_nElementRadio == 1) {
        p.m_Current = p.m_Element[1];
        m_Elements.radioCaption[0] = "";
        m_Elements.radioCaption[1] = "●";
        ShowElementLabels(1);
    }
    m_Elements.element2Shown = p.m_Element[1].enabled != 0;
    Changed(ResultFormChange::Controls);
}

void ResultFormModel::SelectElementPreset()
{
    const int e = g_Processor.m_Current.index;
    // An unassigned element (-1) leaves the parameter bar's set as it is; the settings are
    // downloaded either way when a control exists.
    const int slot = AssignedPresetSlot(e);
    if (slot >= 0) g_ParBar.SelectParamSet(slot);
    if (g_pControl) g_pControl->DownloadSettings();
}

void ResultFormModel::ShowElementLabels(int which)
{
    if (which != 0 && which != 1) return;
    const CCurveProcessor& p = g_Processor;
    // Both labels are rebuilt each time, for example "元素1-Cu-参数:A" for element 1 named Cu with a
    // slot named A; an element without a valid slot shows the fixed text instead of a set name.
    for (int e = 0; e < 2; ++e) {
        const int slot = AssignedPresetSlot(e);
        const std::string set = slot >= 0 ? p.m_Presets[slot].name.str() : std::string("未设置");
        m_Elements.label[e] = Format("元素%d-%s-参数:%s", e + 1, p.m_Element[e].name.c_str(), set.c_str());
        const bool current = e == which;
        // The current element gets white text on red, the other black text on grey.
        m_Elements.labelText[e] = current ? kCurrentLabelText : kOtherLabelText;
        m_Elements.labelBack[e] = current ? kCurrentLabelBack : kOtherLabelBack;
    }
    Changed(ResultFormChange::Controls);
}

bool ResultFormModel::OnPresetMenuButton(int element)
{
    // The request is refused while busy or for an element other than 0 and 1, and the frame's
    // element then stays as it was.
    if (Busy() || (element != 0 && element != 1)) return false;
    g_Frame.m_nPresetMenuElement = element;
    return true;
}
