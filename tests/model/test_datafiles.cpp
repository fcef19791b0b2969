#include "model/datafiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/atomic_file.h"
#include "tests/model/file_bytes.h"
#include "tests/support/own_user.h"

using namespace testfiles;

namespace {

class DataFiles : public FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        g_DataFileHooks.refreshResultPane = [this] {
            log += "pane(" + std::to_string(g_Processor.m_State) + ")";
        };
        g_DataFileHooks.refreshSeriesDialog = [this] { log += "series"; };
        g_ModelHooks.redrawLiveView = [this] { log += "view(" + std::to_string(g_Processor.m_State) + ")"; };
    }
    void TearDown() override {
        g_DataFileHooks = DataFileHooks();
        FilesTest::TearDown();
    }

    // A working state unlike the constructor's in every block.
    void FillWork() {
        auto& p = g_Processor;
        p.m_Element[0].name = "镉";
        p.m_Element[1] = ElementSlot{1, "铅", 1};
        p.m_Current = p.m_Element[1];
        p.m_ElementPreset[1] = 1;
        p.m_SolutionType = 1;
        p.m_AutoNumber = 1;
        p.m_SolutionNumber = 12;
        p.m_RecordTarget = 5;
        p.m_Window[0] = MeasureWindow{30, 200, 1, 1};
        p.m_Window[1] = MeasureWindow{250, 250, 1, 3};
        p.m_UnitPref = 0;
        p.m_Series[1][4] = 0.75;
        p.m_SeriesUnit[1] = "μg/L";
        p.m_SeriesPos[1] = 4;
        g_Records.push_back(MakeRecord(3, 0));
        g_Records.push_back(MakeRecord(10, 1, "铅"));
        g_Records.push_back(MakeRecord(1, 0));
    }

    std::string log;
};

// Everything a data file carries, as its own bytes (the simplest full comparison).
std::vector<uint8_t> Snapshot() {
    TempDir d;
    const std::string p = d.file("snap.vr");
    EXPECT_EQ(SaveDataFile(p), DataFileResult::Ok);
    return ReadFile(p);
}

}  // namespace

TEST_F(DataFiles, SaveThenOpenRoundTrips) {
    FillWork();
    const std::string path = file("数据结果.vr");
    ASSERT_EQ(SaveDataFile(path), DataFileResult::Ok);
    const auto saved = ReadFile(path);
    // A data file has the layout of tmp.vr.
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    EXPECT_EQ(ReadFile(file("tmp.vr")), saved);
    EXPECT_TRUE(log.empty());  // saving leaves memory and display alone

    ResetWorkState();
    g_DataFileHooks.refreshResultPane = [this] { log += "pane(" + std::to_string(g_Processor.m_State) + ")"; };
    g_ModelHooks.redrawLiveView = [this] { log += "view(" + std::to_string(g_Processor.m_State) + ")"; };
    g_Processor.m_State = 3;
    g_Processor.m_Presets[0].name = "kept";
    g_Processor.m_Live.origin = 96;
    g_ShowAllCurves = 0;
    g_Records.push_back(MakeRecord(1));
    g_CurrentRecord = g_Records[0].get();
    g_Frame.m_nDisplayedIndex = 0;

    ASSERT_EQ(OpenDataFile(path), DataFileResult::Ok);
    EXPECT_EQ(log, "pane(3)view(0)series");
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_CurrentRecord, nullptr);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
    ASSERT_EQ(g_Records.size(), 3u);
    EXPECT_EQ(g_Records[1]->m_FrameCount, 10);
    EXPECT_EQ(g_Records[1]->m_Element.name.str(), "铅");
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 1);  // flags as stored
    EXPECT_EQ(g_Processor.m_Current.index, 1);
    EXPECT_EQ(g_Processor.m_UnitPref, 0);
    EXPECT_EQ(g_Frame.m_bMicroAmps, 1);  // the unit flag is not touched
    // What a data file does not hold stays.
    EXPECT_EQ(g_Processor.m_Presets[0].name.str(), "kept");
    EXPECT_EQ(g_Processor.m_Live.origin, 96);
    EXPECT_EQ(g_ShowAllCurves, 0);

    const std::string again = file("again.vr");
    ASSERT_EQ(SaveDataFile(again), DataFileResult::Ok);
    EXPECT_EQ(ReadFile(again), saved);
}

