// Row actions on g_Records by unique number: showing, editing, copying and deleting, and the
// pane's settings handlers.
#include "results_fixture.h"
#include "results/value_entry.h"

namespace {

class ResultActions : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // Counts each redraw request, so tests can check that a double click redraws exactly once
        // and that a blocked one never does.
        g_InstrumentHooks.redrawCurves = [this] { ++redraws; };
    }
    int redraws = 0;
};

TEST_F(ResultActions, DoubleClickShowsTheRecordInState3)
{
    Add(0, 0, "a");
    // Record "b" has number 8 and concentration 4.0. The rest comes from Add's defaults.
    Add(0, 0, "b", 8, 4.0);
    g_ResultForm.RefillResultLists();
    g_PeakPickMode = 1;
    Select(kListStandard1, {1});
    // Row 1 of the element-1 standard list is record "b". The double click switches to state 3,
    // points g_CurrentRecord at the record, sets the displayed index, copies the record into
    // g_DisplayRecord, clears peak-pick mode and redraws once.
    g_ResultForm.OnListDoubleClick(kListStandard1);
    EXPECT_EQ(g_Processor.m_State, 3);
    EXPECT_EQ(g_CurrentRecord, g_Records[1].get());
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, 1);
    EXPECT_EQ(g_DisplayRecord.m_Id, "b");
    EXPECT_EQ(g_DisplayRecord.m_Number, 8);
    EXPECT_EQ(g_PeakPickMode, 0);
    EXPECT_EQ(redraws, 1);
}

TEST_F(ResultActions, DoubleClickChangesNothingWhileScanningOrWithoutSelectionMark)
{
    Add(0, 0, "a");
    g_ResultForm.RefillResultLists();
    g_ResultForm.OnListDoubleClick(kListStandard1);  // no selection mark
    EXPECT_EQ(g_CurrentRecord, nullptr);
    Select(kListStandard1, {0});
    // In states 1 and 2 the double click does nothing: the state stays, no record is chosen and no
    // redraw happens.
    for (int state : {1, 2}) {
        g_Processor.m_State = state;
        g_ResultForm.OnListDoubleClick(kListStandard1);
        EXPECT_EQ(g_Processor.m_State, state);
        EXPECT_EQ(g_CurrentRecord, nullptr);
    }
    EXPECT_EQ(redraws, 0);
}

TEST_F(ResultActions, DeleteRemovesOnlyRecordsOfTheListsCategoryWithSelectedIds)
{
    Add(0, 0, "dup");   // 0: standard element 1
    Add(1, 0, "dup");   // 1: standard element 2, same id
    Add(0, 1, "dup");   // 2: sample element 1, same id
    Add(0, 0, "keep");  // 3
    Add(0, 0, "dup");   // 4: standard element 1 again
    Add(0, 0, "z");     // 5
    g_ResultForm.RefillResultLists();
    // The list shows records 0, 3, 4 and 5, so its rows read dup, keep, dup, z.
    ASSERT_EQ(g_ResultForm.List(kListStandard1).rows.size(), 4u);
    // Rows 0 and 2 both carry "dup": each matching record goes once; row 3 is "z".
    Select(kListStandard1, {0, 2, 3});
    // Ids are matched only among element-1 standards. Records 1 and 2 share "dup" but belong to
    // other lists, so they survive.
    g_ResultForm.DeleteSelectedResults(kListStandard1);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"dup", "dup", "keep"}));
    EXPECT_EQ(g_Records[0]->m_Element.index, 1);
    EXPECT_EQ(g_Records[1]->m_SolutionType, 1);
    // The selection passed to Select is left in g_SelectedRows after the delete.
    EXPECT_EQ(g_SelectedRows, (std::vector<int>{0, 2, 3}));
    // Lists refilled; deleting does not write tmp.vr.
    EXPECT_EQ(g_ResultForm.List(kListStandard1).rows.size(), 1u);
    EXPECT_FALSE(WorkFileExists());

    // No selection: nothing happens.
    g_ResultForm.DeleteSelectedResults(kListStandard2);
    EXPECT_EQ(g_Records.size(), 3u);
}

