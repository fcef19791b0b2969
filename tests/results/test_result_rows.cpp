// Rows of the result lists and the scan lists, the refill's selection and the element switch.
#include "results_fixture.h"
#include "results/result_rows.h"

namespace {

using Texts = std::vector<std::string>;

class ResultRows : public ResultsFixture {};

// Checks that the refill sorts records by element index and solution type into four lists. Element
// 0 with type 0 goes to kListStandard1, type 1 to kListSample1, and element 1 to kListStandard2 or
// kListSample2. Numbers restart at "1" in each list. Concentration is printed with four decimals,
// peak with five and potential with two, as in "2.5000 mg/L", "1.25000 μA" and "-512.00 mV".
TEST_F(ResultRows, RecordsGoToTheListOfTheirElementAndTypeWithExactTexts)
{
    // Going by the expected texts, the arguments after element and type are the time text,
    // solution number, concentration, peak value and peak potential.
    Add(0, 0, "20240101000001", 3, 2.5, 1.25, -512.0);
    Add(0, 1, "20240101000002", 4, 7.0, 0.123456, -480.126);
    Add(1, 0, "20240101000003", 5, 10.0, 2.0, -300.0);
    Add(1, 1, "20240101000004", 6, -1.0, 3.5, 12.345);
    Add(0, 0, "20240101000005", 7, 0.0, 0.0, 0.0);
    Add(0, 2, "20240101000006");  // solution type outside 0..1: no list
    Add(2, 0, "20240101000007");  // element index outside 0..1: no list
    // Rebuilds every result list from g_Records. Nothing is read until this call, so the seven Add
    // calls above do not touch the lists by themselves.
    g_ResultForm.RefillResultLists();

    const auto& std1 = g_ResultForm.List(kListStandard1).rows;
    // The record added fifth lands as the second row, numbered "2". The number column counts rows
    // within the list, not positions in g_Records.
    ASSERT_EQ(std1.size(), 2u);
    EXPECT_EQ(std1[0].texts, (Texts{"1", "镉-3", "2.5000 mg/L", "1.25000 μA", "-512.00 mV", "20240101000001"}));
    EXPECT_EQ(std1[1].texts, (Texts{"2", "镉-7", "0.0000 mg/L", "0.00000 μA", "0.00 mV", "20240101000005"}));
    // A sample shows "待测样品" whatever concentration it holds.
    const auto& smp1 = g_ResultForm.List(kListSample1).rows;
    ASSERT_EQ(smp1.size(), 1u);
    // Shows the rounding: 0.123456 at five decimals becomes 0.12346, and -480.126 at two decimals
    // becomes -480.13.
    EXPECT_EQ(smp1[0].texts, (Texts{"1", "镉-4", "待测样品", "0.12346 μA", "-480.13 mV", "20240101000002"}));
    const auto& std2 = g_ResultForm.List(kListStandard2).rows;
    ASSERT_EQ(std2.size(), 1u);
    EXPECT_EQ(std2[0].texts, (Texts{"1", "铅-5", "10.0000 mg/L", "2.00000 μA", "-300.00 mV", "20240101000003"}));
    const auto& smp2 = g_ResultForm.List(kListSample2).rows;
    ASSERT_EQ(smp2.size(), 1u);
    EXPECT_EQ(smp2[0].texts[2], "待测样品");

    // Columns 0..4 black on the list's background; column 5 keeps the defaults.
    const COLORREF backs[4] = {0xEEF6AF, 0xEDBFE4, 0xE6F663, 0xF064DB};
    // Indexes backs by list id, so ids 0 to 3 must be the four result lists in the order the
    // colours are written. The scan lists are not checked in this loop.
    for (int list = 0; list < 4; ++list) {
        for (const ListRow& row : g_ResultForm.List(list).rows) {
            EXPECT_EQ(row.text, 0u);
            EXPECT_EQ(row.back, backs[list]) << list;
            EXPECT_EQ(row.colouredColumns, 5);
        }
    }
    // Pins only two of the list-to-control-id mappings. Changing these ids breaks the widgets that
    // look lists up by control id.
    EXPECT_EQ(ListControlId(kListStandard1), 1054);
    EXPECT_EQ(ListControlId(kListSample2), 1052);
}

// A scan row is not kept in g_Records, so a refill drops it. Once the array is empty, every list
// is empty after a refill, the scan lists included.
TEST_F(ResultRows, RefillEmptiesTheScanListsAndRebuildsFromTheArray)
{
    // The ElementSlot fields are the enabled flag, name and index, as later tests set .enabled and
    // .index. Index 0 sends the scan row to kListScan1.
    g_Processor.m_Current = ElementSlot{1, "镉", 0};
    g_ResultForm.AppendScanResult();
    ASSERT_EQ(g_ResultForm.List(kListScan1).rows.size(), 1u);
    Add(0, 1, "a");
    g_ResultForm.RefillResultLists();
    EXPECT_TRUE(g_ResultForm.List(kListScan1).rows.empty());
    EXPECT_EQ(g_ResultForm.List(kListSample1).rows.size(), 1u);
    g_Records.clear();
    g_ResultForm.RefillResultLists();
    // Loops over every list id below kResultListCount, covering the result lists and the scan
    // lists alike.
    for (int l = 0; l < kResultListCount; ++l) EXPECT_TRUE(g_ResultForm.List(l).rows.empty());
}

TEST_F(ResultRows, RefillSelectsTheDisplayedRecordOnlyInState3)
{
    Add(1, 0, "x1");
    Add(1, 0, "x2");
    Add(1, 0, "x3");
    // Record "x2" sits at array position 1 and, being the second element-1 standard, at row 1 of
    // kListStandard2. That row is the one expected to be selected.
    g_DisplayRecord.CopyFrom(*g_Records[1]);
    // States 0 to 2 run before state 3. A rebuild in those states must come out with no selection
    // mark (-1) and an empty selected set.
    for (int state = 0; state <= 3; ++state) {
        g_Processor.m_State = state;
        g_ResultForm.RefillResultLists();
        const ListState& l = g_ResultForm.List(kListStandard2);
        if (state == 3) {
            EXPECT_EQ(l.selectionMark, 1);
            EXPECT_EQ(l.selected, (std::set<int>{1}));
        } else {
            EXPECT_EQ(l.selectionMark, -1) << state;
            EXPECT_TRUE(l.selected.empty()) << state;
        }
    }
}

// Checks that appending adds a row only for the last record in the array. The new row is numbered
// after the rows already in its list, here "2", and exactly one RowAdded change is reported with
// that list's id.
TEST_F(ResultRows, AppendLastResultAddsOneRowToItsList)
{
    g_ResultForm.AppendLastResult();  // empty array: nothing
    for (int l = 0; l < kResultListCount; ++l) EXPECT_TRUE(g_ResultForm.List(l).rows.empty());
    Add(0, 0, "s1");
    g_ResultForm.RefillResultLists();
    Add(0, 0, "s2");
    std::vector<std::pair<ResultFormChange, int>> changes;
    // The callback is installed after the refill, so only the append's notification is captured.
    g_ResultForm.onChange = [&](ResultFormChange c, int list) { changes.emplace_back(c, list); };
    // Reached through the instrument hook table, which must lead to the same append as
    // AppendLastResult.
    g_InstrumentHooks.appendLastResult();
    const auto& rows = g_ResultForm.List(kListStandard1).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].texts[0], "2");
    EXPECT_EQ(rows[1].texts[5], "s2");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::make_pair(ResultFormChange::RowAdded, int(kListStandard1)));
}