TEST_F(DataFiles, DamagedFileChangesNothing) {
    FillWork();
    const std::string path = file("d.vr");
    ASSERT_EQ(SaveDataFile(path), DataFileResult::Ok);
    const auto good = ReadFile(path);

    ResetWorkState();
    SetUp();
    g_Processor.m_SolutionNumber = 99;
    g_Processor.m_Element[0].name = "before";
    g_Records.push_back(MakeRecord(2));
    g_Processor.m_State = 3;
    const auto before = Snapshot();

    // The first record with 12 frames; cut in the header; a text file. (Damage after whole
    // records: ADamageAfterWholeRecordsOpensThem.)
    std::vector<std::vector<uint8_t>> bad;
    {
        auto v = good;
        const size_t frameCount = kHeaderSize + 3 + kSeriesSize + 5 + 2 + 13 + 47;  // names "镉","铅","铅"; "μg/L"
        ASSERT_EQ(v[frameCount], 3);
        v[frameCount] = 12;
        bad.push_back(v);
    }
    bad.emplace_back(good.begin(), good.begin() + 40);
    bad.push_back(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    for (size_t i = 0; i < bad.size(); ++i) {
        WriteFile(path, bad[i]);
        std::string error;
        EXPECT_EQ(OpenDataFile(path, &error), DataFileResult::ReadError) << i;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Snapshot(), before) << i;
        EXPECT_EQ(g_Records.size(), 1u);
        EXPECT_EQ(g_Processor.m_State, 3);
        EXPECT_TRUE(log.empty()) << log;
    }
    EXPECT_FALSE(DataFileMessage(DataFileResult::ReadError).empty());
    // Not a state file: nothing is kept aside for it.
    EXPECT_TRUE(DamagedStateFiles().empty());

    EXPECT_EQ(OpenDataFile(file("missing.vr")), DataFileResult::NotOpened);
    EXPECT_EQ(DataFileMessage(DataFileResult::NotOpened), "");
    EXPECT_EQ(Snapshot(), before);
}

// A data file damaged after whole records (a record count beyond its bytes, or cut inside a
// later record): the settings and the records read whole are taken over with the load
// refresh, said with the records read; the file stays as it is.
TEST_F(DataFiles, ADamageAfterWholeRecordsOpensThem) {
    FillWork();
    const std::string path = file("counted.vr");
    ASSERT_EQ(SaveDataFile(path), DataFileResult::Ok);
    const auto good = ReadFile(path);
    const auto three = Snapshot();
    // The work with the first two records, as the file would open to.
    g_Records.resize(2);
    const auto two = Snapshot();
    // Header with the names "镉","铅","铅", series unit "μg/L": the count follows.
    const size_t countAt = kHeaderSize + 3 + kSeriesSize + 5;
    ASSERT_EQ(good[countAt], 3);
    ASSERT_EQ(good[countAt + 1], 0);
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
        size_t records;
    };
    std::vector<Case> cases;
    for (uint32_t count : {4u, 0xFFFEu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        auto v = good;
        Bytes c;
        if (count < 0xFFFF)
            c.u16(static_cast<int>(count));
        else
            c.u16(0xFFFF).i32(count);
        v.erase(v.begin() + countAt, v.begin() + countAt + 2);
        v.insert(v.begin() + countAt, c.b.begin(), c.b.end());
        cases.push_back({"count " + std::to_string(count), v, 3});
    }
    cases.push_back({"cut inside the third record", std::vector<uint8_t>(good.begin(), good.end() - 5000), 2});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWorkState();
        SetUp();
        log.clear();
        g_Records.push_back(MakeRecord(2));
        g_CurrentRecord = g_Records[0].get();
        g_Frame.m_nDisplayedIndex = 0;
        g_Processor.m_State = 3;
        WriteFile(path, c.bytes);
        std::string error;
        EXPECT_EQ(OpenDataFile(path, &error), DataFileResult::Partial);
        EXPECT_EQ(error, "读出 " + std::to_string(c.records) + " 条完整记录后，下一条记录已损坏");
        ASSERT_EQ(g_Records.size(), c.records);
        EXPECT_EQ(Snapshot(), c.records == 3 ? three : two);
        EXPECT_EQ(log, "pane(3)view(0)series");
        EXPECT_EQ(g_Processor.m_State, 0);
        EXPECT_EQ(g_CurrentRecord, nullptr);
        EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_EQ(PartialLoadMessage(path, c.records),
                  "文件已损坏：读出 " + std::to_string(c.records) + " 条完整记录，其余部分未能读取。\n" + path +
                      "\n文件未作改动。");
    }
    // Not a state file: nothing is kept aside for it.
    EXPECT_TRUE(DamagedStateFiles().empty());
    EXPECT_EQ(DataFileMessage(DataFileResult::Partial), "");
}