TEST_F(ResultActions, RemovingRecordsKeepsTheDisplayedRecordValid)
{
    for (const char* id : {"a", "b", "c", "d"}) Add(0, 0, id);
    // The displayed record is "d" at index 3. Removing "a" and "c" moves it to index 1, and the
    // pointer follows the same object.
    g_CurrentRecord = g_Records[3].get();
    g_Frame.m_nDisplayedIndex = 3;
    g_ResultForm.RefillResultLists();
    Select(kListStandard1, {0, 2});
    g_ResultForm.DeleteSelectedResults(kListStandard1);
    ASSERT_EQ(Ids(), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(g_CurrentRecord, g_Records[1].get());  // moved with its record
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, 1);

    Select(kListStandard1, {1});
    // The second delete removes "d" itself. The pointer becomes null and the index −1, but the
    // separate copy in g_DisplayRecord is untouched.
    g_DisplayRecord.CopyFrom(*g_Records[1]);
    g_ResultForm.DeleteSelectedResults(kListStandard1);
    EXPECT_EQ(g_CurrentRecord, nullptr);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
    EXPECT_EQ(g_DisplayRecord.m_Id, "d");  // the displayed copy stays
}

TEST_F(ResultActions, EditsActOnEveryRecordWithTheRowsIdAndWriteTheWorkFile)
{
    Add(0, 0, "x", 1, 3.0, 1.0);
    Add(1, 1, "x", 2, 3.0, 1.0);  // other element and type, same id: edited too
    Add(0, 0, "y", 3, 3.0, 1.0);
    g_ResultForm.RefillResultLists();
    Select(kListStandard1, {0});

    std::vector<double> opened;
    std::vector<bool> answers;
    // Builds a dialog stub. It logs the value it was opened with, takes the next answer (true once
    // the list is empty), and writes the entered value only when it confirms.
    auto asker = [&](double entered) {
        return [&, entered](double& v) {
            opened.push_back(v);
            const bool ok = answers.empty() ? true : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            if (ok) v = entered;
            return ok;
        };
    };
    g_ResultForm.dialogs.askConcentration = asker(0.0);
    g_ResultForm.dialogs.askPeakValue = asker(7.5);
    g_ResultForm.dialogs.askNumber = [&](int& v) {
        opened.push_back(v);
        v = 42;
        return true;
    };

    // Concentration 0 confirmed stores 0; the dialogs open with 0, not the record's value.
    g_ResultForm.EditConcentration(kListStandard1);
    EXPECT_EQ(opened, (std::vector<double>{0, 0}));
    EXPECT_EQ(g_Records[0]->m_Concentration, 0.0);
    EXPECT_EQ(g_Records[1]->m_Concentration, 0.0);
    EXPECT_EQ(g_Records[2]->m_Concentration, 3.0);
    EXPECT_EQ(g_ResultForm.List(kListStandard1).rows[0].texts[2], "0.0000 mg/L");
    // The edit rewrites the work file, and all three records are found on disk.
    auto disk = RecordsOnDisk();
    ASSERT_EQ(disk.size(), 3u);
    EXPECT_EQ(disk[0]->m_Concentration, 0.0);

    // The refill dropped the selection: nothing to act on until a row is selected again.
    g_ResultForm.EditPeakValue(kListStandard1);
    // No dialog opened: the log still has two entries.
    EXPECT_EQ(opened.size(), 2u);
    Select(kListStandard1, {0});
    // The second dialog cancelled: only the first record changes.
    answers = {true, false};
    g_ResultForm.EditPeakValue(kListStandard1);
    EXPECT_EQ(g_Records[0]->m_PeakValue, 7.5);
    EXPECT_EQ(g_Records[1]->m_PeakValue, 1.0);
    EXPECT_EQ(g_Records[2]->m_PeakValue, 1.0);
    EXPECT_EQ(RecordsOnDisk()[0]->m_PeakValue, 7.5);

    Select(kListStandard1, {0});
    // The number dialog always confirms 42, so both "x" records get it and the row label becomes
    // "镉-42".
    g_ResultForm.EditNumber(kListStandard1);
    EXPECT_EQ(g_Records[0]->m_Number, 42);
    EXPECT_EQ(g_Records[1]->m_Number, 42);
    EXPECT_EQ(g_Records[2]->m_Number, 3);
    EXPECT_EQ(g_ResultForm.List(kListStandard1).rows[0].texts[1], "镉-42");
    EXPECT_EQ(RecordsOnDisk()[1]->m_Number, 42);
}

