/*
 * Sets up a test world in which prompts and timers are scripted, every hook set is reset and then
 * refilled by InstallResultHooks, and g_AppDir points at a fresh temporary folder. TearDown clears
 * the records and the current record, uninstalls the prompts and timers and deletes that folder.
 * Tests build rows with Add. They read the saved work file back through RecordsOnDisk, which
 * leaves the live globals as they were.
 */
#pragma once
// A clean working state in a temporary program folder, scripted prompts and the result
// hooks installed; helpers that put records into g_Records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/model_world.h"
#include "instrument/hooks.h"
#include "model/datafiles.h"
#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/manual_timers.h"
#include "platform/prompts.h"
#include "results/commands.h"
#include "results/export.h"
#include "results/install.h"
#include "results/parbar_model.h"
#include "results/result_form_model.h"
#include "shell/shell_hooks.h"

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing tmp.vr counts as size 0.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ResultsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompts(&prompts);
        SetTimers(&timers);
        file_status::Reset();
        ResetModelWorld();
        g_ClickedList = 0;
        g_ResultPaneReady = 0;
        g_InstrumentHooks = InstrumentHooks();
        g_ShellHooks = ShellHooks();
        g_DataFileHooks = DataFileHooks();
        g_ModelHooks = ModelHooks();
        g_ResultDialogs = ResultDialogs();
        g_ResultForm = ResultFormModel();
        g_ParBar.Reset();
        // This must come after the hook sets above are reset, or the new hooks would be wiped out
        // again.
        InstallResultHooks();
        char tmpl[] = "/tmp/varo-results-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place; dir copies the result before tmpl goes out
        // of scope.
        dir = mkdtemp(tmpl);
        g_AppDir = dir;
    }

    void TearDown() override
    {
        g_Records.clear();
        // Nulled along with the clear, because the current record points into g_Records.
        g_CurrentRecord = nullptr;
        g_InstrumentHooks = InstrumentHooks();
        g_ResultForm = ResultFormModel();
        SetPrompts(nullptr);
        // The prompts and timers are members of the fixture, so they are uninstalled before the
        // fixture is destroyed.
        SetTimers(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Appends a record of the given element index and solution type.
    CRecord& Add(int element, int type, const std::string& id, int number = 1, double conc = 2.5,
                 double peak = 1.25, double potential = -512.0)
    {
        auto r = std::make_unique<CRecord>();
        // Element index 1 is named 铅 and any other index 镉.
        r->m_Element = ElementSlot{1, element == 1 ? "铅" : "镉", element};
        r->m_SolutionType = type;
        r->m_Id = id;
        r->m_Number = number;
        // Only type 0 keeps its concentration and unit; for example, Add(0, 1, ...) stores -1.0
        // and an empty unit.
        r->m_Concentration = type == 0 ? conc : -1.0;
        r->m_ConcUnit = type == 0 ? "mg/L" : "";
        r->m_PeakValue = peak;
        r->m_PeakUnit = "μA";
        r->m_PeakPotential = potential;
        r->m_FrameCount = 1;
        r->m_Params = ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, "-"};
        r->m_Window = MeasureWindow{0, 100, 1, 0};
        g_Records.push_back(std::move(r));
        return *g_Records.back();
    }

    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (const auto& r : g_Records) ids.push_back(r->m_Id.str());
        return ids;
    }

    std::string WorkFile() const { return dir + "/tmp.vr"; }
    bool WorkFileExists() const { return std::filesystem::exists(WorkFile()); }

    // The records that tmp.vr holds, read back without touching g_Records.
    std::vector<std::unique_ptr<CRecord>> RecordsOnDisk()
    {
        // Records, current record, frame and processor are saved and then restored, so loading
        // tmp.vr leaves the test's state unchanged.
        auto saved = std::move(g_Records);
        CRecord* savedCurrent = g_CurrentRecord;
        const FrameState savedFrame = g_Frame;
        const CCurveProcessor savedProcessor = g_Processor;
        g_Records.clear();
        g_Processor.LoadWorkFile();
        auto onDisk = std::move(g_Records);
        g_Records = std::move(saved);
        g_CurrentRecord = savedCurrent;
        g_Frame = savedFrame;
        g_Processor = savedProcessor;
        return onDisk;
    }

    // Selects rows of a list with the selection mark on the last of them.
    void Select(int list, std::set<int> rows)
    {
        // The mark goes on the highest row, so {2, 5} marks 5; an empty set gives -1.
        g_ResultForm.SetSelection(list, rows, rows.empty() ? -1 : *rows.rbegin());
    }

    ScriptedPrompts prompts;
    ManualTimerService timers;
    std::string dir;
};
