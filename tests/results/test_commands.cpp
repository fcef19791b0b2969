// The frame's commands on results, elements and parameter sets.
#include "instrument_line.h"
#include "results_fixture.h"

namespace {

class Commands : public ResultsFixture {};

// The setup builds a work that the command must clear: two records, record 1 displayed, state 3,
// presets 2 and 3 on the elements, and a current element named "old".
TEST_F(Commands, NewMeasurementStartsAnEmptyWorkWithTheNewNames)
{
    Add(0, 0, "a");
    Add(1, 1, "b");
    g_CurrentRecord = g_Records[1].get();
    g_Frame.m_nDisplayedIndex = 1;
    g_Processor.m_State = 3;
    g_Processor.m_ElementPreset[0] = 2;
    g_Processor.m_ElementPreset[1] = 3;
    g_Processor.m_Current = ElementSlot{1, "old", 1};
    g_ResultForm.RefillResultLists();
    // Saving first puts two records into the work file, so the empty RecordsOnDisk check further
    // down shows that the command rewrote the file.
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    int redraws = 0;
    // The counter shows the command redraws the curves exactly once, after all the state below has
    // been reset.
    g_InstrumentHooks.redrawCurves = [&] { ++redraws; };
    NewMeasureNames asked;
    // The hook keeps a copy of what the command offered and answers with secondElement 0. That
    // answer is why element 2 below keeps its name but gets 0 in its first field and is hidden in
    // the pane.
    g_ResultDialogs.askNewMeasureNames = [&](NewMeasureNames& n) {
        asked = n;
        n = {"铜", "锌", 0};
        return true;
    };

    // The command asks one confirmation (kNewMeasureConfirm) before it opens the names dialog.
    EXPECT_TRUE(RunNewMeasurement());
    EXPECT_EQ(prompts.confirmations, (std::vector<std::string>{kNewMeasureConfirm}));
    EXPECT_EQ(asked.name1, "-");  // the dialog starts from "-", "-" and no second element
    EXPECT_EQ(asked.name2, "-");
    EXPECT_EQ(asked.secondElement, 0);
    EXPECT_EQ(g_Processor.m_Element[0], (ElementSlot{1, "铜", 0}));
    EXPECT_EQ(g_Processor.m_Element[1], (ElementSlot{0, "锌", 1}));
    EXPECT_EQ(g_Processor.m_Current, (ElementSlot{1, "铜", 0}));
    // After the command, the state returns to 0 and both element presets return to -1, the same
    // value AssignElementPreset(-1) sets below.
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_Processor.m_ElementPreset[0], -1);
    EXPECT_EQ(g_Processor.m_ElementPreset[1], -1);
    // The command drops every record, the current record and the displayed index (-1), and it
    // empties each result list.
    EXPECT_TRUE(g_Records.empty());
    EXPECT_EQ(g_CurrentRecord, nullptr);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
    for (int l = 0; l < kResultListCount; ++l) EXPECT_TRUE(g_ResultForm.List(l).rows.empty());
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 0);
    EXPECT_FALSE(g_ResultForm.Elements().element2Shown);
    EXPECT_EQ(redraws, 1);

    // tmp.vr holds the new names and no records.
    EXPECT_TRUE(RecordsOnDisk().empty());
    // The name in memory is overwritten before LoadWorkFile, so the check below can only pass if
    // the new names were read back from tmp.vr.
    g_Processor.m_Element[0].name = "x";
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Processor.m_Element[0].name, "铜");
    EXPECT_EQ(g_Processor.m_Element[1].name, "锌");
}

TEST_F(Commands, CancellingANewMeasurementLeavesTheWorkFileByteForByte)
{
    Add(0, 0, "a");
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const std::string before = ReadBytes(WorkFile());
    int asked = 0;
    g_ResultDialogs.askNewMeasureNames = [&](NewMeasureNames&) {
        ++asked;
        return false;
    };
    // prompts.answers scripts the confirmations in order. On the first run the refusal ends the
    // command before the names dialog opens. On the second run the confirmation is accepted and
    // the names dialog then cancels.
    prompts.answers = {false, true};
    EXPECT_FALSE(RunNewMeasurement());  // confirmation cancelled
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(RunNewMeasurement());  // names cancelled
    EXPECT_EQ(asked, 1);
    // Neither cancelled run writes the work file or drops the one record.
    EXPECT_EQ(ReadBytes(WorkFile()), before);
    EXPECT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Processor.m_Element[0].name, "-");
}

