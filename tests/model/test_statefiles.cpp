#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "model/file_status.h"
#include "platform/atomic_file.h"
#include "tests/model/file_bytes.h"
#include "tests/support/own_user.h"

using namespace testfiles;

namespace {

class StateFiles : public FilesTest {};

// tmp.vr of a fresh processor followed by the given records.
Bytes WorkFile(const std::vector<const CRecord*>& records) {
    Bytes b;
    DefaultHeader(b);
    EmptySeries(b);
    b.u16(static_cast<int>(records.size()));
    for (size_t i = 0; i < records.size(); ++i) {
        if (i == 0)
            b.newClassTag();
        else
            b.classRef();
        RecordFields(b, *records[i]);
    }
    return b;
}

void ExpectBuiltinSlot(int slot) {
    const CCurveProcessor fresh;
    EXPECT_EQ(g_Processor.m_Presets[slot].name.str(), fresh.m_Presets[slot].name.str()) << slot;
    EXPECT_EQ(g_Processor.m_Presets[slot].origin, fresh.m_Presets[slot].origin) << slot;
    EXPECT_EQ(g_Processor.m_Presets[slot].range, fresh.m_Presets[slot].range) << slot;
    EXPECT_EQ(g_Processor.m_Presets[slot].interval, fresh.m_Presets[slot].interval) << slot;
}

}  // namespace

TEST_F(StateFiles, ModeposBytesOfTheBuiltinTableAndAfterShutDown) {
    const Bytes builtin = BuiltinModepos();
    ASSERT_EQ(builtin.size(), 394u);
    // The built-in table reads back as itself.
    WriteFile(file("modepos"), builtin.b);
    g_Processor.m_Presets[0].name = "changed";
    g_Processor.LoadPresets();
    for (int s = 0; s < 11; ++s) ExpectBuiltinSlot(s);
    EXPECT_TRUE(DamagedStateFiles().empty());

    // Shut-down: the live settings become slot 10 "default"; the fresh live set equals the
    // built-in numbers of slot 10, so only the name differs.
    ASSERT_TRUE(g_Processor.SaveDefaultPreset());
    const auto written = ReadFile(file("modepos"));
    EXPECT_EQ(written.size(), 398u);
    EXPECT_EQ(written, BuiltinModepos("default").b);
    EXPECT_EQ(g_Processor.m_Live.name.str(), "default");
    EXPECT_EQ(g_Processor.m_Presets[10].name.str(), "default");
}

TEST_F(StateFiles, SavePresetSlotAsksForTheName) {
    int refreshed = 0;
    g_ModelHooks.refreshParBar = [&] { ++refreshed; };
    g_Processor.m_Live = ParamSet{-160, 12, -3, 2, 1, 300, 100, 8, "-"};

    g_ModelHooks.askPresetName = [](Text&) { return false; };
    EXPECT_EQ(g_Processor.SavePresetSlot(3), 0);
    EXPECT_EQ(g_Processor.m_Live.name.str(), "-");
    EXPECT_FALSE(FileExists(file("modepos")));

    g_ModelHooks.askPresetName = [](Text& name) {
        name = "铅样";
        return true;
    };
    EXPECT_EQ(g_Processor.SavePresetSlot(3), 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(g_Processor.m_Live.name.str(), "铅样");
    EXPECT_EQ(g_Processor.m_Presets[2].name.str(), "铅样");
    EXPECT_EQ(g_Processor.m_Presets[2].range, 12);

    Bytes expect;
    const Bytes builtin = BuiltinModepos();
    // Slots 0, 1 as built in (32 + 3 bytes each), slot 2 the live set, the rest built in.
    expect.b.assign(builtin.b.begin(), builtin.b.begin() + 70);
    PresetSlot(expect, {-160, 12, -3, 2, 1, 300, 100, 8}, "\xC7\xA6\xD1\xF9");
    expect.b.insert(expect.b.end(), builtin.b.begin() + 105, builtin.b.end());
    EXPECT_EQ(ReadFile(file("modepos")), expect.b);

    // A read-only modepos is not replaced: result 0, the file unchanged.
    ASSERT_EQ(chmod(file("modepos").c_str(), 0444), 0);
    EXPECT_EQ(g_Processor.SavePresetSlot(4), 0);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(ReadFile(file("modepos")), expect.b);
    EXPECT_FALSE(LastFileError().empty());
    EXPECT_EQ(g_Processor.SavePresetSlot(11), 0);
}

TEST_F(StateFiles, ModeposEndingInsideSlotFour) {
    Bytes b;
    for (int s = 0; s < 4; ++s) PresetSlot(b, {-100 - s, 3 + s, s, 1, 1, 600, 300, 9}, "P" + std::to_string(s));
    b.i32(-999).i32(20).i32(42);  // slot 4: origin, range, compensation, then the end
    WriteFile(file("modepos"), b.b);
    g_Processor.LoadPresets();
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(g_Processor.m_Presets[s].origin, -100 - s);
        EXPECT_EQ(g_Processor.m_Presets[s].range, 3 + s);
        EXPECT_EQ(g_Processor.m_Presets[s].name.str(), "P" + std::to_string(s));
    }
    const CCurveProcessor fresh;
    const ParamSet& p4 = g_Processor.m_Presets[4];
    EXPECT_EQ(p4.origin, -999);
    EXPECT_EQ(p4.range, 20);
    EXPECT_EQ(p4.compensation, 42);
    EXPECT_EQ(p4.method, fresh.m_Presets[4].method);
    EXPECT_EQ(p4.scanVoltage, fresh.m_Presets[4].scanVoltage);
    EXPECT_EQ(p4.name.str(), "钨钼");
    for (int s = 5; s < 11; ++s) ExpectBuiltinSlot(s);

    // The damaged file is kept aside before anything replaces it, and the shell is told.
    ASSERT_EQ(DamagedStateFiles().size(), 1u);
    EXPECT_EQ(DamagedStateFiles()[0].name, "modepos");
    EXPECT_EQ(ReadFile(file("modepos.damaged")), b.b);
    EXPECT_NE(DamagedStateFilesNotice().find("modepos"), std::string::npos);
    ASSERT_TRUE(g_Processor.SaveDefaultPreset());
    EXPECT_EQ(ReadFile(file("modepos.damaged")), b.b);
}

TEST_F(StateFiles, DamagedCopiesAreNeverOverwritten) {
    const std::vector<uint8_t> first = {1, 2, 3}, second = {4, 5};
    WriteFile(file("stand.ini"), first);
    g_Processor.LoadStandardSeries();
    g_Processor.LoadStandardSeries();  // same damage again: no second copy
    EXPECT_FALSE(FileExists(file("stand.ini.damaged.2")));
    ASSERT_TRUE(g_Processor.SaveStandardSeries());
    file_status::Reset();  // as at the next start
    WriteFile(file("stand.ini"), second);
    g_Processor.LoadStandardSeries();
    EXPECT_EQ(ReadFile(file("stand.ini.damaged")), first);
    EXPECT_EQ(ReadFile(file("stand.ini.damaged.2")), second);
    ASSERT_EQ(DamagedStateFiles().size(), 1u);
    EXPECT_EQ(DamagedStateFiles()[0].keptAs, file("stand.ini.damaged.2"));
    ClearDamagedStateFiles();
    EXPECT_EQ(DamagedStateFilesNotice(), "");
}

