// Storing a finished recording: the records, the files, the displayed record and the
// automatic series.
#include <algorithm>
#include <cmath>

#include "control_fixture.h"
#include "model/tables.h"

namespace {

class Store : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        g_Processor.m_Presets[10].method = 2;  // stops leave on the next tick
    }

    // Runs a recording of the given scans to its acknowledged stop.
    void Record(const std::vector<std::function<int(int)>>& scans)
    {
        // The panel is built only when no control exists yet. The series test resets control
        // before each case, so the panel is built afresh from that case's settings, and the preset
        // test starts it itself before changing the element range.
        if (!control) StartPanel();
        // The target equals the number of scans, so the recording stops by itself after the last
        // FullScan and needs no stop from the test.
        g_Processor.m_RecordTarget = static_cast<int>(scans.size());
        control->OnRecord();
        // This acknowledges the record command; the scans must not be fed before it.
        Ack();
        for (const auto& s : scans) FullScan(s);
        // The 400 ms pump lets the stop leave. The stop acknowledgement must still be 0 here, so
        // the record is stored only by the final Ack, after Sent has drained what the host wrote.
        PumpFor(400);
        ASSERT_EQ(g_StopAcked, 0);
        Sent();
        Ack();
    }
};

// A baseline of 1300 with a Gaussian bump centred on point 250. For example, Peak(250, 600) is
// 1300 + 600 = 1900, and Peak(260, 600) is 1300 + int(600 × e^-0.5) = 1300 + 363 = 1663.
int Peak(int i, int height) { return 1300 + int(height * std::exp(-(i - 250) * (i - 250) / 200.0)); }

}  // namespace

TEST_F(Store, ThreeScansBecomeOneEvaluatedRecordWithTheAveragedCurve)
{
    // The measuring window starts at 150, below the peak at 250.
    g_Processor.m_Window[0] = MeasureWindow{150, 200, 0, 0};
    // Series slot 0 of the first element holds 2.5, and the stored record is expected to take that
    // value and its unit.
    g_Processor.m_Series[0][0] = 2.5;
    g_Processor.m_SeriesUnit[0] = "mg/L";
    // Point 7 differs between scans so that the truncation of the average shows. Elsewhere the
    // three heights, 600, 660 and 630, average to exactly 630.
    Record({[](int i) { return i == 7 ? 1025 : Peak(i, 600); },
            [](int i) { return i == 7 ? 1026 : Peak(i, 660); },
            [](int i) { return i == 7 ? 1026 : Peak(i, 630); }});
    EXPECT_EQ(g_Processor.m_State, 3);
    ASSERT_EQ(g_Records.size(), 1u);
    const CRecord& r = *g_Records[0];
    EXPECT_EQ(g_CurrentRecord, &r);
    EXPECT_EQ(r.m_FrameCount, 3);
    EXPECT_EQ(r.m_Curve[7], 1025);  // 3077 / 3, truncated
    // The curve is the integer average of the three scans, point by point.
    EXPECT_EQ(r.m_Curve[250], (Peak(250, 600) + Peak(250, 660) + Peak(250, 630)) / 3);
    // Each scan is also kept whole as a frame, in scan order, so frame 1 is the 660-high scan.
    EXPECT_EQ(r.m_Frames[1][250], Peak(250, 660));
    EXPECT_EQ(r.m_Concentration, 2.5);
    EXPECT_EQ(r.m_ConcUnit, "mg/L");
    EXPECT_EQ(r.m_Params, g_Processor.m_Live);
    EXPECT_EQ(r.m_Id.size(), 14u);
    // Evaluated: a peak of about 630 counts in the window.
    double fs;
    Text unit;
    RangeToScale(r.m_Params.range, fs, unit);
    // The expected peak is 630 counts times the same conversion factor and full scale, with a
    // tolerance of 2 counts at that scale.
    EXPECT_NEAR(r.m_PeakValue, 630 * 0.244140625 * fs * 0.02, 2 * 0.244140625 * fs * 0.02);
    EXPECT_EQ(g_DisplayRecord.m_Id, r.m_Id);
    EXPECT_EQ(g_DisplayRecord.m_Curve[250], r.m_Curve[250]);
    // The only record is index 0 and becomes the displayed one.
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, 0);

    // Both files hold the record.
    for (const char* name : {"/tmp.vr", "/tmp-bk.vr"}) {
        // The work file and its backup must both be written at store time.
        ASSERT_TRUE(std::filesystem::exists(dir + name)) << name;
        // Each file must exceed 24000 bytes.
        EXPECT_GT(std::filesystem::file_size(dir + name), 3u * 8000u) << name;
    }
    // With the in-memory records cleared, the reload proves the work file alone gives back the
    // averaged curve.
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_Processor.LoadWorkFile();
    ASSERT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(g_Records[0]->m_Curve[250], g_DisplayRecord.m_Curve[250]);
}