// A data file written elsewhere whose records were picked to the last point or past 400 points.
TEST_F(DataFiles, OpensWindowsReachingTheLastPointAndSavesThemUnchanged) {
    auto wide = MakeRecord(1);
    wide->m_Window = MeasureWindow{50, 420, 1, 2};
    auto last = MakeRecord(3);
    last->m_Window = MeasureWindow{300, 201, 1, 0};
    Bytes b;
    DefaultHeader(b);
    EmptySeries(b);
    b.u16(2);
    b.newClassTag();
    RecordFields(b, *last);
    b.classRef();
    RecordFields(b, *wide);
    const std::string path = file("picked.vr");
    WriteFile(path, b.b);

    ASSERT_EQ(OpenDataFile(path), DataFileResult::Ok);
    ASSERT_EQ(g_Records.size(), 2u);
    EXPECT_EQ(g_Records[0]->m_Window, last->m_Window);
    EXPECT_EQ(g_Records[1]->m_Window, wide->m_Window);
    const std::string again = file("again.vr");
    ASSERT_EQ(SaveDataFile(again), DataFileResult::Ok);
    EXPECT_EQ(ReadFile(again), b.b);
}

TEST_F(DataFiles, NothingHappensWhileAcquiring) {
    FillWork();
    const std::string path = file("x.vr");
    ASSERT_EQ(SaveDataFile(path), DataFileResult::Ok);
    g_Processor.m_Idle = 0;
    EXPECT_EQ(SaveDataFile(file("y.vr")), DataFileResult::Busy);
    EXPECT_FALSE(FileExists(file("y.vr")));
    g_Records.clear();
    EXPECT_EQ(OpenDataFile(path), DataFileResult::Busy);
    EXPECT_EQ(RecoverFromBackup(), DataFileResult::Busy);
    EXPECT_TRUE(g_Records.empty());
}