TEST_F(StateFiles, StandIniBytes) {
    auto& p = g_Processor;
    for (int i = 0; i < 20; ++i) {
        p.m_Series[0][i] = 0.5 * i;
        p.m_Series[1][i] = -1.0 - i;
    }
    p.m_SeriesUnit[0] = "mg/L";
    p.m_SeriesUnit[1] = "μg/L";
    p.m_SeriesPos[0] = 3;
    p.m_SeriesPos[1] = 19;
    ASSERT_TRUE(p.SaveStandardSeries());
    Bytes b;
    for (int i = 0; i < 20; ++i) b.f64(0.5 * i).f64(-1.0 - i);
    b.str("mg/L").str("\xA6\xCC" "g/L").i32(3).i32(19);
    EXPECT_EQ(ReadFile(file("stand.ini")), b.b);

    ResetWorkState();
    g_Processor.LoadStandardSeries();
    EXPECT_EQ(g_Processor.m_Series[1][19], -20.0);
    EXPECT_EQ(g_Processor.m_SeriesUnit[1].str(), "μg/L");
    EXPECT_EQ(g_Processor.m_SeriesPos[1], 19);

    Bytes empty;
    EmptySeries(empty);
    EXPECT_EQ(empty.size(), kSeriesSize);
}

TEST_F(StateFiles, DefaultIniClearsTheEvaluatedFlags) {
    auto& p = g_Processor;
    p.m_Window[0] = MeasureWindow{10, 50, 1, 2};
    p.m_Window[1].evaluated = 1;
    p.m_Element[0].name = "镉";
    p.m_RecordTarget = 10;
    g_ShowAllCurves = 0;
    ASSERT_TRUE(p.SaveDefaults());
    EXPECT_EQ(p.m_Window[0].evaluated, 0);
    EXPECT_EQ(p.m_Window[1].evaluated, 0);
    Bytes b;
    b.i32(1).str("\xEF\xD3").i32(0).i32(0).str("-").i32(1).i32(1).str("-").i32(0);
    b.i32(-1).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(10);
    b.i32(10).i32(50).i32(0).i32(2).i32(0).i32(100).i32(0).i32(0).i32(1);
    b.i32(0);
    EXPECT_EQ(ReadFile(file("default.ini")), b.b);

    // Stored flags of 1 are read and dropped.
    Bytes withFlags;
    DefaultHeader(withFlags, 1, 1);
    withFlags.i32(0);
    WriteFile(file("default.ini"), withFlags.b);
    ResetWorkState();
    g_Processor.m_Window[0].evaluated = 1;
    g_Processor.LoadDefaults();
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 0);
    EXPECT_EQ(g_Processor.m_Window[1].evaluated, 0);
    EXPECT_EQ(g_ShowAllCurves, 0);
}

TEST_F(StateFiles, WorkFileWithZeroOneAndTwoRecords) {
    auto r1 = MakeRecord(3, 0);
    auto r2 = MakeRecord(0, 1);
    const CRecord* a = r1.get();
    const CRecord* c = r2.get();

    ASSERT_TRUE(g_Processor.SaveWorkFile());
    Bytes none = WorkFile({});
    EXPECT_EQ(none.size(), kHeaderSize + kSeriesSize + 2);
    EXPECT_EQ(ReadFile(file("tmp.vr")), none.b);

    g_Records.push_back(std::move(r1));
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const auto one = ReadFile(file("tmp.vr"));
    EXPECT_EQ(one, WorkFile({a}).b);
    // Count, then the full class description.
    const std::vector<uint8_t> head(one.begin() + kHeaderSize + kSeriesSize,
                                    one.begin() + kHeaderSize + kSeriesSize + 15);
    EXPECT_EQ(head, (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 1, 0, 7, 0, 'C', 'R', 'e', 'c', 'o', 'r', 'd'}));

    g_Records.push_back(std::move(r2));
    ASSERT_TRUE(g_Processor.SaveWorkBackup());
    const auto two = ReadFile(file("tmp-bk.vr"));
    EXPECT_EQ(two, WorkFile({a, c}).b);
    const size_t second = kHeaderSize + kSeriesSize + 2 + 13 + (one.size() - kHeaderSize - kSeriesSize - 15);
    EXPECT_EQ(two[second], 0x01);
    EXPECT_EQ(two[second + 1], 0x80);

    // Read back: every stored field returns, the memory-only ones come back empty.
    g_Records[0]->m_PeakBoxes.push_back({1, 2});
    WriteFile(file("tmp.vr"), two);
    g_Records.clear();
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 2u);
    const CRecord& b0 = *g_Records[0];
    EXPECT_EQ(b0.m_FrameCount, 3);
    EXPECT_EQ(b0.m_Element.name.str(), "镉");
    EXPECT_EQ(b0.m_Params.name.str(), "镉");
    EXPECT_EQ(b0.m_PeakUnit.str(), "μA");
    EXPECT_EQ(b0.m_Window, (MeasureWindow{120, 200, 1, 3}));
    EXPECT_EQ(b0.m_Frames[2][500], 1024 + 20 + 500 % 7);
    EXPECT_EQ(b0.m_TangentIntercept[0], 1100.5);
    EXPECT_TRUE(b0.m_PeakBoxes.empty());
    EXPECT_EQ(g_Records[1]->m_FrameCount, 0);
    EXPECT_EQ(g_Records[1]->m_Element.index, 1);
    EXPECT_TRUE(DamagedStateFiles().empty());
}

TEST_F(StateFiles, LongAndGbkNames) {
    const std::string longName(300, 'n');
    g_Processor.m_Element[0].name = longName;
    g_Processor.m_Element[1].name = "镉";
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const auto bytes = ReadFile(file("tmp.vr"));
    ASSERT_GT(bytes.size(), 310u);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[5], 0x2C);
    EXPECT_EQ(bytes[6], 0x01);
    EXPECT_EQ(std::string(bytes.begin() + 7, bytes.begin() + 307), longName);
    // Element 2's name after index and enabled flag: 02 EF D3.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 315, bytes.begin() + 318), (std::vector<uint8_t>{2, 0xEF, 0xD3}));

    ResetWorkState();
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Processor.m_Element[0].name.str(), longName);
    EXPECT_EQ(g_Processor.m_Element[1].name.str(), "镉");
}