// The current element's index picks the scan list, and its index together with m_SolutionType
// picks the background. The texts come from that element's series value at its current position,
// its units, its peak and its potential. The last column is always "0". The number column counts
// rows within the list, so the second scan row in each list reads "2".
TEST_F(ResultRows, ScanRowsFollowTheCurrentElementAndSolutionType)
{
    CCurveProcessor& p = g_Processor;
    p.m_Element[1] = ElementSlot{1, "铅", 1};
    p.m_SolutionNumber = 9;
    // With position 3, the series value shown is m_Series[1][3], giving "1.5000 μg/L".
    p.m_Series[1][3] = 1.5;
    p.m_SeriesPos[1] = 3;
    p.m_SeriesUnit[1] = "μg/L";
    p.m_PeakValue[1] = 0.5;
    p.m_PeakUnit[1] = "nA";
    // -320.004 prints at two decimals as "-320.00 mV".
    p.m_PeakPotential[1] = -320.004;

    struct Case {
        int element;
        int type;
        int list;
        Texts texts;
        COLORREF back;
    };
    const Case cases[] = {
        {1, 0, kListScan2, {"1", "铅-9", "1.5000 μg/L", "0.50000 nA", "-320.00 mV", "0"}, 0xEDBFE4},
        {1, 1, kListScan2, {"2", "铅-9", "待测样品", "0.50000 nA", "-320.00 mV", "0"}, 0xF064DB},
        {0, 0, kListScan1, {"1", "-9", "0.0000 ", "0.00000 ", "0.00 mV", "0"}, 0xEEF6AF},
        {0, 1, kListScan1, {"2", "--9", "待测样品", "0.00000 ", "0.00 mV", "0"}, 0xE6F663},
    };
    for (const Case& c : cases) {
        // Element 0 cases build a slot with index 0 and a name of "" or "-". With unset units, the
        // texts become "-9", "--9" and "0.0000 " with a trailing space.
        p.m_Current = c.element == 1 ? p.m_Element[1] : ElementSlot{1, c.type == 1 ? "-" : "", 0};
        p.m_SolutionType = c.type;
        g_InstrumentHooks.appendScanResult();
        const ListRow& row = g_ResultForm.List(c.list).rows.back();
        EXPECT_EQ(row.texts, c.texts);
        EXPECT_EQ(row.back, c.back);
        EXPECT_EQ(row.text, 0u);
    }
    // An element index outside 0..1 adds no row anywhere.
    p.m_Current.index = 2;
    g_ResultForm.AppendScanResult();
    // Each scan list still holds the two rows added by the cases.
    EXPECT_EQ(g_ResultForm.List(kListScan1).rows.size(), 2u);
    EXPECT_EQ(g_ResultForm.List(kListScan2).rows.size(), 2u);
    // The hook empties both scan lists directly, without a refill.
    g_InstrumentHooks.clearScanLists();
    EXPECT_TRUE(g_ResultForm.List(kListScan1).rows.empty());
    EXPECT_TRUE(g_ResultForm.List(kListScan2).rows.empty());
}