TEST_F(Store, StopOfARecordingDownloadsTheElementPresetAgain)
{
    std::vector<std::string> calls;
    // The hooks log their order. A result row must be appended before the displayed record is
    // redrawn.
    g_InstrumentHooks.drawDisplayRecord = [&] { calls.push_back("draw"); };
    g_InstrumentHooks.appendLastResult = [&] { calls.push_back("row"); };
    // Element 1 has the "铅" set (range 10, work mode 2) and its own range 7.
    g_Processor.m_ElementPreset[0] = 1;
    StartPanel();
    // The range is set after the panel is up, so only the stop can carry range 7 into the live
    // settings.
    g_Processor.m_ElementRange[0] = 7;
    g_Processor.m_RecordTarget = 1;
    control->OnRecord();
    Ack();
    FullScan();
    PumpFor(400);
    Sent();
    Ack();
    EXPECT_EQ(calls, (std::vector<std::string>{"row", "draw"}));
    // The live settings after the stop are preset 1 with only its range replaced by 7.
    ParamSet expect = g_Processor.m_Presets[1];
    expect.range = 7;
    EXPECT_EQ(g_Processor.m_Live, expect);
    EXPECT_EQ(g_Frame.m_bRestoreElementRange, 0);
    EXPECT_EQ(control->RangeText(), "7");
    // Work-mode group of the run's settings, then the preset's download twice (the bar's and
    // the selection's own).
    const Bytes b = Sent();
    // 48 frames of 5 bytes, 240 bytes in all: 4 frames of the work-mode group, then two downloads
    // of 22 frames each.
    ASSERT_EQ(b.size(), (4u + 22u + 22u) * 5u);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 5), F(0x01, 0x00));
    // Byte 20 starts frame 4, the first frame of the first preset download.
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 25), F(0x01, 0x02));  // work mode 2
    // Bytes 20–129 and 130–239 are each 110 bytes, or 22 frames, and must be equal byte for byte.
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 130), Bytes(b.begin() + 130, b.end()));
    const Bytes range7 = F(0x00, 0x07);
    // The element's own range, 7, must appear somewhere in the downloads.
    EXPECT_NE(std::search(b.begin() + 20, b.end(), range7.begin(), range7.end()), b.end());
}