TEST_F(StateFiles, WorkFileEndingInsideTheSeriesBlock) {
    Bytes b;
    b.i32(1).str("\xEF\xD3").i32(0).i32(1).str("-").i32(1).i32(0).str("-").i32(1);
    b.i32(2).i32(-1).i32(1).i32(1).i32(1).i32(33).i32(4);
    b.i32(5).i32(300).i32(1).i32(1).i32(50).i32(60).i32(0).i32(2).i32(0);
    b.f64(1.5).f64(2.5).f64(3.5);  // series[0][0], series[1][0], series[0][1]; then the end
    WriteFile(file("tmp.vr"), b.b);
    g_Records.push_back(MakeRecord(1));
    g_Processor.m_Series[1][1] = 9.0;
    g_Processor.LoadWorkFile();
    const auto& p = g_Processor;
    EXPECT_EQ(p.m_Element[0].name.str(), "镉");
    EXPECT_EQ(p.m_Element[1].enabled, 1);
    EXPECT_EQ(p.m_Current.index, 1);
    EXPECT_EQ(p.m_ElementPreset[0], 2);
    EXPECT_EQ(p.m_SolutionNumber, 33);
    EXPECT_EQ(p.m_RecordTarget, 4);
    EXPECT_EQ(p.m_Window[0], (MeasureWindow{5, 300, 1, 1}));
    EXPECT_EQ(p.m_Window[1], (MeasureWindow{50, 60, 0, 2}));
    EXPECT_EQ(p.m_UnitPref, 0);
    EXPECT_EQ(p.m_Series[0][0], 1.5);
    EXPECT_EQ(p.m_Series[1][0], 2.5);
    EXPECT_EQ(p.m_Series[0][1], 3.5);
    EXPECT_EQ(p.m_Series[1][1], 9.0);
    EXPECT_EQ(g_Records.size(), 1u);  // the list keeps what it held
    ASSERT_EQ(DamagedStateFiles().size(), 1u);
    EXPECT_EQ(DamagedStateFiles()[0].name, "tmp.vr");

    // The next write keeps the damaged file aside and then replaces it.
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_EQ(ReadFile(file("tmp.vr.damaged")), b.b);
    EXPECT_NE(ReadFile(file("tmp.vr")), b.b);
}

TEST_F(StateFiles, RecordsAreTakenOnlyWhole) {
    auto r1 = MakeRecord(2), r2 = MakeRecord(1);
    Bytes b = WorkFile({r1.get(), r2.get()});
    b.b[kHeaderSize + kSeriesSize] = 4;  // four records announced
    // Third record with frame count 11 (fields up to the count), then more bytes.
    b.classRef().f64(-1.0).str("").i32(1).str("x").i32(0).i32(1).i32(1).str("id").i32(11);
    for (int i = 0; i < 30000; ++i) b.i32(1024);
    WriteFile(file("tmp.vr"), b.b);
    g_Records.push_back(MakeRecord(5));
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 2u);
    EXPECT_EQ(g_Records[0]->m_FrameCount, 2);
    EXPECT_EQ(g_Records[1]->m_FrameCount, 1);
    EXPECT_EQ(DamagedStateFiles().size(), 1u);

    // Cut inside the second record: only the first stays.
    Bytes cut = WorkFile({r1.get(), r2.get()});
    cut.b.resize(cut.size() - 100);
    WriteFile(file("tmp.vr"), cut.b);
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Records[0]->m_FrameCount, 2);
}

namespace {

// tmp.vr of the three records whose count reads as count (the short form below 0xFFFF, else
// the 0xFFFF escape and a 32-bit count).
Bytes ThreeRecordsCounted(uint32_t count, const std::vector<const CRecord*>& three) {
    Bytes b = WorkFile(three);
    Bytes c;
    if (count < 0xFFFF)
        c.u16(static_cast<int>(count));
    else
        c.u16(0xFFFF).i32(count);
    b.b.erase(b.b.begin() + kHeaderSize + kSeriesSize, b.b.begin() + kHeaderSize + kSeriesSize + 2);
    b.b.insert(b.b.begin() + kHeaderSize + kSeriesSize, c.b.begin(), c.b.end());
    return b;
}

}  // namespace

// A count far beyond the bytes is damage like a count one too high: the records that are there
// whole are read (nothing is allocated for the count), and the next write keeps them.
TEST_F(StateFiles, ACountBeyondTheBytesKeepsTheRecordsThatAreThere) {
    auto r1 = MakeRecord(2), r2 = MakeRecord(1), r3 = MakeRecord(3);
    for (uint32_t count : {4u, 0xFFFEu, 0xFFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        ResetWorkState();
        const Bytes b = ThreeRecordsCounted(count, {r1.get(), r2.get(), r3.get()});
        WriteFile(file("tmp.vr"), b.b);
        std::filesystem::remove(file("tmp.vr.damaged"));
        g_Records.push_back(MakeRecord(5));
        g_Processor.LoadWorkFile();
        ASSERT_EQ(g_Records.size(), 3u);
        EXPECT_EQ(g_Records[0]->m_FrameCount, 2);
        EXPECT_EQ(g_Records[2]->m_FrameCount, 3);
        ASSERT_EQ(DamagedStateFiles().size(), 1u);
        ASSERT_TRUE(g_Processor.SaveWorkFile());
        EXPECT_EQ(ReadFile(file("tmp.vr.damaged")), b.b);
        EXPECT_EQ(ReadFile(file("tmp.vr")), WorkFile({r1.get(), r2.get(), r3.get()}).b);
        file_status::Reset();
        g_Processor.LoadWorkFile();
        EXPECT_EQ(g_Records.size(), 3u);
        EXPECT_TRUE(DamagedStateFiles().empty());
    }
}

// Values that index arrays are checked as they are read; a value out of range stops the
// reader and is not stored.
TEST_F(StateFiles, OutOfRangeValuesAreReadErrors) {
    struct Case {
        const char* what;
        size_t offset;
        int value;
        std::function<void()> check;  // the member kept its value from before
    };
    const auto& p = g_Processor;
    const Case cases[] = {
        {"element index", 6, 2, [&] { EXPECT_EQ(p.m_Element[0].index, 0); }},
        {"current index", 26, -1, [&] { EXPECT_EQ(p.m_Current.index, 0); }},
        {"preset slot", 30, 10, [&] { EXPECT_EQ(p.m_ElementPreset[0], -1); }},
        {"preset slot low", 34, -2, [&] { EXPECT_EQ(p.m_ElementPreset[1], -1); }},
        {"record target 0", 54, 0, [&] { EXPECT_EQ(p.m_RecordTarget, 2); }},
        {"record target 11", 54, 11, [&] { EXPECT_EQ(p.m_RecordTarget, 2); }},
        {"window start past the curve", 58, 501, [&] { EXPECT_EQ(p.m_Window[0].start, 0); }},
        {"window start negative", 58, -1, [&] { EXPECT_EQ(p.m_Window[0].start, 0); }},
        {"window width 0", 62, 0, [&] { EXPECT_EQ(p.m_Window[0].width, 100); }},
        {"window width past the curve", 62, 502, [&] { EXPECT_EQ(p.m_Window[0].width, 100); }},
        {"mode", 70, 4, [&] { EXPECT_EQ(p.m_Window[0].mode, 0); }},
        {"mode 2", 86, -1, [&] { EXPECT_EQ(p.m_Window[1].mode, 0); }},
        {"series position", kHeaderSize + 322, 20, [&] { EXPECT_EQ(p.m_SeriesPos[0], 0); }},
        {"series position 2", kHeaderSize + 326, -1, [&] { EXPECT_EQ(p.m_SeriesPos[1], 0); }},
    };
    for (const auto& c : cases) {
        ResetWorkState();
        Bytes b = WorkFile({});
        b.b[kHeaderSize + kSeriesSize] = 0;
        for (int i = 0; i < 4; ++i) b.b[c.offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(c.value) >> (8 * i));
        WriteFile(file("tmp.vr"), b.b);
        g_Records.push_back(MakeRecord(0));
        g_Processor.LoadWorkFile();
        SCOPED_TRACE(c.what);
        c.check();
        EXPECT_EQ(g_Records.size(), 1u);  // stopped before the record list
        EXPECT_EQ(DamagedStateFiles().size(), 1u);
    }

    // A window whose start and width do not fit together is not taken at all.
    ResetWorkState();
    Bytes b = WorkFile({});
    b.b[58] = 200;
    b.b[62] = 0x2C;
    b.b[63] = 0x01;  // 200 + 300 fits
    b.b[74] = 202;
    b.b[78] = 0x2C;
    b.b[79] = 0x01;  // 202 + 300 does not
    WriteFile(file("tmp.vr"), b.b);
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Processor.m_Window[0], (MeasureWindow{200, 300, 0, 0}));
    EXPECT_EQ(g_Processor.m_Window[1], (MeasureWindow{0, 100, 0, 0}));

    // Preset slots: range step, method and work mode.
    const std::pair<size_t, int> presetCases[] = {{4, 0}, {4, 24}, {12, 4}, {16, 3}};
    for (const auto& [off, v] : presetCases) {
        ResetWorkState();
        Bytes m = BuiltinModepos();
        m.b[off] = static_cast<uint8_t>(v);
        WriteFile(file("modepos"), m.b);
        g_Processor.m_Presets[1].name = "kept";
        g_Processor.LoadPresets();
        ExpectBuiltinSlot(0);
        EXPECT_EQ(g_Processor.m_Presets[1].name.str(), "kept");  // nothing after the error
    }
}