// ---------------------------------------------------------------------------------------

class ElementSwitch : public ResultsFixture {
protected:
    // Both elements are enabled, with indices 0 and 1. Every ElementSwitch test starts from this
    // pair.
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_Processor.m_Element[0] = ElementSlot{1, "镉", 0};
        g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
    }
};

// The current element's label is white on 0x0000FF, and the other label is black on 0x7D7D7D. Only
// the current radio carries the caption "●". A label names the assigned set, or "未设置" when there
// is none.
TEST_F(ElementSwitch, LabelsShowNamesAssignedSetsAndTheCurrentElement)
{
    g_Processor.m_ElementPreset[0] = 1;  // "铅"
    g_ResultForm.OnElementRadio(1);
    const ElementView& v = g_ResultForm.Elements();
    EXPECT_EQ(g_Processor.m_Current, (ElementSlot{1, "铅", 1}));
    EXPECT_EQ(v.label[0], "元素1-镉-参数:铅");
    EXPECT_EQ(v.label[1], "元素2-铅-参数:未设置");
    EXPECT_EQ(v.labelText[1], 0xFFFFFFu);
    EXPECT_EQ(v.labelBack[1], 0x0000FFu);
    EXPECT_EQ(v.labelText[0], 0u);
    EXPECT_EQ(v.labelBack[0], 0x7D7D7Du);
    EXPECT_EQ(v.radioCaption[0], "");
    EXPECT_EQ(v.radioCaption[1], "●");
    EXPECT_TRUE(v.element2Shown);

    g_ResultForm.OnElementRadio(0);
    EXPECT_EQ(g_Processor.m_Current, (ElementSlot{1, "镉", 0}));
    EXPECT_EQ(g_ResultForm.Elements().labelBack[0], 0x0000FFu);
    EXPECT_EQ(g_ResultForm.Elements().radioCaption[0], "●");
}

