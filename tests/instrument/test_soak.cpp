// Soak: the simulated instrument at high speed on a pseudo-terminal. Every scan carries its
// number, and without noise every reading is known, so a lost or misplaced reading shows.
#include <algorithm>

#include "pty_fixture.h"

namespace {

class Soak : public PtyFixture {
protected:
    SimOptions Options(double speed)
    {
        SimOptions o;
        o.speed = speed;
        o.noise = 0;
        o.numberScans = true;
        return o;
    }

    // Watches every complete scan as the live evaluation sees it.
    void Watch(const SimOptions& o)
    {
        Simulator reference(o);
        expected = reference.MakeScan(1, false);
        g_ModelHooks.redrawLiveCurve = [this] {
            if (g_SampleCount != 500) return;  // once per scan
            seen.push_back(DecodeScanNumber(g_Scan[0], g_Scan[1]));
            if (!MatchesShape(g_Scan)) ++misplaced;
        };
    }

    bool MatchesShape(const int* scan) const
    {
        for (int i = 2; i <= 500; ++i)
            if (scan[i] != expected[i]) return false;
        return true;
    }

    // Every frame a whole numbered scan, in the order received, and the curve their average.
    void CheckRecord(const CRecord& r, int frames)
    {
        ASSERT_EQ(r.m_FrameCount, frames);
        int last = 0;
        for (int f = 0; f < r.m_FrameCount; ++f) {
            EXPECT_TRUE(MatchesShape(r.m_Frames[f])) << "frame " << f;
            const int n = DecodeScanNumber(r.m_Frames[f][0], r.m_Frames[f][1]);
            EXPECT_GT(n, last) << "frame " << f << " of " << r.m_FrameCount << ": " << [&] {
                std::string all;
                for (int g = 0; g < r.m_FrameCount; ++g)
                    all += std::to_string(DecodeScanNumber(r.m_Frames[g][0], r.m_Frames[g][1])) + " ";
                return all;
            }();
            last = n;
        }
        for (int k : {0, 1, 2, 220, 500}) {
            long long sum = 0;
            for (int f = 0; f < r.m_FrameCount; ++f) sum += r.m_Frames[f][k];
            EXPECT_EQ(r.m_Curve[k], sum / r.m_FrameCount) << k;
        }
    }

    std::vector<int> expected;
    std::vector<int> seen;
    int misplaced = 0;
};

}  // namespace

TEST_F(Soak, AThousandScansAtFullSpeedLoseNoReading)
{
    // As fast as the line backlog of the pty runner tolerates a busy host (about 0.7 s).
    const SimOptions o = Options(300);
    Watch(o);
    Start(o);
    control->OnRun();
    ASSERT_TRUE(WaitFor([&] { return seen.size() >= 1000; }, 120000)) << seen.size();
    control->OnStop();
    ASSERT_TRUE(WaitFor([] { return g_Processor.m_State == 0; }, 10000));
    EXPECT_EQ(misplaced, 0);
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_EQ(seen[i], seen[i - 1] + 1) << i;

    // A recording of ten at the same speed.
    ASSERT_TRUE(RecordScans(10, 20000));
    CheckRecord(*g_Records.back(), 10);
    const CRecord& r = *g_Records.back();
    for (int f = 1; f < 10; ++f)
        EXPECT_EQ(DecodeScanNumber(r.m_Frames[f][0], r.m_Frames[f][1]),
                  DecodeScanNumber(r.m_Frames[f - 1][0], r.m_Frames[f - 1][1]) + 1);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Soak, FaultsAreSurvivedWithoutACorruptedRecord)
{
    SimOptions o = Options(200);
    o.faults.lostAckRate = 0.25;
    o.faults.ackDelayMs = 40;
    o.faults.splitRate = 0.5;
    o.faults.garbageRate = 0.05;
    o.faults.shortScanRate = 0.1;
    o.seed = 7;
    Watch(o);
    Start(o);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const int target = 1 + i % 5;
        g_Processor.m_SolutionType = i % 2;
        ASSERT_TRUE(RecordScans(target, 30000));
        CheckRecord(*g_Records.back(), target);
    }
    EXPECT_EQ(g_Records.size(), 12u);
    EXPECT_EQ(misplaced, 0);
    EXPECT_GT(seen.size(), 30u);

    // The line goes dead in the middle of a recording.
    g_Processor.m_RecordTarget = 10;
    control->OnRecord();
    ASSERT_TRUE(WaitFor([] { return g_Processor.m_RecordedCount >= 2; }, 20000));
    sim->Stop();
    ASSERT_TRUE(WaitFor([&] { return !prompts.messages.empty(); }, 10000));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{kMsgPortLost});
    ASSERT_EQ(g_Records.size(), 13u);
    const CRecord& last = *g_Records.back();
    EXPECT_GE(last.m_FrameCount, 2);
    CheckRecord(last, last.m_FrameCount);
    EXPECT_EQ(g_Processor.m_State, 3);
    EXPECT_EQ(g_Port, 0);
    EXPECT_FALSE(control->PortIsOpen());
    // The stored files hold all records.
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_Processor.LoadWorkFile();
    EXPECT_EQ(g_Records.size(), 13u);
}