TEST_F(Commands, NewMeasurementKeepsADamagedWorkFileAside)
{
    // The string is built with an explicit length because the literal holds NUL bytes that would
    // otherwise end it.
    const std::string damaged = std::string("\x01\x00\x00", 3) + "not a work file";
    {
        std::ofstream f(WorkFile(), std::ios::binary);
        f << damaged;
    }
    // Loading the damaged file records it among the damaged state files, and that entry later
    // carries the name the bytes are kept under.
    g_Processor.LoadWorkFile();
    ASSERT_EQ(DamagedStateFiles().size(), 1u);
    g_ResultDialogs.askNewMeasureNames = [](NewMeasureNames&) { return true; };
    ASSERT_TRUE(RunNewMeasurement());
    // The new measurement writes a fresh tmp.vr. The damaged bytes survive unchanged under keptAs
    // instead of being overwritten.
    const std::string kept = DamagedStateFiles()[0].keptAs;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(ReadBytes(kept), damaged);
    EXPECT_TRUE(WorkFileExists());
    EXPECT_TRUE(RecordsOnDisk().empty());
}

TEST_F(Commands, NewMeasureNamesAreCompletedOnOk)
{
    // in is the dialog's answer on OK, and out is what NormalizeNewMeasureNames must turn it into.
    struct Case {
        NewMeasureNames in;
        NewMeasureNames out;
    };
    // An empty name1 becomes "-". An empty name2 becomes "-" only when secondElement is 1. A name
    // of one space is kept as typed.
    const Case cases[] = {
        {{"", "", 1}, {"-", "-", 1}},
        {{"", "", 0}, {"-", "", 0}},
        {{" ", "b", 0}, {" ", "b", 0}},
    };
    // Each case is copied by value because the cases array is const and NormalizeNewMeasureNames
    // changes its argument in place.
    for (Case c : cases) {
        NormalizeNewMeasureNames(c.in);
        EXPECT_EQ(c.in.name1, c.out.name1);
        EXPECT_EQ(c.in.name2, c.out.name2);
    }
}

TEST_F(Commands, SavingIntoASlotRewritesModeposWithTheLiveSet)
{
    g_ParBar.FirstInitialUpdate();
    g_Processor.m_Live = ParamSet{-256, 9, 3, 1, 2, 600, 300, 7, "live"};
    std::string answer = "我的参数";
    bool ok = true;
    g_ModelHooks.askPresetName = [&](Text& name) {
        name = answer;
        return ok;
    };
    // Slot numbers are 1-based, so slot 3 fills m_Presets[2]. The command returns 1 when the name
    // is accepted and 0 when it is cancelled.
    EXPECT_EQ(SavePresetSlotCommand(3), 1);
    // The typed name replaces the live set's name, and the stored slot copies the live set with
    // that name. The bar caption follows the name.
    EXPECT_EQ(g_Processor.m_Live.name, "我的参数");
    EXPECT_EQ(g_Processor.m_Presets[2], (ParamSet{-256, 9, 3, 1, 2, 600, 300, 7, "我的参数"}));
    EXPECT_EQ(g_ParBar.Caption(2), "我的参数");
    const std::string path = dir + "/modepos";
    const std::string saved = ReadBytes(path);
    ASSERT_FALSE(saved.empty());
    // Read back: slot 2 comes from the file, the other slots are the table's.
    std::vector<std::string> names;
    // The names of all slots are taken before the processor is replaced, so that the reload can be
    // compared against the table.
    for (const ParamSet& s : g_Processor.m_Presets) names.push_back(s.name.str());
    // A fresh CCurveProcessor drops the saved slot from memory, so LoadPresets must bring it back
    // from modepos.
    g_Processor = CCurveProcessor();
    g_Processor.LoadPresets();
    ParamSet slot2 = g_Processor.m_Presets[2];
    EXPECT_EQ(slot2.name.str(), "我的参数");
    // Renaming the reloaded set to "x" lets the numeric fields be compared apart from the name,
    // which was checked just above.
    slot2.name = "x";
    EXPECT_EQ(slot2, (ParamSet{-256, 9, 3, 1, 2, 600, 300, 7, "x"}));
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(g_Processor.m_Presets[i].name.str(), names[i]);

    // Cancelled: nothing changes, not the live set, not modepos.
    ok = false;
    g_Processor.m_Live = ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, "keep"};
    // The presets are copied before the cancelled save, so the comparison below covers every slot
    // and not only slot 5.
    const auto presets = g_Processor.m_Presets;
    EXPECT_EQ(SavePresetSlotCommand(5), 0);
    EXPECT_EQ(g_Processor.m_Live.name, "keep");
    EXPECT_EQ(g_Processor.m_Presets, presets);
    EXPECT_EQ(ReadBytes(path), saved);
}