TEST_F(ElementSwitch, SlotsOutsideTheTenUserSetsCountAsUnassigned)
{
    // Covers negatives and values from 10 upward. All of them must be treated like no assignment.
    for (int slot : {-1, 10, 11, 1000, -7}) {
        g_Processor.m_ElementPreset[0] = slot;
        // A marker name that lets the test see whether switching copied any set into m_Live.
        g_Processor.m_Live.name = "live";
        g_ResultForm.OnElementRadio(0);
        EXPECT_EQ(g_ResultForm.Elements().label[0], "元素1-镉-参数:未设置") << slot;
        EXPECT_EQ(g_Processor.m_Live.name, "live") << slot;  // no set made live
        EXPECT_EQ(AssignedPresetSlot(0), -1);
    }
    g_Processor.m_ElementPreset[0] = 9;
    // 9 is the highest slot still accepted as an assignment.
    EXPECT_EQ(AssignedPresetSlot(0), 9);
}

TEST_F(ElementSwitch, ElementTwoControlsFollowItsEnabledFlagAndDualPeakMode)
{
    // A disabled element 2 hides its controls whichever radio is chosen.
    g_Processor.m_Element[1].enabled = 0;
    for (int radio : {0, 1}) {
        g_ResultForm.OnElementRadio(radio);
        EXPECT_FALSE(g_ResultForm.Elements().element2Shown) << radio;
    }
    g_Processor.m_Element[1].enabled = 1;
    g_ResultForm.OnElementRadio(1);
    EXPECT_TRUE(g_ResultForm.Elements().element2Shown);

    // Dual-peak mode hides them; a radio on element 2 keeps the current element.
    g_DualPeakMode = 1;
    // Re-runs the switch without a radio click. Dual-peak mode hides element 2's controls but
    // leaves the current element at index 1.
    g_ResultForm.ApplyElementSwitch();
    EXPECT_FALSE(g_ResultForm.Elements().element2Shown);
    EXPECT_EQ(g_Processor.m_Current.index, 1);
    g_ResultForm.OnElementRadio(0);
    EXPECT_EQ(g_Processor.m_Current.index, 0);
}

TEST_F(ElementSwitch, RadiosAndPresetButtonsDoNothingWhileScanningOrRecording)
{
    // States 1 and 2 block the radios and the preset buttons. The radio member, the current
    // element and m_nPresetMenuElement all stay 0, and OnPresetMenuButton returns false.
    for (int state : {1, 2}) {
        g_Processor.m_State = state;
        g_Frame.m_nPresetMenuElement = 0;
        g_ResultForm.OnElementRadio(1);
        EXPECT_EQ(g_Processor.m_Current.index, 0);
        EXPECT_EQ(g_ResultForm.m_nElementRadio, 0);
        EXPECT_FALSE(g_ResultForm.OnPresetMenuButton(1));
        EXPECT_EQ(g_Frame.m_nPresetMenuElement, 0);
    }
    g_Processor.m_State = 3;
    // In state 3 the button is accepted and records which element's preset menu was asked for.
    EXPECT_TRUE(g_ResultForm.OnPresetMenuButton(1));
    EXPECT_EQ(g_Frame.m_nPresetMenuElement, 1);
}

TEST_F(ElementSwitch, EngineHookSetsTheRadioAndSwitches)
{
    // The hook stores the radio before switching, so the radio member, current element and caption
    // all agree afterwards.
    g_InstrumentHooks.applyElementSwitch(1);
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 1);
    EXPECT_EQ(g_Processor.m_Current.index, 1);
    EXPECT_EQ(g_ResultForm.Elements().radioCaption[1], "●");
}

TEST_F(ElementSwitch, AssignedSetIsPressedWhenItsElementBecomesCurrent)
{
    g_Processor.m_ElementPreset[1] = 4;  // "钨钼"
    g_ResultForm.OnElementRadio(0);
    // Element 1 has no assigned set. After switching to it, m_Live is named "-" and no parameter
    // bar button is selected.
    EXPECT_EQ(g_Processor.m_Live.name, "-");
    EXPECT_EQ(g_ParBar.SelectedIndex(), -1);
    g_ResultForm.OnElementRadio(1);
    // Switching to element 2 copies preset 4 into m_Live and selects bar button 4.
    EXPECT_EQ(g_Processor.m_Live, g_Processor.m_Presets[4]);
    EXPECT_EQ(g_ParBar.SelectedIndex(), 4);
}

}  // namespace