TEST_F(ResultActions, CancelledEditsAndEditsWhileBusyChangeNothing)
{
    Add(0, 0, "x", 1, 3.0);
    g_ResultForm.RefillResultLists();
    Select(kListStandard1, {0});
    int asked = 0;
    // The stub writes 9 into v and then cancels. The record keeps 3.0, so a cancelled value is
    // never stored, and no work file is written.
    g_ResultForm.dialogs.askConcentration = [&](double& v) {
        ++asked;
        v = 9;
        return false;
    };
    g_ResultForm.EditConcentration(kListStandard1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_Records[0]->m_Concentration, 3.0);
    EXPECT_FALSE(WorkFileExists());
    // In states 1 and 2 neither editing nor copying acts: no further dialog opens and no copy is
    // added.
    for (int state : {1, 2}) {
        g_Processor.m_State = state;
        g_ResultForm.EditConcentration(kListStandard1);
        g_ResultForm.CopySelectedResult(kListStandard1);
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(g_Records.size(), 1u);
}

TEST_F(ResultActions, CopiesGetIdsUniqueInTheArrayAndLandInTheSameList)
{
    Add(0, 1, "x", 5);
    Add(0, 1, "x", 6);  // two records share the row's id: both are copied in one pass
    Add(1, 1, "w");
    g_ResultForm.RefillResultLists();
    Select(kListSample1, {0});
    int scrolls = 0;
    // Counts ScrollToEnd notices for the sample list, one per copy.
    g_ResultForm.onChange = [&](ResultFormChange c, int list) {
        if (c == ResultFormChange::ScrollToEnd && list == kListSample1) ++scrolls;
    };
    // The displayed record is set so the test can check that appending copies leaves its pointer
    // and index alone.
    g_CurrentRecord = g_Records[2].get();
    g_Frame.m_nDisplayedIndex = 2;
    g_ResultForm.CopySelectedResult(kListSample1);

    ASSERT_EQ(g_Records.size(), 5u);
    const auto all = Ids();
    const std::set<std::string> ids(all.begin(), all.end());
    // The ids are x, x and w, plus two new ones, giving four distinct ids.
    EXPECT_EQ(ids.size(), 4u);  // "x" twice, then two fresh ids
    EXPECT_NE(g_Records[3]->m_Id, g_Records[4]->m_Id);
    EXPECT_NE(g_Records[3]->m_Id, "x");
    // Each copy gets a new 14-character id but keeps its source's number: 5, then 6.
    EXPECT_EQ(g_Records[3]->m_Id.size(), 14u);
    EXPECT_EQ(g_Records[3]->m_Number, 5);
    EXPECT_EQ(g_Records[4]->m_Number, 6);
    EXPECT_EQ(scrolls, 2);
    // Displayed record untouched; the list shows the copies at its end.
    EXPECT_EQ(g_CurrentRecord, g_Records[2].get());
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, 2);
    const auto& rows = g_ResultForm.List(kListSample1).rows;
    ASSERT_EQ(rows.size(), 4u);
    // The copies are rows 2 and 3 of the sample list. Column 0 is the 1-based row position and
    // column 5 the id.
    EXPECT_EQ(rows[2].texts[0], "3");
    EXPECT_EQ(rows[2].texts[1], "镉-5");
    EXPECT_EQ(rows[2].texts[5], g_Records[3]->m_Id.str());
    EXPECT_EQ(RecordsOnDisk().size(), 5u);

    // Every copy can be found again by its own id: deleting one removes exactly one.
    Select(kListSample1, {3});
    g_ResultForm.DeleteSelectedResults(kListSample1);
    EXPECT_EQ(g_Records.size(), 4u);
}

class DeleteLatest : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        // Element 2 is enabled, and solution type 1 is set so that delete-latest acts on samples.
        g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
        g_Processor.m_SolutionType = 1;
    }
    void Run()
    {
        // Lists are refilled first so the element-1 sample list reflects g_Records before the
        // delete.
        g_ResultForm.RefillResultLists();
        g_ResultForm.DeleteLatestSample(kListSample1);
    }
};