// Windows as a peak pick leaves them in files written elsewhere: ending at point 500, wider
// than 400.
TEST_F(StateFiles, WindowsReachingTheLastPointReadAndWriteBackUnchanged) {
    const MeasureWindow windows[] = {{300, 201, 1, 0}, {50, 420, 0, 2}, {500, 1, 1, 1}, {0, 501, 0, 3}};
    std::vector<std::unique_ptr<CRecord>> held;
    std::vector<const CRecord*> records;
    for (const MeasureWindow& w : windows) {
        held.push_back(MakeRecord(2));
        held.back()->m_Window = w;
        records.push_back(held.back().get());
    }
    Bytes b = WorkFile(records);
    // The header's windows too: element 1 at {0, 501}, element 2 at {300, 201}.
    b.b[58] = 0;
    b.b[62] = 0xF5;
    b.b[63] = 0x01;
    b.b[74] = 0x2C;
    b.b[75] = 0x01;
    b.b[78] = 201;
    WriteFile(file("tmp.vr"), b.b);
    g_Processor.LoadWorkFile();
    EXPECT_TRUE(DamagedStateFiles().empty());
    EXPECT_EQ(g_Processor.m_Window[0], (MeasureWindow{0, 501, 0, 0}));
    EXPECT_EQ(g_Processor.m_Window[1], (MeasureWindow{300, 201, 0, 0}));
    ASSERT_EQ(g_Records.size(), std::size(windows));
    for (size_t i = 0; i < g_Records.size(); ++i) {
        EXPECT_EQ(g_Records[i]->m_Window, windows[i]) << i;
        // Evaluated again, the window is clipped to the curve, never read past it.
        g_Records[i]->EvaluatePeak();
        EXPECT_GE(g_Records[i]->m_MaxIndex[0], windows[i].start) << i;
        EXPECT_LE(g_Records[i]->m_MaxIndex[0], 500) << i;
        EXPECT_EQ(g_Records[i]->m_Window.width, windows[i].width) << i;
    }
    WriteFile(file("tmp.vr"), b.b);
    g_Processor.LoadWorkFile();
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_EQ(ReadFile(file("tmp.vr")), b.b);
}

TEST_F(StateFiles, BadRecordFieldsDropTheRecord) {
    auto good = MakeRecord(1);
    // Offsets inside the record fields (after the class tag): element index, frame count,
    // range step, method, work mode, window start, mode.
    const size_t idx = 8 + 5 + 4 + 3 + 0;  // concentration, "mg/L", enabled, name
    const size_t frames = idx + 4 + 4 + 4 + 15;
    const size_t params = frames + 4;
    const size_t window = params + 32 + 3;
    const std::pair<size_t, int> cases[] = {{idx, 2},        {frames, -1},     {frames, 11},
                                            {params + 4, 0}, {params + 12, 4}, {params + 16, 3},
                                            {window, -5},    {window + 12, 7}};
    WriteFile(file("tmp.vr"), WorkFile({good.get(), good.get()}).b);
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 2u);
    for (const auto& [off, v] : cases) {
        Bytes b = WorkFile({good.get(), good.get()});
        const size_t second = kHeaderSize + kSeriesSize + 2 + 13 + (b.size() - kHeaderSize - kSeriesSize - 2 - 13 - 2) / 2 + 2;
        for (int i = 0; i < 4; ++i) b.b[second + off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        WriteFile(file("tmp.vr"), b.b);
        g_Processor.LoadWorkFile();
        EXPECT_EQ(g_Records.size(), 1u) << off << " " << v;
    }
}