TEST_F(Commands, SlotTenReappliesTheElementSwitchEvenWhenCancelled)
{
    g_ModelHooks.askPresetName = [](Text&) { return false; };
    // Element 2 is given a name and selected in the pane's radio. Slot 10 then makes m_Current
    // follow that radio even though the name dialog is cancelled.
    g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
    g_ResultForm.m_nElementRadio = 1;
    EXPECT_EQ(SavePresetSlotCommand(9), 0);
    EXPECT_EQ(g_Processor.m_Current.index, 0);  // slots 1..9: nothing on cancel
    EXPECT_EQ(SavePresetSlotCommand(10), 0);
    EXPECT_EQ(g_Processor.m_Current.index, 1);
}

TEST_F(Commands, AssigningASetToAnElement)
{
    g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
    // m_nPresetMenuElement chooses which element the menu assigns to. Here it is element 2 (index
    // 1), which is not the current one, so the live set keeps its "-".
    g_Frame.m_nPresetMenuElement = 1;
    AssignElementPreset(5);
    EXPECT_EQ(g_Processor.m_ElementPreset[1], 5);
    EXPECT_EQ(g_Processor.m_Live.name, "-");  // element 1 is current: only recorded
    EXPECT_EQ(g_ResultForm.Elements().label[1], "元素2-铅-参数:蒽醌");
    // The menu checks the entry of the assigned set, and its texts name the set, or the empty
    // entry for -1.
    EXPECT_TRUE(PresetMenuItemChecked(5));
    EXPECT_FALSE(PresetMenuItemChecked(-1));
    EXPECT_EQ(PresetMenuItemText(5), "参数设置为->蒽醌");
    EXPECT_EQ(PresetMenuItemText(-1), "空档（参数将不会自动切换)");
    // For element 1, which is current, assigning set 2 also loads it into the live set, whose name
    // is "钼".
    g_Frame.m_nPresetMenuElement = 0;
    AssignElementPreset(2);
    EXPECT_EQ(g_Processor.m_Live.name, "钼");
    AssignElementPreset(-1);
    EXPECT_EQ(g_Processor.m_ElementPreset[0], -1);
    EXPECT_TRUE(PresetMenuItemChecked(-1));
    // 10 is outside the sets the command accepts, so the earlier -1 stays.
    AssignElementPreset(10);  // not a user set
    EXPECT_EQ(g_Processor.m_ElementPreset[0], -1);
}