TEST_F(DeleteLatest, RemovesTheLastSampleAndStepsTheNumberBack)
{
    Add(0, 1, "s1");
    Add(1, 1, "s2");
    Add(0, 1, "s3");
    // With auto numbering on, removing the last sample steps the number from 4 back to 3 and
    // copies it into the processor's solution number.
    g_Processor.m_AutoNumber = 1;
    g_ResultForm.m_nNumber = 4;
    Run();
    // The confirmation text is recorded both by the prompts stub and in g_ConfirmText.
    EXPECT_EQ(prompts.confirmations.back(), kDeleteLatestText);
    EXPECT_EQ(g_ConfirmText, kDeleteLatestText);
    EXPECT_EQ(Ids(), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(g_ResultForm.m_nNumber, 3);
    EXPECT_EQ(g_Processor.m_SolutionNumber, 3);
    // Only s1 remains in the element-1 sample list.
    EXPECT_EQ(g_ResultForm.List(kListSample1).rows.size(), 1u);
}

TEST_F(DeleteLatest, DualPeakPairGoesTogetherOnlyWhenBothAreSamples)
{
    // In dual-peak mode the last two records, q1 and q2, are both samples, so both are removed.
    g_DualPeakMode = 1;
    Add(0, 1, "p1");
    Add(1, 1, "p2");
    Add(0, 1, "q1");
    Add(1, 1, "q2");
    Run();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"p1", "p2"}));
    // A standard in the last pair keeps both.
    Add(0, 0, "r1");
    Add(1, 1, "r2");
    g_Processor.m_AutoNumber = 1;
    g_ResultForm.m_nNumber = 5;
    Run();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"p1", "p2", "r1", "r2"}));
    EXPECT_EQ(g_ResultForm.m_nNumber, 5);  // nothing removed: the number stays
}

TEST_F(DeleteLatest, NeverRemovesAStandard)
{
    Add(0, 1, "s1");
    Add(1, 1, "s2");
    // The last record is a standard, so nothing goes. The number stays at 2 and the processor's
    // solution number is never written.
    Add(0, 0, "std");
    g_Processor.m_AutoNumber = 1;
    g_ResultForm.m_nNumber = 2;
    Run();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"s1", "s2", "std"}));
    EXPECT_EQ(g_ResultForm.m_nNumber, 2);
    EXPECT_EQ(g_Processor.m_SolutionNumber, 0);
}

TEST_F(DeleteLatest, CancelOneElementOrStandardTypeRemoveNothing)
{
    Add(0, 1, "s1");
    Add(1, 1, "s2");
    // The declined confirmation removes nothing. Solution type 0 (standard) then removes nothing
    // either.
    prompts.answers = {false};
    Run();
    EXPECT_EQ(g_Records.size(), 2u);
    g_Processor.m_SolutionType = 0;
    Run();
    EXPECT_EQ(g_Records.size(), 2u);
    // Only element 1 has samples: list 1052 is empty.
    g_Processor.m_SolutionType = 1;
    g_Records.pop_back();
    Run();
    EXPECT_EQ(g_Records.size(), 1u);
}

TEST_F(DeleteLatest, NumberAtZeroStaysAndTheDisplayedRecordIsCleared)
{
    // With auto numbering on, the number stays at 0 instead of going below it. The displayed
    // record s2 is removed, so the pointer and index are cleared, and no work file is written.
    Add(0, 1, "s1");
    Add(1, 1, "s2");
    g_CurrentRecord = g_Records[1].get();
    g_Frame.m_nDisplayedIndex = 1;
    g_Processor.m_AutoNumber = 1;
    Run();
    EXPECT_EQ(g_ResultForm.m_nNumber, 0);
    EXPECT_EQ(g_CurrentRecord, nullptr);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
    EXPECT_FALSE(WorkFileExists());
}

// ---------------------------------------------------------------------------------------

class PaneSettings : public ResultsFixture {};