// A tmp.vr as the earlier program left it: undefined values past point 500 and in the other
// element's entries, a name that is not valid GBK, NaN doubles. It opens, and written again
// unchanged it is the same file byte for byte.
TEST_F(StateFiles, FileOfTheEarlierProgramRoundTrips) {
    uint32_t seed = 12345;
    auto rnd = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    Bytes b;
    b.i32(1).str("\x81\x20\xFF" "Cd").i32(0).i32(1).str("\xC7\xA6").i32(1).i32(1).str("\x81\x20\xFF" "Cd").i32(0);
    b.i32(0).i32(1).i32(1).i32(0).i32(1).i32(12).i32(3);
    b.i32(100).i32(150).i32(1).i32(3).i32(0).i32(400).i32(1).i32(0).i32(1);
    for (int i = 0; i < 40; ++i) b.bits64(i % 3 == 0 ? 0xCDCDCDCDCDCDCDCDull : 0x7FF8000000000123ull + i);
    b.str("\xA6\xCC" "g/mL").str("\xFE\xFE\xFE").i32(19).i32(0);
    b.u16(2);
    for (int rec = 0; rec < 2; ++rec) {
        if (rec == 0)
            b.newClassTag();
        else
            b.classRef();
        const int frames = rec == 0 ? 10 : 1;
        b.f64(rec == 0 ? 1.25 : -1.0).str(rec == 0 ? "ppm" : "").i32(1).str("\x81\x20\xFF" "Cd").i32(rec).i32(rec + 1).i32(rec);
        b.str("20261215061800").i32(frames);
        b.i32(-512).i32(7).i32(0).i32(0).i32(0).i32(500).i32(250).i32(5).str("\xA1");  // a lone lead byte
        b.i32(100).i32(150).i32(1).i32(3).bits64(0xFFF0000000000001ull).f64(0.5).str("nA");
        // The own element's entry, and garbage in the other one.
        for (int e = 0; e < 2; ++e) {
            if (e == rec) {
                b.i32(140).i32(190).f64(-0.25).f64(1033.0);
            } else {
                b.i32(static_cast<int32_t>(0xCDCDCDCD)).i32(static_cast<int32_t>(rnd())).bits64(0xCDCDCDCDCDCDCDCDull).bits64(0x7FF4000000000001ull);
            }
        }
        for (int f = 0; f <= frames; ++f)
            for (int k = 0; k < kCurveSize; ++k) b.i32(k <= 500 ? 1024 + (k * 7 + f) % 2048 : static_cast<int32_t>(rnd()));
    }
    WriteFile(file("tmp.vr"), b.b);
    g_Processor.LoadWorkFile();
    EXPECT_TRUE(DamagedStateFiles().empty()) << (DamagedStateFiles().empty() ? "" : DamagedStateFiles()[0].reason);
    ASSERT_EQ(g_Records.size(), 2u);
    EXPECT_EQ(g_Records[0]->m_FrameCount, 10);
    EXPECT_EQ(g_Records[0]->m_MaxIndex[1], static_cast<int32_t>(0xCDCDCDCD));
    EXPECT_TRUE(std::isnan(g_Records[0]->m_TangentIntercept[1]));
    EXPECT_NE(g_Processor.m_Element[0].name.str().find("\xEF\xBF\xBD"), std::string::npos);  // shows U+FFFD
    EXPECT_EQ(g_Processor.m_Element[1].name.str(), "铅");
    EXPECT_EQ(g_Processor.m_SeriesPos[0], 19);

    ASSERT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_EQ(ReadFile(file("tmp.vr")), b.b);
}