TEST_F(Store, DualPeakStoresOneRecordPerElement)
{
    g_DualPeakMode = 1;
    g_Processor.m_AutoSeries = 1;
    g_Processor.m_Element[0].name = "Cd";
    g_Processor.m_Element[1] = ElementSlot{1, "Pb", 1};
    g_Processor.m_Current = g_Processor.m_Element[1];
    // The scan puts a spike of 1900 at 150 and one of 2100 at 350. The second window sees the
    // taller one, which is why b's peak must exceed a's.
    g_Processor.m_Window[0] = MeasureWindow{100, 100, 0, 0};
    g_Processor.m_Window[1] = MeasureWindow{300, 100, 0, 0};
    // The series positions of the two elements differ, so each element's advance can be told
    // apart.
    g_Processor.m_SeriesPos[0] = 3;
    g_Processor.m_SeriesPos[1] = 19;
    // The concentration of Pb's record comes from its own series at its own position, 19.
    g_Processor.m_Series[1][19] = 4.0;
    int marks = 0;
    g_InstrumentHooks.markSeriesPositions = [&] { ++marks; };
    Record({[](int i) { return i == 150 ? 1900 : i == 350 ? 2100 : 1300; }});
    ASSERT_EQ(g_Records.size(), 2u);
    const CRecord& a = *g_Records[0];
    const CRecord& b = *g_Records[1];
    EXPECT_EQ(a.m_Element.name, "Cd");
    EXPECT_EQ(b.m_Element.name, "Pb");
    // The second element's record id is the first one's id with a 0x01 byte appended.
    EXPECT_EQ(b.m_Id.str(), a.m_Id.str() + '\x01');
    EXPECT_EQ(b.m_Concentration, 4.0);
    EXPECT_EQ(a.m_Window.start, 100);
    EXPECT_EQ(b.m_Window.start, 300);
    EXPECT_GT(b.m_PeakValue, a.m_PeakValue);
    // The last stored record becomes current and displayed, at index 1.
    EXPECT_EQ(g_CurrentRecord, &b);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, 1);
    // Cd moves from 3 to 4, and Pb wraps from 19 to 0, as in the one-element wrap case below.
    EXPECT_EQ(g_Processor.m_SeriesPos[0], 4);
    EXPECT_EQ(g_Processor.m_SeriesPos[1], 0);
    EXPECT_EQ(marks, 2);
    // After the series step the current element is back to the first slot.
    EXPECT_EQ(g_Processor.m_Current, g_Processor.m_Element[0]);
}

TEST_F(Store, AutomaticSeriesMovesPositionElementAndNumber)
{
    // In each case the solution number starts at 10. expectPos is the current element's series
    // position after the store, and expectCurrent is the element selected afterwards.
    struct Case {
        const char* name;
        int autoSeries, type, element2, autoNumber, current, pos;
        int expectPos, expectNumber, expectCurrent;
    } cases[] = {
        {"series off", 0, 0, 1, 1, 0, 5, 5, 10, 0},
        {"standard, one element, wraps", 1, 0, 0, 1, 0, 19, 0, 11, 0},
        {"standard, element 1 of two", 1, 0, 1, 1, 0, 2, 3, 10, 1},
        {"standard, element 2 of two", 1, 0, 1, 1, 1, 2, 3, 11, 0},
        {"no numbering", 1, 0, 1, 0, 1, 2, 3, 10, 0},
        {"sample never moves", 1, 1, 0, 1, 0, 6, 6, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rebuilds the world, sets the port and preset method again and drops the
        // control, so Record starts a fresh panel from this case's settings.
        ResetAcquisitionWorld();
        g_Port = 1;
        g_Processor.m_Presets[10].method = 2;
        control.reset();
        std::vector<int> switched;
        g_InstrumentHooks.applyElementSwitch = [&](int e) { switched.push_back(e); };
        g_Processor.m_AutoSeries = c.autoSeries;
        g_Processor.m_SolutionType = c.type;
        g_Processor.m_AutoNumber = c.autoNumber;
        g_Processor.m_SolutionNumber = 10;
        g_Processor.m_Element[1] = ElementSlot{c.element2, "E2", 1};
        g_Processor.m_Current = g_Processor.m_Element[c.current];
        g_Processor.m_SeriesPos[c.current] = c.pos;
        Record({[](int) { return 1500; }});
        ASSERT_EQ(g_Records.size(), 1u);
        EXPECT_EQ(g_Records[0]->m_Element.index, c.current);
        // A standard's record takes the series value, which is 0 since no slot is filled. A
        // sample's record gets −1.
        EXPECT_EQ(g_Records[0]->m_Concentration, c.type == 0 ? 0.0 : -1.0);
        EXPECT_EQ(g_Processor.m_SeriesPos[c.current], c.expectPos);
        EXPECT_EQ(g_Processor.m_SolutionNumber, c.expectNumber);
        EXPECT_EQ(g_Processor.m_Current.index, c.expectCurrent);
        if (c.autoSeries) {
            // With the series on, the switch hook is called exactly once with the resulting
            // element, even when that element is unchanged, as in the wrap case (0 to 0).
            EXPECT_EQ(switched, std::vector<int>{c.expectCurrent});
            EXPECT_EQ(g_Processor.m_Current.enabled, 1);
        } else {
            EXPECT_TRUE(switched.empty());
        }
    }
}