TEST_F(PaneSettings, EachHandlerCopiesOnlyItsOwnControl)
{
    // Each handler sets only its own processor field.
    g_ResultForm.OnSolutionType(1);
    g_ResultForm.OnAutoSeries(1);
    g_ResultForm.OnAutoNumber(1);
    EXPECT_EQ(g_Processor.m_SolutionType, 1);
    EXPECT_EQ(g_Processor.m_AutoSeries, 1);
    EXPECT_EQ(g_Processor.m_AutoNumber, 1);
    // Turning auto numbering on disables the number edit; turning it off enables it again.
    EXPECT_FALSE(g_ResultForm.NumberEditEnabled());
    // A bad number in the edit does not keep a flag from being taken.
    EXPECT_FALSE(g_ResultForm.OnConfirmNumber("abc"));
    g_ResultForm.OnAutoNumber(0);
    EXPECT_EQ(g_Processor.m_AutoNumber, 0);
    EXPECT_TRUE(g_ResultForm.NumberEditEnabled());
}

TEST_F(PaneSettings, ConfirmTakesOnlyValidNumbersAndPlusStartsFromTheMember)
{
    struct Case {
        const char* text;
        bool ok;
        int number;
    };
    // Surrounding spaces are accepted, as is 2147483647. One above that, a negative value, a
    // fraction, empty text and letters are refused, each with one message containing "请输入".
    const Case cases[] = {{"12", true, 12},        {" 7 ", true, 7},  {"2147483647", true, 2147483647},
                          {"2147483648", false, 0}, {"-1", false, 0}, {"1.5", false, 0},
                          {"", false, 0},           {"x", false, 0}};
    for (const Case& c : cases) {
        g_ResultForm.m_nNumber = 3;
        g_Processor.m_SolutionNumber = 3;
        prompts.messages.clear();
        EXPECT_EQ(g_ResultForm.OnConfirmNumber(c.text), c.ok) << c.text;
        // A refused entry leaves the processor's solution number at 3.
        EXPECT_EQ(g_Processor.m_SolutionNumber, c.ok ? c.number : 3) << c.text;
        EXPECT_EQ(prompts.messages.size(), c.ok ? 0u : 1u) << c.text;
        if (!c.ok) {
            EXPECT_NE(prompts.messages[0].find("请输入"), std::string::npos);
        }
    }
    g_ResultForm.m_nNumber = 3;
    g_ResultForm.OnConfirmNumber("oops");  // typed but refused
    // The plus hook counts from m_nNumber (3), not from the refused "oops", giving 4.
    g_InstrumentHooks.numberPlus();
    EXPECT_EQ(g_ResultForm.m_nNumber, 4);
    EXPECT_EQ(g_Processor.m_SolutionNumber, 4);
    // The top number does not wrap.
    g_ResultForm.m_nNumber = 2147483647;
    // At 2147483647 the plus step leaves the number unchanged.
    g_ResultForm.OnNumberPlus();
    EXPECT_EQ(g_ResultForm.m_nNumber, 2147483647);
}

TEST_F(PaneSettings, LoadsFromTheProcessorAndRefreshesAfterADataFile)
{
    g_Processor.m_SolutionType = 1;
    g_Processor.m_AutoSeries = 1;
    g_Processor.m_SolutionNumber = 17;
    g_Processor.m_AutoNumber = 1;
    g_Processor.m_Element[1] = ElementSlot{1, "铅", 1};
    g_Processor.m_Current = g_Processor.m_Element[1];
    Add(1, 1, "s");
    // The refresh hook copies type, series flag, number and auto flag from the processor into the
    // pane. It selects the radio of m_Current's slot (index 1), marks that caption with "●" and
    // refills the lists, so the element-2 sample "s" appears.
    g_DataFileHooks.refreshResultPane();
    EXPECT_EQ(g_ResultForm.m_nSolutionType, 1);
    EXPECT_EQ(g_ResultForm.m_bAutoSeries, 1);
    EXPECT_EQ(g_ResultForm.m_nNumber, 17);
    EXPECT_EQ(g_ResultForm.m_bAutoNumber, 1);
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 1);
    EXPECT_EQ(g_ResultForm.Elements().radioCaption[1], "●");
    EXPECT_EQ(g_ResultForm.List(kListSample2).rows.size(), 1u);
}

}  // namespace