TEST_F(StateFiles, StartUpWithoutFilesAndWithReadOnlyFiles) {
    g_Processor.LoadPresets();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadDefaults();
    g_Processor.LoadWorkFile();
    for (int s = 0; s < 11; ++s) ExpectBuiltinSlot(s);
    EXPECT_EQ(g_Processor.m_RecordTarget, 2);
    EXPECT_EQ(g_ShowAllCurves, 1);
    EXPECT_TRUE(g_Records.empty());
    EXPECT_TRUE(DamagedStateFiles().empty());

    // Readers open read-only: a write-protected tmp.vr still loads, and is not replaced.
    g_Records.push_back(MakeRecord(2));
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const auto saved = ReadFile(file("tmp.vr"));
    ASSERT_EQ(chmod(file("tmp.vr").c_str(), 0444), 0);
    g_Records.clear();
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Records.size(), 1u);
    g_Records.clear();
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    EXPECT_FALSE(LastFileError().empty());
    EXPECT_EQ(ReadFile(file("tmp.vr")), saved);
    struct stat st {};
    ASSERT_EQ(stat(file("tmp.vr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(StateFiles, ShutDownSequence) {
    g_Processor.m_Window[0].evaluated = 1;
    g_Processor.m_Live.origin = -640;
    g_Records.push_back(MakeRecord(1));
    ASSERT_TRUE(g_Processor.SaveDefaultPreset());
    ASSERT_TRUE(g_Processor.SaveStandardSeries());
    ASSERT_TRUE(g_Processor.SaveDefaults());
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const auto work = ReadFile(file("tmp.vr"));
    EXPECT_EQ(work[66], 0);  // evaluated flag of element 1
    ResetWorkState();
    g_Processor.LoadPresets();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadDefaults();
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Processor.m_Presets[10].name.str(), "default");
    EXPECT_EQ(g_Processor.m_Presets[10].origin, -640);
    EXPECT_EQ(g_Records.size(), 1u);
    EXPECT_FALSE(FileExists(file("tmp-bk.vr")));
    // What the writers wrote ends with its last field: nothing reads as damage, and tmp.vr
    // writes back byte for byte.
    EXPECT_TRUE(DamagedStateFiles().empty());
    EXPECT_TRUE(UnreadableStateFiles().empty());
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_EQ(ReadFile(file("tmp.vr")), work);
}

namespace {
void LoadAll() {
    g_Processor.LoadPresets();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadDefaults();
    g_Processor.LoadWorkFile();
}
}  // namespace

TEST_F(StateFiles, UnreadableStateFilesAreSaidAndNeverReplaced) {
    OwnUser::Give(dir.path);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    // Seven records of the last run and a parameter set of the user's, readable no more.
    std::vector<std::unique_ptr<CRecord>> seven;
    std::vector<const CRecord*> refs;
    for (int i = 0; i < 7; ++i) {
        seven.push_back(MakeRecord(1 + i % 3));
        refs.push_back(seven.back().get());
    }
    const Bytes work = WorkFile(refs);
    const Bytes presets = BuiltinModepos("mine");
    WriteFile(file("tmp.vr"), work.b);
    WriteFile(file("modepos"), presets.b);
    for (const char* name : {"tmp.vr", "modepos"}) ASSERT_EQ(chmod(file(name).c_str(), 0200), 0);

    LoadAll();
    EXPECT_TRUE(g_Records.empty());
    ExpectBuiltinSlot(10);
    ASSERT_EQ(UnreadableStateFiles().size(), 2u);
    const std::string notice = DamagedStateFilesNotice();
    for (const char* name : {"tmp.vr", "modepos"})
        EXPECT_NE(notice.find(file(name) + "（没有读取权限）"), std::string::npos) << notice;
    EXPECT_TRUE(DamagedStateFiles().empty());

    // Neither the autosave nor the shut-down replaces them, also after the notice was shown;
    // the other files are written as usual.
    g_Records.push_back(MakeRecord(2));
    ClearStateWriteFailures();
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    EXPECT_TRUE(g_Processor.SaveWorkBackup());
    ClearDamagedStateFiles();
    EXPECT_EQ(DamagedStateFilesNotice(), "");
    EXPECT_FALSE(g_Processor.SaveDefaultPreset());
    EXPECT_TRUE(g_Processor.SaveStandardSeries());
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    std::vector<std::string> failed;
    for (const StateWriteFailure& f : StateWriteFailures()) {
        failed.push_back(f.path);
        EXPECT_EQ(f.reason, "原文件无法读取：没有读取权限，已原样保留") << f.path;
    }
    EXPECT_EQ(failed, (std::vector<std::string>{file("tmp.vr"), file("modepos"), file("tmp.vr")}));
    EXPECT_FALSE(file_status::ReadyToReplace(file("tmp.vr")));  // "新建测量" deletes nothing either
    for (const char* name : {"tmp.vr", "modepos"}) ASSERT_EQ(chmod(file(name).c_str(), 0600), 0);
    EXPECT_EQ(ReadFile(file("tmp.vr")), work.b);
    EXPECT_EQ(ReadFile(file("modepos")), presets.b);
    EXPECT_FALSE(FileExists(file("tmp.vr.damaged")));

    // The next start, with the permission mended, reads them as usual.
    ResetWorkState();
    LoadAll();
    EXPECT_EQ(g_Records.size(), 7u);
    EXPECT_EQ(g_Processor.m_Presets[10].name.str(), "mine");
    EXPECT_TRUE(UnreadableStateFiles().empty());
    EXPECT_EQ(DamagedStateFilesNotice(), "");
    EXPECT_TRUE(g_Processor.SaveWorkFile());
}

// A FIFO, a folder or a device in place of a state file: read without waiting, said, kept.
TEST_F(StateFiles, StateFilesThatAreNoFilesAreNotWaitedForAndKept) {
    ASSERT_EQ(mkfifo(file("tmp.vr").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(file("modepos").c_str(), 0755), 0);
    ASSERT_EQ(symlink("/dev/null", file("stand.ini").c_str()), 0);
    {
        FifoGuard guard(file("tmp.vr"));
        LoadAll();
        EXPECT_FALSE(guard.Released()) << "the start waited in open()";
    }
    std::vector<std::string> seen;
    for (const UnreadableStateFile& u : UnreadableStateFiles()) seen.push_back(u.name + " " + u.reason);
    EXPECT_EQ(seen, (std::vector<std::string>{"modepos 是文件夹，不是文件", "stand.ini 是设备文件，不是普通文件",
                                              "tmp.vr 是管道（FIFO），不是普通文件"}));
    const std::string notice = DamagedStateFilesNotice();
    for (const char* name : {"tmp.vr", "modepos", "stand.ini"})
        EXPECT_NE(notice.find(file(name)), std::string::npos) << name;

    FifoGuard guard(file("tmp.vr"));
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    EXPECT_FALSE(g_Processor.SaveDefaultPreset());
    EXPECT_FALSE(g_Processor.SaveStandardSeries());
    EXPECT_TRUE(g_Processor.SaveDefaults());
    EXPECT_FALSE(guard.Released());
    struct stat st {};
    ASSERT_EQ(lstat(file("tmp.vr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(file("stand.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Bytes after the last field: a count that was lowered, or anything appended. The file is
// damaged like any other: what read is taken, the file is kept aside before it is replaced.
TEST_F(StateFiles, BytesAfterTheLastFieldAreDamage) {
    std::vector<std::unique_ptr<CRecord>> seven;
    std::vector<const CRecord*> refs;
    for (int i = 0; i < 7; ++i) {
        seven.push_back(MakeRecord(1 + i % 3));
        refs.push_back(seven.back().get());
    }
    Bytes lowered = WorkFile(refs);
    ASSERT_EQ(lowered.b[kHeaderSize + kSeriesSize], 7);
    lowered.b[kHeaderSize + kSeriesSize] = 3;
    Bytes presets = BuiltinModepos();
    presets.u8(0);
    Bytes series;
    EmptySeries(series);
    series.i32(0);
    Bytes defaults;
    DefaultHeader(defaults);
    defaults.i32(0).u8(1);
    struct Case {
        const char* name;
        const Bytes& bytes;
        void (CCurveProcessor::*load)();
        bool (CCurveProcessor::*save)();
    };
    const Case cases[] = {
        {"tmp.vr", lowered, &CCurveProcessor::LoadWorkFile, &CCurveProcessor::SaveWorkFile},
        {"modepos", presets, &CCurveProcessor::LoadPresets, &CCurveProcessor::SaveDefaultPreset},
        {"stand.ini", series, &CCurveProcessor::LoadStandardSeries, &CCurveProcessor::SaveStandardSeries},
        {"default.ini", defaults, &CCurveProcessor::LoadDefaults, &CCurveProcessor::SaveDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWorkState();
        WriteFile(file(c.name), c.bytes.b);
        (g_Processor.*c.load)();
        ASSERT_EQ(DamagedStateFiles().size(), 1u);
        EXPECT_EQ(DamagedStateFiles()[0].name, c.name);
        EXPECT_NE(DamagedStateFilesNotice().find(c.name), std::string::npos);
        ASSERT_TRUE((g_Processor.*c.save)());
        EXPECT_EQ(ReadFile(file(std::string(c.name) + ".damaged")), c.bytes.b);
    }
    // The records the lowered count covers were taken; all seven stay in the copy.
    ResetWorkState();
    WriteFile(file("tmp.vr"), lowered.b);
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 3u);
    EXPECT_EQ(g_Records[1]->m_FrameCount, 2);
    EXPECT_EQ(g_Records[2]->m_FrameCount, 3);
}

namespace {

// Seven records of a sound tmp.vr.
Bytes SevenRecords() {
    std::vector<std::unique_ptr<CRecord>> seven;
    std::vector<const CRecord*> refs;
    for (int i = 0; i < 7; ++i) {
        seven.push_back(MakeRecord(1 + i % 3));
        refs.push_back(seven.back().get());
    }
    return WorkFile(refs);
}

off_t DiskBytes(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<off_t>(st.st_blocks) * 512 : -1;
}

// The first n bytes of path.
std::vector<uint8_t> Head(const std::string& path, size_t n) {
    std::vector<uint8_t> b(n);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n));
    b.resize(static_cast<size_t>(in.gcount()));
    return b;
}

}  // namespace

// A sound tmp.vr followed by a gigabyte of holes (a sparse file, as truncate makes it): the
// start-up read and the first autosave take the seven records, keep the file aside and replace
// it, without holding the holes in memory or writing them to disk. Run in a child of its own,
// whose peak resident memory the kernel reports.
TEST_F(StateFiles, AWorkFileWithAGigabyteOfHolesCostsNeitherMemoryNorDisk) {
    const Bytes sound = SevenRecords();
    WriteFile(file("tmp.vr"), sound.b);
    constexpr off_t kHoles = off_t(1) << 30;
    const off_t size = static_cast<off_t>(sound.size()) + kHoles;
    ASSERT_EQ(::truncate(file("tmp.vr").c_str(), size), 0);
    constexpr off_t kFewMegabytes = off_t(16) << 20;
    if (DiskBytes(file("tmp.vr")) > kFewMegabytes) GTEST_SKIP() << "no sparse files in " << dir.path;

    // The child tells how far its peak resident memory rose above what it took over at fork.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rusage before {}, after {};
        ::getrusage(RUSAGE_SELF, &before);
        int failed = 0;
        g_Processor.LoadWorkFile();
        if (g_Records.size() != 7) failed |= 1;
        if (DamagedStateFiles().size() != 1) failed |= 2;
        g_Records.push_back(MakeRecord(1));
        if (!g_Processor.SaveWorkFile()) failed |= 4;
        ::getrusage(RUSAGE_SELF, &after);
        const long rise = after.ru_maxrss - before.ru_maxrss;
        if (::write(pipeFds[1], &rise, sizeof rise) != sizeof rise) failed |= 8;
        ::_exit(failed);
    }
    ::close(pipeFds[1]);
    long riseKb = -1;
    EXPECT_EQ(::read(pipeFds[0], &riseKb, sizeof riseKb), static_cast<ssize_t>(sizeof riseKb));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: records, 2: damage not noted, 4: autosave failed";
    EXPECT_GE(riseKb, 0);
    EXPECT_LT(riseKb, 64L * 1024) << "kB the start-up read and the autosave added to the peak resident memory";

    // The original is kept whole, holes and all, and its holes took no disk.
    const std::string kept = file("tmp.vr.damaged");
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(DiskBytes(kept), kFewMegabytes);
    EXPECT_EQ(Head(kept, sound.size() + 4096), [&] {
        std::vector<uint8_t> b = sound.b;
        b.resize(sound.size() + 4096, 0);
        return b;
    }());
    // tmp.vr holds the eight records and nothing after them.
    EXPECT_LT(DiskBytes(file("tmp.vr")), kFewMegabytes);
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Records.size(), 8u);
    EXPECT_TRUE(DamagedStateFiles().empty());
}

namespace {

// A uid that is neither the test's own nor root: the other user of a shared folder.
uid_t OtherUser() { return OwnUser::uid() + 1; }

// Lets the user through a folder made by root (the temporary folders are 0700).
void OpenToAll(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0755), 0); }

struct LinkedTarget {
    std::string path;
    std::vector<uint8_t> bytes;
    std::string linkTo;
};

}  // namespace