TEST_F(Commands, RecordCountAndDerivativeTakeTheDialogsValues)
{
    InstrumentLine line;
    int opened = 0;
    bool ok = false;
    // The hook records the value the dialog opens with and always writes 7. Only the return value
    // decides whether 7 is kept.
    g_ResultDialogs.askRecordCount = [&](int& n) {
        opened = n;
        n = 7;
        return ok;
    };
    EXPECT_FALSE(RunRecordCountCommand());
    // The dialog opened on the current target 2, and the refusal kept it even though 7 was written
    // into n.
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(g_Processor.m_RecordTarget, 2);
    ok = true;
    EXPECT_TRUE(RunRecordCountCommand());
    EXPECT_EQ(g_Processor.m_RecordTarget, 7);
    EXPECT_EQ(RecordCountMenuText(), "设置记录叠加次数-（7）");

    std::pair<int, int> shown;
    g_ResultDialogs.askDerivative = [&](int& a, int& b) {
        shown = {a, b};
        return ok;
    };
    // The result is discarded to clear what the line had collected, so the next check sees only
    // the derivative command's bytes.
    line.Sent();
    EXPECT_TRUE(RunDerivativeCommand());
    // The dialog opens on the current derivative values, 60 and 60. Accepting them sends the five
    // bytes checked below.
    EXPECT_EQ(shown, std::make_pair(60, 60));
    EXPECT_EQ(line.Sent(), (std::vector<uint8_t>{0x55, 0xAA, 0x57, 0x3C, 0x3C}));
    ok = false;
    // A cancelled dialog that still writes 1 and 1 must neither change m_Derivative nor send
    // anything.
    g_ResultDialogs.askDerivative = [&](int& a, int& b) {
        a = b = 1;
        return false;
    };
    EXPECT_FALSE(RunDerivativeCommand());
    EXPECT_TRUE(line.Sent().empty());
    EXPECT_EQ(g_Processor.m_Derivative[0], 60);
}

TEST_F(Commands, ListCommandsGoToTheClickedListAndThePeakEditNeedsShift)
{
    // One sample record with peak value 1.0, selected in the first sample list so that the list
    // commands have a target.
    Add(0, 1, "s", 1, 0, 1.0);
    g_ResultForm.RefillResultLists();
    Select(kListSample1, {0});
    bool shift = false;
    g_ResultDialogs.shiftHeld = [&] { return shift; };
    int asked = 0;
    g_ResultForm.dialogs.askPeakValue = [&](double& v) {
        ++asked;
        v = 4;
        return true;
    };
    g_ResultForm.dialogs.askConcentration = [&](double&) {
        ++asked;
        return true;
    };
    // The right click records which list the following commands apply to, in g_ClickedList.
    g_ResultForm.OnListRightClick(kListSample1);
    EXPECT_EQ(g_ClickedList, kListSample1);

    // Without Shift the peak edit only shows kNoPermissionText. No dialog opens and the peak stays
    // 1.0.
    OnResultListCommand(kCmdEditPeak);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{kNoPermissionText}));
    EXPECT_EQ(g_Records[0]->m_PeakValue, 1.0);
    shift = true;
    // With Shift held the dialog opens and its answer of 4 is written into the record.
    OnResultListCommand(kCmdEditPeak);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_Records[0]->m_PeakValue, 4.0);
    // The concentration edit is for the standard lists only.
    OnResultListCommand(kCmdEditConcentration);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(ResultListCommandEnabled(kCmdEditConcentration));

    // Deleting the latest record is enabled only for a sample list while m_SolutionType is 1. On a
    // standard list it stays disabled even with type 1.
    g_Processor.m_SolutionType = 1;
    EXPECT_TRUE(ResultListCommandEnabled(kCmdDeleteLatest));
    g_Processor.m_SolutionType = 0;
    EXPECT_FALSE(ResultListCommandEnabled(kCmdDeleteLatest));
    g_ResultForm.OnListRightClick(kListStandard2);
    g_Processor.m_SolutionType = 1;
    EXPECT_FALSE(ResultListCommandEnabled(kCmdDeleteLatest));
    EXPECT_TRUE(ResultListCommandEnabled(kCmdEditConcentration));
    // In state 2 every list command is disabled, whatever the list and solution type.
    g_Processor.m_State = 2;
    for (int id : {kCmdDeleteSelected, kCmdCopyResult, kCmdEditConcentration, kCmdEditPeak,
                   kCmdEditNumber, kCmdDeleteLatest})
        EXPECT_FALSE(ResultListCommandEnabled(id)) << id;
}

}  // namespace