TEST_F(DataFiles, SaveFailureKeepsTheOldFile) {
    FillWork();
    const std::string path = file("keep.vr");
    WriteFile(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    std::string error;
    EXPECT_EQ(SaveDataFile(path, &error), DataFileResult::NotOpened);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(SaveDataFile(file("no/such/folder.vr")), DataFileResult::NotOpened);
}

TEST_F(DataFiles, RecoveryReadsTheBackup) {
    EXPECT_EQ(RecoverFromBackup(), DataFileResult::NotOpened);
    EXPECT_EQ(DataFileMessage(DataFileResult::NotOpened, true), "未找到数据恢复必要的文件！");
    EXPECT_TRUE(log.empty());

    // Two recordings stopped and backed up, then one deleted and a new measurement begun.
    FillWork();
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    ASSERT_TRUE(g_Processor.SaveWorkBackup());
    const auto backup = ReadFile(file("tmp-bk.vr"));
    g_Records.erase(g_Records.begin());
    g_Records.clear();
    g_Processor.m_SolutionNumber = 1;
    ASSERT_TRUE(g_Processor.SaveWorkFile());

    ASSERT_EQ(RecoverFromBackup(), DataFileResult::Ok);
    EXPECT_EQ(g_Records.size(), 3u);
    EXPECT_EQ(g_Processor.m_SolutionNumber, 12);
    EXPECT_EQ(log, "pane(0)view(0)series");
    // The backup stays as it was, and tmp.vr is not written by the recovery.
    EXPECT_EQ(ReadFile(file("tmp-bk.vr")), backup);
    EXPECT_NE(ReadFile(file("tmp.vr")), backup);
}

// Bytes after the last record (one more, a file padded to a 128-byte block as some transfer
// tools do, or a lowered record count), in a data file or in the backup: the records read are
// opened, the bytes after them are counted, not read, and the file stays as it is.
TEST_F(DataFiles, BytesAfterTheLastRecordAreLeftUnreadAndTheRecordsOpen) {
    FillWork();
    const std::string path = file("three.vr");
    ASSERT_EQ(SaveDataFile(path), DataFileResult::Ok);
    const auto good = ReadFile(path);
    const auto three = Snapshot();
    g_Records.resize(1);
    ASSERT_EQ(SaveDataFile(file("one.vr")), DataFileResult::Ok);
    const auto one = ReadFile(file("one.vr"));
    // The count is the first byte where the two files differ.
    size_t at = 0;
    while (at < one.size() && one[at] == good[at]) ++at;
    ASSERT_EQ(good[at], 3);
    auto lowered = good;
    lowered[at] = 1;
    auto longer = good;
    longer.push_back(0x5A);
    auto padded = good;
    padded.resize((good.size() / 128 + 1) * 128, 0);
    ASSERT_GT(padded.size(), good.size());

    struct Case {
        const char* what;
        const std::vector<uint8_t>& bytes;
        size_t records;
        uint64_t unread;
    };
    const Case cases[] = {
        {"one byte more", longer, 3, 1},
        {"padded to a 128-byte block", padded, 3, padded.size() - good.size()},
        {"a lowered count", lowered, 1, good.size() - one.size()},
    };
    for (const Case& c : cases) {
        for (bool backup : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (backup ? ", backup" : ", data file"));
            ResetWorkState();
            SetUp();
            log.clear();
            g_Records.push_back(MakeRecord(2));
            g_Processor.m_State = 3;
            const std::string p = backup ? BackupFilePath() : file("more.vr");
            WriteFile(p, c.bytes);
            std::string detail;
            uint64_t unread = 0;
            EXPECT_EQ(backup ? RecoverFromBackup(&detail, &unread) : OpenDataFile(p, &detail, &unread),
                      DataFileResult::Ok);
            EXPECT_EQ(unread, c.unread);
            ASSERT_EQ(g_Records.size(), c.records);
            if (c.records == 3) {
                EXPECT_EQ(Snapshot(), three);
            }
            EXPECT_EQ(log, "pane(3)view(0)series");  // the load refresh
            EXPECT_EQ(g_Processor.m_State, 0);
            EXPECT_EQ(ReadFile(p), c.bytes);  // left as it is on disk
            EXPECT_EQ(UnreadBytesMessage(p, c.records, c.unread),
                      "已读取文件\n" + p + "\n中的 " + std::to_string(c.records) + " 条记录；最后一条记录之后的 " +
                          std::to_string(c.unread) + " 字节未读取，文件未作改动。");
        }
    }
    // The file as written leaves nothing unread.
    uint64_t unread = 7;
    EXPECT_EQ(OpenDataFile(path, nullptr, &unread), DataFileResult::Ok);
    EXPECT_EQ(unread, 0u);
    EXPECT_EQ(g_Records.size(), 3u);
}

// A file that is there but cannot be read: said with the reason, the work stays, nothing waits.
TEST_F(DataFiles, AFileThatCannotBeReadIsSaidAndChangesNothing) {
    FillWork();
    const std::string locked = file("locked.vr"), fifo = file("fifo.vr"), folder = file("folder.vr");
    ASSERT_EQ(SaveDataFile(locked), DataFileResult::Ok);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    OwnUser::Give(dir.path);
    OwnUser::Give(locked);
    OwnUser::Give(fifo);  // so that the guard may open it too
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    ASSERT_EQ(chmod(locked.c_str(), 0200), 0);
    g_Records.resize(1);
    const auto before = Snapshot();
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{locked, "没有读取权限"}, Case{fifo, "是管道（FIFO），不是普通文件"},
                          Case{folder, "是文件夹，不是文件"}}) {
        SCOPED_TRACE(c.path);
        FifoGuard guard(fifo);
        std::string detail;
        EXPECT_EQ(OpenDataFile(c.path, &detail), DataFileResult::Unreadable);
        EXPECT_FALSE(guard.Released()) << "open() waited";
        EXPECT_EQ(detail, c.reason);
        EXPECT_EQ(LoadFailureMessage(DataFileResult::Unreadable, c.path, detail),
                  "无法读取文件\n" + c.path + "\n（" + c.reason + "）！\n当前数据未作改动。");
        EXPECT_EQ(Snapshot(), before);
        EXPECT_TRUE(log.empty()) << log;
    }
    // The backup likewise; only a missing one is "not found".
    ASSERT_EQ(rename(locked.c_str(), BackupFilePath().c_str()), 0);
    std::string detail;
    EXPECT_EQ(RecoverFromBackup(&detail), DataFileResult::Unreadable);
    EXPECT_EQ(detail, "没有读取权限");
    EXPECT_EQ(Snapshot(), before);
}