// A link at a state file's name is followed only when it is the operator's own, or the folder
// owner's in a folder no one else may write. Any other is unreadable with that reason: the file
// it names is not read, not kept aside, never written, and the link stays.
TEST_F(StateFiles, OnlyTheOperatorsOrTheFolderOwnersLinksAreFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root to make";
    OpenToAll(dir.path);
    // The operator's private file: a sound tmp.vr of seven records, mode 0600.
    const std::string own = file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    OwnUser::Give(own);
    const std::string secret = own + "/secret.vr";
    const Bytes seven = SevenRecords();
    WriteFile(secret, seven.b);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    OwnUser::Give(secret);

    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const uid_t me = OwnUser::uid(), other = OtherUser();
    const Case cases[] = {
        {"another user's link in a folder all may write", 0777, 0, other, false},
        {"the folder owner's link in a folder all may write", 0777, other, other, false},
        {"the folder owner's link in a folder its group may write", 0775, other, other, false},
        {"the operator's own link in a folder all may write", 0777, 0, me, true},
        {"the folder owner's link in a folder no one else may write", 0755, other, other, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = file("folder" + std::to_string(n++));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string link = folder + "/tmp.vr";
        ASSERT_EQ(::symlink(secret.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        WriteFile(secret, seven.b);
        ResetWorkState();
        g_AppDir = folder;
        {
            OwnUser user;
            if (!user.ok()) GTEST_SKIP() << "no user id of its own";
            g_Processor.LoadWorkFile();
            g_Records.push_back(MakeRecord(1));
            const bool saved = g_Processor.SaveWorkFile();
            EXPECT_EQ(saved, c.followed);
        }
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::stat(secret.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(FileExists(link + ".damaged"));
        if (c.followed) {
            EXPECT_TRUE(UnreadableStateFiles().empty());
            EXPECT_EQ(g_Records.size(), 8u);
            EXPECT_NE(ReadFile(secret), seven.b);  // written through the link
            continue;
        }
        EXPECT_EQ(g_Records.size(), 1u);  // nothing read
        ASSERT_EQ(UnreadableStateFiles().size(), 1u);
        EXPECT_EQ(UnreadableStateFiles()[0].reason, "是其他用户的链接，不予跟随");
        EXPECT_NE(DamagedStateFilesNotice().find(link + "（是其他用户的链接，不予跟随）"), std::string::npos);
        EXPECT_EQ(ReadFile(secret), seven.b);
        ASSERT_EQ(StateWriteFailures().size(), 1u);
        EXPECT_NE(StateWriteFailures()[0].reason.find("是其他用户的链接，不予跟随"), std::string::npos);
    }
}

// The copy of a damaged file is readable by no one who could not read the file itself.
TEST_F(StateFiles, TheDamagedCopyIsNoMoreReadableThanTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    OpenToAll(dir.path);
    OwnUser::Give(dir.path);
    struct Case {
        const char* name;
        mode_t mode;
        uid_t owner;  // the operator's own, or root's that the operator may only read
    };
    const Case cases[] = {{"tmp.vr", 0600, OwnUser::uid()}, {"stand.ini", 0640, OwnUser::uid()},
                          {"modepos", 0604, 0}};
    const std::vector<uint8_t> damaged = {1, 2, 3};
    for (const Case& c : cases) {
        WriteFile(file(c.name), damaged);
        ASSERT_EQ(::chown(file(c.name).c_str(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(file(c.name).c_str(), c.mode), 0);
    }
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    g_Processor.LoadWorkFile();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadPresets();
    ASSERT_EQ(DamagedStateFiles().size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat orig {}, copy {};
        ASSERT_EQ(::stat(file(c.name).c_str(), &orig), 0);
        ASSERT_EQ(::stat(file(std::string(c.name) + ".damaged").c_str(), &copy), 0);
        EXPECT_EQ(ReadFile(file(std::string(c.name) + ".damaged")), damaged);
        // No read permission the file does not give; none for a group that is not its own.
        EXPECT_EQ(copy.st_mode & ~orig.st_mode & 0444, 0u) << std::oct << copy.st_mode;
        if (copy.st_gid != orig.st_gid) {
            EXPECT_EQ(copy.st_mode & 0040, 0u) << std::oct << copy.st_mode;
        }
    }
}

namespace {

// A tmp.vr cut inside its second record.
std::vector<uint8_t> CutWorkFile() {
    auto r1 = MakeRecord(2), r2 = MakeRecord(1);
    Bytes b = WorkFile({r1.get(), r2.get()});
    b.b.resize(b.size() - 100);
    return b.b;
}

}  // namespace

// The copy kept of a damaged tmp.vr is a file of its own: a write of tmp.vr in place (a copy
// restored by hand before Varo writes it anew) leaves it as it was. Beside the file it takes
// the file's mode; when tmp.vr is the operator's link into a private folder, the copy in the
// working folder is the operator's alone.
TEST_F(StateFiles, TheKeptCopyIsAFileOfItsOwn) {
    const std::vector<uint8_t> damaged = CutWorkFile(), restored = SevenRecords().b;
    const std::string secret = file("private");
    ASSERT_EQ(::mkdir(secret.c_str(), 0700), 0);
    struct Case {
        const char* what;
        bool linked;  // tmp.vr is a link to private/tmp.vr
        mode_t copyMode;
    };
    const Case cases[] = {{"tmp.vr in the working folder", false, 0644},
                          {"tmp.vr a link into a private folder", true, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkState();
        for (const char* n : {"tmp.vr", "tmp.vr.damaged", "private/tmp.vr"}) std::filesystem::remove(file(n));
        const std::string real = c.linked ? file("private/tmp.vr") : file("tmp.vr");
        WriteFile(real, damaged);
        ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
        if (c.linked) {
            ASSERT_EQ(::symlink(real.c_str(), file("tmp.vr").c_str()), 0);
        }
        g_Processor.LoadWorkFile();
        ASSERT_EQ(DamagedStateFiles().size(), 1u);
        const std::string kept = file("tmp.vr.damaged");
        ASSERT_EQ(DamagedStateFiles()[0].keptAs, kept);
        struct stat orig {}, copy {};
        ASSERT_EQ(::stat(real.c_str(), &orig), 0);
        ASSERT_EQ(::lstat(kept.c_str(), &copy), 0);
        EXPECT_TRUE(S_ISREG(copy.st_mode));
        EXPECT_NE(copy.st_ino, orig.st_ino);
        EXPECT_EQ(copy.st_uid, ::geteuid());
        EXPECT_EQ(copy.st_mode & 07777, c.copyMode) << std::oct << copy.st_mode;
        // Restored by hand, in place, before the next write.
        WriteFile(file("tmp.vr"), restored);
        EXPECT_EQ(ReadFile(kept), damaged);
        ASSERT_TRUE(g_Processor.SaveWorkFile());
        EXPECT_EQ(ReadFile(kept), damaged);
    }
}

// An earlier tmp.vr.damaged of the same bytes is taken as the kept copy only when it is the
// operator's own file and not a second name of tmp.vr (as earlier builds made it). Another
// user's of that name in a folder all may write is neither taken nor touched: the copy gets
// the next name.
TEST_F(StateFiles, AnEarlierDamagedFileIsTakenOnlyWhenItIsTheOperatorsOwnCopy) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root to make";
    ASSERT_EQ(::chmod(dir.path.c_str(), 01777), 0);
    const std::vector<uint8_t> damaged = CutWorkFile();
    const std::string work = file("tmp.vr"), earlier = file("tmp.vr.damaged"), next = file("tmp.vr.damaged.2");
    struct Case {
        const char* what;
        std::function<void()> make;
        bool taken;
    };
    const Case cases[] = {
        {"the operator's own copy", [&] { WriteFile(earlier, damaged); }, true},
        {"the operator's own of other bytes", [&] { WriteFile(earlier, {9, 9}); }, false},
        {"another user's of the same bytes",
         [&] {
             WriteFile(earlier, damaged);
             ASSERT_EQ(::chown(earlier.c_str(), OtherUser(), OtherUser()), 0);
             ASSERT_EQ(::chmod(earlier.c_str(), 0666), 0);
         },
         false},
        {"a second name of tmp.vr", [&] { ASSERT_EQ(::link(work.c_str(), earlier.c_str()), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkState();
        for (const std::string& n : {work, earlier, next}) std::filesystem::remove(n);
        WriteFile(work, damaged);
        c.make();
        struct stat before {};
        ASSERT_EQ(::lstat(earlier.c_str(), &before), 0);
        const std::vector<uint8_t> earlierBytes = ReadFile(earlier);
        g_Processor.LoadWorkFile();
        ASSERT_EQ(DamagedStateFiles().size(), 1u);
        const std::string kept = c.taken ? earlier : next;
        EXPECT_EQ(DamagedStateFiles()[0].keptAs, kept);
        EXPECT_EQ(FileExists(next), !c.taken);
        ASSERT_TRUE(g_Processor.SaveWorkFile());
        EXPECT_EQ(ReadFile(kept), damaged);
        struct stat st {};
        ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_nlink, 1u);
        // The earlier file stays as it was: owner, mode, bytes.
        struct stat after {};
        ASSERT_EQ(::lstat(earlier.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(ReadFile(earlier), earlierBytes);
    }
}

// tmp.vr replaced by something else during a run: the autosave's notice names the file and
// what is in its place, the thing stays as it is, the backup is written.
TEST_F(StateFiles, AWriteBlockedByWhatTookTheFilesPlaceNamesTheFileAndWhatIsThere) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
        bool (*stillThere)(mode_t);
    };
    const std::string gone = file("gone.vr"), other = file("other.vr");
    const Case cases[] = {
        {"folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0); }, "是文件夹，不是文件",
         [](mode_t m) { return S_ISDIR(m); }},
        {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "是管道（FIFO），不是普通文件", [](mode_t m) { return S_ISFIFO(m); }},
        {"dangling link", [&](const std::string& p) { ASSERT_EQ(::symlink(gone.c_str(), p.c_str()), 0); },
         "是链接，所指的文件不存在", [](mode_t m) { return S_ISLNK(m); }},
        // Made by another user (root may give it away): neither followed nor replaced.
        {"another user's link",
         [&](const std::string& p) {
             ASSERT_EQ(::symlink(other.c_str(), p.c_str()), 0);
             ASSERT_EQ(::lchown(p.c_str(), OtherUser(), OtherUser()), 0);
         },
         "是其他用户的链接，不予跟随", [](mode_t m) { return S_ISLNK(m); }},
    };
    const std::vector<uint8_t> others = {'m', 'i', 'n', 'e'};
    WriteFile(other, others);
    std::vector<std::string> notices;
    SetStateWriteNotifier([&](const std::string& text) { notices.push_back(text); });
    const std::string work = file("tmp.vr");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's link" && ::geteuid() != 0) continue;
        g_Records.clear();
        g_Records.push_back(MakeRecord(1));
        ASSERT_TRUE(g_Processor.SaveWorkFile());
        ASSERT_EQ(::unlink(work.c_str()), 0);
        c.make(work);
        ClearStateWriteFailures();
        notices.clear();
        FifoGuard guard(work);
        EXPECT_FALSE(g_Processor.SaveWorkFile());
        EXPECT_TRUE(g_Processor.SaveWorkBackup());
        EXPECT_FALSE(guard.Released()) << "the write waited in open()";
        EXPECT_EQ(notices, std::vector<std::string>{"测量数据无法自动保存到文件\n" + work + "\n（" + c.reason +
                                                    "）！\n请尽快处理，并用“保存数据”另存当前数据。"});
        ASSERT_EQ(StateWriteFailures().size(), 1u);
        EXPECT_EQ(StateWriteFailures()[0].reason, c.reason);
        struct stat st {};
        ASSERT_EQ(::lstat(work.c_str(), &st), 0);
        EXPECT_TRUE(c.stillThere(st.st_mode));
        EXPECT_FALSE(FileExists(gone));
        EXPECT_EQ(ReadFile(other), others);
        std::filesystem::remove_all(work);
    }
    SetStateWriteNotifier(nullptr);
}
