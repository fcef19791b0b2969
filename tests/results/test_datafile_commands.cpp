// The data-file commands: saving, opening and recovering the whole work through the
// confirmation box and the file dialogs, and the notice about damaged state files.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <functional>
#include <memory>

#include "modal_driver.h"
#include "tests/support/own_user.h"
#include "results_fixture.h"
#include "results/datafile_commands.h"
#include "results/ui/datafile_ui.h"
#include "shell/document.h"
#include "shell/print_view.h"
#include "shell/mainframe.h"

namespace {

// The fixture replaces both file dialogs with queues of scripted paths and counts every dialog
// opened in dialogs.
class DataFileCommands : public ResultsFixture {
protected:
    void SetUp() override
    {
        ResultsFixture::SetUp();
        g_DataFilePaths.askSavePath = [this](std::string& path) { return Next(savePaths, path); };
        g_DataFilePaths.askOpenPath = [this](std::string& path) { return Next(openPaths, path); };
    }
    void TearDown() override
    {
        // Resetting g_DataFilePaths drops the lambdas that capture this fixture before the fixture
        // is destroyed.
        g_DataFilePaths = DataFilePaths();
        ResultsFixture::TearDown();
    }

    // The next scripted answer of a file dialog: "" cancels it.
    bool Next(std::deque<std::string>& paths, std::string& path)
    {
        // The counter rises even when no answer is scripted, so tests can tell whether a command
        // opened a dialog at all.
        ++dialogs;
        if (paths.empty()) return false;
        path = paths.front();
        paths.pop_front();
        return !path.empty();
    }

    // Three records of two elements, with series values and evaluated windows.
    void FillWork()
    {
        CCurveProcessor& p = g_Processor;
        p.m_Element[0] = ElementSlot{1, "镉", 0};
        p.m_Element[1] = ElementSlot{1, "铅", 1};
        // The second element is made current, so a load must restore m_nElementRadio 1 and not
        // leave it at 0.
        p.m_Current = p.m_Element[1];
        p.m_Series[0][0] = 0.5;
        p.m_Series[1][3] = 7.25;
        p.m_SeriesUnit[0] = "mg/L";
        p.m_SolutionNumber = 9;
        p.m_AutoNumber = 1;
        p.m_Window[0] = MeasureWindow{120, 80, 1, 0};
        p.m_Window[1] = MeasureWindow{260, 70, 1, 0};
        Add(0, 0, "20260101000001", 1, 0.5);
        // Add returns the new record, so this record alone gets an evaluated window that a save
        // and open must carry through.
        Add(1, 0, "20260101000002", 2, 7.25).m_Window.evaluated = 1;
        Add(0, 1, "20260101000003", 3);
        // The pane is loaded from the processor and initialised before its lists are filled from
        // the records.
        g_ResultForm.LoadFromProcessor();
        g_ResultForm.InitialUpdate();
        g_ResultForm.RefillResultLists();
    }

    // Everything a load may change, for comparison.
    struct Snapshot {
        std::string bytes;  // the work as a data file writes it
        std::vector<std::string> ids;
        std::vector<std::vector<ListRow>> lists;
        int state = 0;
        const CRecord* current = nullptr;
        // The defaulted comparison covers every field, including the current-record pointer. A
        // load that kept a stale record therefore shows as a difference.
        bool operator==(const Snapshot&) const = default;
        // Short, for failure messages.
        friend std::ostream& operator<<(std::ostream& os, const Snapshot& s)
        {
            os << s.bytes.size() << " bytes, state " << s.state << ", records";
            for (const auto& id : s.ids) os << ' ' << id;
            return os;
        }
    };
    // The work is serialised through SaveDataFile into a scratch file, which is removed at once so
    // that the directory listings in other tests do not see it.
    Snapshot Take()
    {
        Snapshot s;
        const std::string path = dir + "/snapshot.vr";
        EXPECT_EQ(SaveDataFile(path), DataFileResult::Ok);
        s.bytes = ReadBytes(path);
        std::filesystem::remove(path);
        s.ids = Ids();
        for (int l = 0; l < kResultListCount; ++l) s.lists.push_back(g_ResultForm.List(l).rows);
        s.state = g_Processor.m_State;
        s.current = g_CurrentRecord;
        return s;
    }

    // The work changed in every part a load replaces, with a stored record displayed.
    void ChangeWork()
    {
        // Every part a load replaces is changed here: the records, the first element's name, a
        // series value, state 3 and a displayed record. Equality after an open therefore proves
        // the open replaced them.
        g_Records.clear();
        Add(1, 1, "20261231235959", 4);
        g_Processor.m_Element[0].name = "锌";
        g_Processor.m_Series[0][0] = 9.0;
        g_Processor.m_State = 3;
        g_CurrentRecord = g_Records[0].get();
        g_Frame.m_nDisplayedIndex = 0;
        g_ResultForm.RefillResultLists();
    }

    std::deque<std::string> savePaths, openPaths;
    int dialogs = 0;
};

TEST_F(DataFileCommands, SaveThenOpenRestoresTheWorkByteForByte)
{
    FillWork();
    // The snapshot is taken before saving, so that the byte comparison below shows the command
    // writes exactly what SaveDataFile writes.
    const Snapshot saved = Take();

    // A name typed without extension is written as ".vr".
    savePaths = {dir + "/数据结果"};
    OnSaveData();
    const std::string file = dir + "/数据结果.vr";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(dir + "/数据结果"));
    EXPECT_TRUE(ReadBytes(file) == saved.bytes);
    EXPECT_TRUE(prompts.confirmations.empty());  // saving asks nothing and says nothing
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Take(), saved);                    // and leaves the work as it was

    ChangeWork();
    int seriesRefreshes = 0;
    g_DataFileHooks.refreshSeriesDialog = [&] { ++seriesRefreshes; };
    openPaths = {file};
    // Opening asks kOpenDataConfirm first and only then opens the file dialog.
    OnOpenData();
    EXPECT_EQ(prompts.confirmations, (std::vector<std::string>{kOpenDataConfirm}));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{});
    const Snapshot opened = Take();
    EXPECT_TRUE(opened.bytes == saved.bytes);
    EXPECT_EQ(opened.ids, saved.ids);
    EXPECT_EQ(opened.lists, saved.lists);
    // A successful open resets the state to 0 and displays no stored record. ChangeWork had set
    // state 3 and displayed index 0.
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_CurrentRecord, nullptr);
    EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
    EXPECT_EQ(g_Records[1]->m_Window.evaluated, 1);
    EXPECT_EQ(g_Processor.m_Window[0].evaluated, 1);
    EXPECT_EQ(g_ResultForm.m_nElementRadio, 1);  // the pane shows the loaded current element
    EXPECT_EQ(g_ResultForm.m_nNumber, 9);
    EXPECT_EQ(seriesRefreshes, 1);
    EXPECT_TRUE(ReadBytes(file) == saved.bytes);  // opening leaves the file alone
    // One dialog for the save and one for the open.
    EXPECT_EQ(dialogs, 2);
}

TEST_F(DataFileCommands, DefaultExtensionOnlyWhenTheNameHasNone)
{
    // ".vr" is added only when the last path component has no extension. The dot in "/d.x" does
    // not count. "a." becomes "a.vr", not "a..vr". A name starting with a dot, like ".hidden",
    // counts as having none.
    const std::pair<std::string, std::string> cases[] = {
        {"/d/结果", "/d/结果.vr"},     {"/d/结果.vr", "/d/结果.vr"}, {"/d/a.dat", "/d/a.dat"},
        {"/d.x/a", "/d.x/a.vr"},       {"/d/a.", "/d/a.vr"},         {"a", "a.vr"},
        {"/d/.hidden", "/d/.hidden.vr"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(WithDefaultExtension(in), out) << in;

    // Opening a name typed without extension finds its data file.
    FillWork();
    const Snapshot saved = Take();
    ASSERT_EQ(SaveDataFile(dir + "/a.vr"), DataFileResult::Ok);
    ChangeWork();
    // The open dialog returns "a" with no extension, so the command must look for "a.vr".
    openPaths = {dir + "/a"};
    OnOpenData();
    EXPECT_EQ(Take().ids, saved.ids);
}

TEST_F(DataFileCommands, ADamagedOrMissingFileChangesNothing)
{
    FillWork();
    ASSERT_EQ(SaveDataFile(dir + "/good.vr"), DataFileResult::Ok);
    const std::string good = ReadBytes(dir + "/good.vr");
    // The file must be well over 60 bytes so that the 60-byte cut below ends inside it.
    ASSERT_GT(good.size(), 200u);
    ChangeWork();
    const Snapshot before = Take();
    // The damaged message is only compared as the start of the box, followed by the path.
    const std::string damagedText = DataFileMessage(DataFileResult::ReadError);
    ASSERT_FALSE(damagedText.empty());

    struct Case {
        const char* what;
        std::string bytes;
        bool reported;
    };
    std::string otherClass = good;
    // "CRecord" has seven letters, so tag + 6 is its final 'd'. Replacing it with 'X' leaves the
    // file the same length but naming another class.
    const size_t tag = otherClass.find("CRecord");
    ASSERT_NE(tag, std::string::npos);
    otherClass[tag + 6] = 'X';
    // Damage after whole records: ADamagedFileOpensTheRecordsReadWholeAndNothingElse.
    const Case cases[] = {
        {"cut after the header", good.substr(0, 60), true},
        {"empty", "", true},
        {"another class in the record list", otherClass, true},
        {"text", "这不是数据文件", true},
        {"missing", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/bad.vr";
        // The file is removed before each case, so the "missing" case really has none. Only the
        // other cases write their bytes.
        std::filesystem::remove(path);
        if (c.reported) {
            std::ofstream(path, std::ios::binary) << c.bytes;
        }
        prompts.messages.clear();
        prompts.confirmations.clear();
        openPaths = {path};
        OnOpenData();
        // The confirmation comes before the file is read, so it is asked even for a missing file.
        EXPECT_EQ(prompts.confirmations.size(), 1u);
        // Said as damaged, with the file and what was read before the damage.
        ASSERT_EQ(prompts.messages.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // An rfind from position 0 that returns 0 is a prefix test. The message must begin
            // with the damaged text, the path and the opening bracket of the detail.
            EXPECT_EQ(prompts.messages[0].rfind(damagedText + "\n" + path + "\n（", 0), 0u) << prompts.messages[0];
        }
        EXPECT_EQ(Take(), before);
        // The displayed index 0 left by ChangeWork shows that nothing from the damaged file
        // replaced the work.
        EXPECT_EQ(g_Frame.m_nDisplayedIndex, 0);
    }
}

// "打开数据" or "数据安全恢复" of a file damaged after whole records: those records and the
// settings before them become the work, the lists show them and the box says how many were
// read. A file damaged before its first whole record changes nothing. Either way the file
// stays as it was (same bytes, same file, same time) and nothing is written beside it.
TEST_F(DataFileCommands, ADamagedFileOpensTheRecordsReadWholeAndNothingElse)
{
    FillWork();
    // The helper saves the current records to a scratch file and returns the bytes. It does not
    // leave the file behind.
    auto saved = [&] {
        const std::string path = dir + "/saved.vr";
        EXPECT_EQ(SaveDataFile(path), DataFileResult::Ok);
        const std::string bytes = ReadBytes(path);
        std::filesystem::remove(path);
        return bytes;
    };
    // A fourth record is added so that four can be cut inside record 4 and still hold three whole
    // records.
    Add(1, 1, "20260101000004", 4);
    const std::string four = saved();
    // The files of the first n records: where each record ends, and the work each opens to.
    std::vector<std::string> firstN{""};
    // Index 0 holds empty entries so that firstN[n] and openedN[n] both refer to n records.
    std::vector<Snapshot> openedN{Snapshot{}};
    for (size_t n = 1; n <= 3; ++n) {
        // The records are moved out, the first n are put back for the save, and all are restored
        // in their order. This keeps one set of record objects for every prefix file.
        std::vector<std::unique_ptr<CRecord>> all = std::move(g_Records);
        g_Records.clear();
        for (size_t i = 0; i < n; ++i) g_Records.push_back(std::move(all[i]));
        firstN.push_back(saved());
        for (size_t i = 0; i < n; ++i) all[i] = std::move(g_Records[i]);
        g_Records = std::move(all);
    }
    // Opening each clean prefix file gives the work a damaged file with n whole records must open
    // to.
    for (size_t n = 1; n <= 3; ++n) {
        std::ofstream(dir + "/first.vr", std::ios::binary) << firstN[n];
        ChangeWork();
        openPaths = {dir + "/first.vr"};
        OnOpenData();
        ASSERT_TRUE(prompts.messages.empty()) << prompts.messages[0];
        openedN.push_back(Take());
        ASSERT_EQ(openedN[n].ids.size(), n);
        std::filesystem::remove(dir + "/first.vr");
    }
    const std::string& three = firstN[3];
    size_t countAt = 0;  // the record count: the first byte where one record and three differ
    while (firstN[1][countAt] == three[countAt]) ++countAt;
    // The count takes two bytes, with 3 followed by 0, and the records start right after them at
    // countAt + 2.
    ASSERT_EQ(three[countAt], 3);
    ASSERT_EQ(three[countAt + 1], 0);
    // Four records: the same header and first three, with the count 4.
    ASSERT_EQ(four.substr(0, countAt), three.substr(0, countAt));
    ASSERT_EQ(four[countAt], 4);
    // Apart from the count, four begins with exactly the bytes of three, so cuts beyond
    // three.size() fall inside record 4.
    ASSERT_TRUE(four.substr(countAt + 2, three.size() - countAt - 2) == three.substr(countAt + 2));
    // The helper swaps the two count bytes for the given ones. The six-byte case therefore
    // lengthens the file by four bytes at that point.
    auto counted = [&](const std::string& bytes, const std::string& count) {
        return bytes.substr(0, countAt) + count + bytes.substr(countAt + 2);
    };
    std::string otherClass = four;
    ASSERT_EQ(otherClass.substr(three.size(), 2), std::string("\x01\x80", 2));  // record 4's class tag
    // Only the first byte of record 4's class tag is changed. The first three records stay whole.
    otherClass[three.size()] = 0x07;

    struct Case {
        const char* what;
        std::string bytes;
        size_t records;      // read whole; 0: refused
        const char* detail;  // why it was refused
    };
    const Case cases[] = {
        {"a count of 5 with three records", counted(three, std::string("\x05\x00", 2)), 3, ""},
        {"a count far beyond the bytes", counted(three, std::string("\xFF\xFF\xFF\xFF\xFF\x7F", 6)), 3, ""},
        {"garbage after record 3", counted(three, std::string("\x05\x00", 2)) + "这不是一条记录" +
                                       std::string(300, '\x5A'), 3, ""},
        {"cut inside record 4", four.substr(0, three.size() + (four.size() - three.size()) / 2), 3, ""},
        {"another class before record 4", otherClass, 3, ""},
        {"cut inside record 3", three.substr(0, three.size() - 40), 2, ""},
        {"cut inside the header", three.substr(0, 40), 0, "记录之前的设置部分已损坏"},
        {"cut inside the series block", three.substr(0, countAt - 10), 0, "记录之前的设置部分已损坏"},
        {"cut inside record 1", three.substr(0, countAt + 2 + 30), 0, "读出 0 条完整记录后，下一条记录已损坏"},
        {"a count and no record", three.substr(0, countAt + 2), 0, "读出 0 条完整记录后，下一条记录已损坏"},
    };
    // The names are sorted because directory_iterator gives no order, and the lists are compared
    // before and after.
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const Case& c : cases) {
        // Each case runs once through "打开数据" with a chosen file and once through recovery, which
        // reads BackupFilePath() without a file dialog.
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (recovery ? ", recovery" : ", open"));
            const std::string path = recovery ? BackupFilePath() : dir + "/damaged.vr";
            std::ofstream(path, std::ios::binary) << c.bytes;
            // A time long past, so that any rewrite shows.
            const timespec past[2] = {{978307200, 0}, {978307200, 123456789}};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
            struct stat was {};
            // The inode and modification time are recorded to show below that the command neither
            // rewrote nor replaced the file.
            ASSERT_EQ(::stat(path.c_str(), &was), 0);
            ChangeWork();
            const Snapshot before = Take();
            const std::vector<std::string> files = listing();
            prompts.messages.clear();
            prompts.informations.clear();
            openPaths = {path};
            if (recovery)
                OnRecoverData();
            else
                OnOpenData();
            // With whole records read, the box gives their count and the path. The work becomes
            // what the clean prefix of that many records opens to.
            if (c.records > 0) {
                EXPECT_EQ(prompts.messages, (std::vector<std::string>{"文件已损坏：读出 " + std::to_string(c.records) +
                                                                      " 条完整记录，其余部分未能读取。\n" + path +
                                                                      "\n文件未作改动。"}));
                // The settings and the records read whole, shown in the lists; no stored
                // record displayed.
                EXPECT_EQ(Take(), openedN[c.records]);
                EXPECT_EQ(g_Frame.m_nDisplayedIndex, -1);
            } else {
                EXPECT_EQ(prompts.messages, (std::vector<std::string>{"文件已损坏或格式不符，未能读取！\n当前数据未作改动。\n" +
                                                                      path + "\n（" + c.detail + "）"}));
                EXPECT_EQ(Take(), before);
                EXPECT_EQ(g_Frame.m_nDisplayedIndex, 0);
            }
            EXPECT_TRUE(prompts.informations.empty());
            EXPECT_TRUE(ReadBytes(path) == c.bytes);
            struct stat is {};
            ASSERT_EQ(::stat(path.c_str(), &is), 0);
            // The same inode and the same seconds and nanoseconds of the past time show the file
            // was not replaced or touched.
            EXPECT_EQ(is.st_ino, was.st_ino);
            EXPECT_EQ(is.st_mtim.tv_sec, was.st_mtim.tv_sec);
            EXPECT_EQ(is.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
            EXPECT_EQ(listing(), files);  // no copy beside it, and tmp.vr waits for its next write
            EXPECT_FALSE(WorkFileExists());
            // Removing the file keeps the next case's listing the same as this one's.
            std::filesystem::remove(path);
        }
    }
}

TEST_F(DataFileCommands, CancelledQuestionOrDialogChangesNothing)
{
    FillWork();
    ASSERT_EQ(SaveDataFile(dir + "/good.vr"), DataFileResult::Ok);
    ChangeWork();
    const Snapshot before = Take();

    // Open: the question refused asks no file; the dialog cancelled reads none.
    prompts.answers = {false};
    openPaths = {dir + "/good.vr"};
    OnOpenData();
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(Take(), before);
    // An empty scripted path cancels the dialog. The confirmation was still asked, which makes two
    // across both runs.
    openPaths = {""};
    OnOpenData();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(prompts.confirmations.size(), 2u);
    EXPECT_EQ(Take(), before);

    // Save cancelled: nothing written.
    savePaths = {""};
    // Saving asks no confirmation. Only the dialog counts, which makes the third.
    OnSaveData();
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(prompts.messages.empty());
    std::vector<std::string> files;
    // Only good.vr remains, because Take removes its scratch file.
    for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename());
    EXPECT_EQ(files, (std::vector<std::string>{"good.vr"}));
}

TEST_F(DataFileCommands, AFailedSaveIsShownWithItsReason)
{
    FillWork();
    const std::string locked = dir + "/locked.vr";
    std::ofstream(locked) << "old";
    // The file is made read-only so that the save fails with a permission reason while its old
    // bytes stay.
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // The earlier file is said unchanged; with none before, that nothing was written.
    struct Case {
        std::string path, reason, outcome;
    } cases[] = {{locked, "没有写入权限", "原文件未作改动。"},
                 {dir + "/gone/数据结果.vr", "文件夹不存在", "没有写入任何文件。"},
                 {dir + "/管道.vr", "是管道（FIFO），不是普通文件", "没有写入任何文件。"}};
    // A FIFO under a data-file name must be refused as not a regular file, and never opened for
    // writing.
    ASSERT_EQ(::mkfifo((dir + "/管道.vr").c_str(), 0644), 0);
    for (const Case& c : cases) {
        prompts.messages.clear();
        savePaths = {c.path};
        OnSaveData();
        ASSERT_EQ(prompts.messages.size(), 1u) << c.path;
        // The box lists, in order, the failure, what became of the file, the path and the reason
        // in brackets.
        EXPECT_EQ(prompts.messages[0], "数据保存失败！\n" + c.outcome + "\n" + c.path + "\n（" + c.reason + "）");
    }
    EXPECT_EQ(ReadBytes(locked), "old");
    EXPECT_FALSE(std::filesystem::exists(dir + "/gone"));
}

// Another user's link in a public sticky folder (as /tmp) naming the operator's results
// elsewhere: no writer of a file the operator names follows it. The save is said to have
// failed and why, and what the link names keeps its bytes, inode and time.
TEST_F(DataFileCommands, NoWriterFollowsAnotherUsersLinkInAStickyFolder)
{
    // lchown to another user's id needs privilege, so without root the test is skipped.
    if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
    FillWork();
    const std::string publicDir = dir + "/public", results = dir + "/results", mine = results + "/mine.vr";
    // 01777 makes the folder world-writable and sticky. chmod repeats it because mkdir's mode is
    // reduced by the umask.
    ASSERT_EQ(::mkdir(publicDir.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(publicDir.c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(results.c_str(), 0755), 0);
    std::ofstream(mine) << "mine";
    const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    // The target and its folder get a past time, so any write through the link would change their
    // times.
    for (const std::string& p : {mine, results}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), past, 0), 0);
    const std::string refused = "（是其他用户的链接，不予跟随）";
    const std::string saveFailed = "数据保存失败！\n原文件未作改动。\n";

    struct Writer {
        const char* what;
        std::string link;    // in the public folder
        std::string target;  // what it names
        std::function<void()> save;
        std::string said;
    };
    // ModalDriver answers the Qt dialogs that the document save opens: the file dialog picks the
    // name and the replace question is answered Yes.
    ModalDriver fileDialog, replace;
    const std::string data = publicDir + "/data.vr", doc = publicDir + "/doc.varo", out = publicDir + "/导出",
                      pdf = publicDir + "/curve.pdf";
    const Writer writers[] = {
        {"保存数据", data, mine, [&] {
             savePaths = {data};
             OnSaveData();
         },
         saveFailed + data + "\n" + refused},
        {"Ctrl+S, the name asked", doc, mine, [&] {
             fileDialog.WhenShown<QFileDialog>([&](QFileDialog& d) {
                 d.selectFile(QString::fromStdString(doc));
                 QMetaObject::invokeMethod(&d, "accept");
             });
             replace.WhenShown<QMessageBox>([](QMessageBox& b) { b.button(QMessageBox::Yes)->click(); });
             CVaroDoc document;
             EXPECT_FALSE(document.OnSaveDocument());
         },
         saveFailed + doc + "\n" + refused},
        {"the workbook export", out, results, [&] {
             // The export writes under g_AppDir, so that path points to the public folder for this
             // writer and back to dir afterwards.
             g_AppDir = publicDir;
             CDelimitedText text;
             text.SetText("a 1 (μA) 2 (mg/L) b 1 (μA) 2 (mg/L) 0(mV)\n");
             int rows = 0, cols = 0;
             // The first Split, with no target, only counts rows and columns. The second fills the
             // cells that AllocCells made.
             ASSERT_TRUE(text.Split(rows, cols, nullptr));
             CExcelExport x;
             x.SetTemplate(publicDir + "/比较法默认.xlt");
             x.AllocCells(rows, cols);
             text.Split(rows, cols, x.Cells());
             ReportExport(x.ExportTableToExcel());
             g_AppDir = dir;
         },
         std::string(kExcelMissingText) + "\n无法写入文件夹 " + out + refused},
        {"printing to a file", pdf, mine, [&] {
             QPrinter printer(QPrinter::HighResolution);
             printer.setOutputFormat(QPrinter::PdfFormat);
             printer.setOutputFileName(QString::fromStdString(pdf));
             QImage page(40, 30, QImage::Format_RGB32);
             page.fill(Qt::white);
             // PrintImage returns false when the PDF cannot be written through the link.
             EXPECT_FALSE(PrintImage(page, printer));
         },
         saveFailed + pdf + "\n" + refused},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        prompts.messages.clear();
        ASSERT_EQ(::symlink(w.target.c_str(), w.link.c_str()), 0);
        // The link is owned by the next user id after the test's own user, which makes it another
        // user's link in the sticky folder.
        ASSERT_EQ(::lchown(w.link.c_str(), OwnUser::uid() + 1, OwnUser::uid() + 1), 0);
        struct stat before {}, after {};
        // stat follows the link, so these are the target's inode and times.
        ASSERT_EQ(::stat(w.target.c_str(), &before), 0);
        w.save();
        EXPECT_EQ(prompts.messages, std::vector<std::string>{w.said});
        ASSERT_EQ(::stat(w.target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(ReadBytes(mine), "mine");
        // The link itself stays, and nothing new appears in the results folder, which rules out a
        // write beside the target.
        EXPECT_TRUE(std::filesystem::is_symlink(w.link));
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(results)) left.push_back(e.path().filename());
        EXPECT_EQ(left, std::vector<std::string>{"mine.vr"});
    }
}

TEST_F(DataFileCommands, RecoveryAsksTwiceThenTakesTheBackup)
{
    FillWork();
    // The backup is written from the filled work. A successful recovery must give back exactly
    // this work.
    ASSERT_EQ(SaveDataFile(BackupFilePath()), DataFileResult::Ok);
    const std::string backup = ReadBytes(BackupFilePath());
    const Snapshot atStop = Take();
    ChangeWork();
    const Snapshot changed = Take();

    // Either question refused: nothing changes.
    for (std::deque<bool> answers : {std::deque<bool>{false}, std::deque<bool>{true, false}}) {
        prompts.confirmations.clear();
        prompts.answers = answers;
        OnRecoverData();
        EXPECT_EQ(prompts.confirmations.size(), answers.size());
        EXPECT_EQ(Take(), changed);
    }

    prompts.confirmations.clear();
    // With no answers scripted, both questions are accepted here.
    OnRecoverData();
    EXPECT_EQ(prompts.confirmations, (std::vector<std::string>{kRecoverConfirm1, kRecoverConfirm2}));
    EXPECT_TRUE(prompts.messages.empty());
    const Snapshot recovered = Take();
    EXPECT_TRUE(recovered.bytes == atStop.bytes);
    EXPECT_EQ(recovered.lists, atStop.lists);
    EXPECT_EQ(g_Processor.m_State, 0);
    EXPECT_EQ(g_CurrentRecord, nullptr);
    // The backup is only read, so its bytes stay, and no work file is written by the recovery
    // itself.
    EXPECT_TRUE(ReadBytes(BackupFilePath()) == backup);  // the backup stays as it was
    EXPECT_FALSE(WorkFileExists());                  // tmp.vr waits for its next write
    EXPECT_EQ(dialogs, 0);
}

TEST_F(DataFileCommands, RecoveryWithoutBackupAsksTwiceThenSaysSo)
{
    FillWork();
    ChangeWork();
    const Snapshot before = Take();
    OnRecoverData();
    EXPECT_EQ(prompts.confirmations,
              (std::vector<std::string>{kRecoverConfirm1, kRecoverConfirm2, "未找到数据恢复必要的文件！"}));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(Take(), before);

    // A damaged backup is reported as damaged and changes nothing either.
    std::ofstream(BackupFilePath(), std::ios::binary) << "xx";
    prompts.confirmations.clear();
    OnRecoverData();
    EXPECT_EQ(prompts.confirmations.size(), 2u);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{LoadFailureMessage(
                                    DataFileResult::ReadError, BackupFilePath(), "记录之前的设置部分已损坏", true)}));
    EXPECT_EQ(Take(), before);
}

// Opening or recovering a file that cannot be read: said with the path and the reason before
// anything replaces the work, and the work stays.
TEST_F(DataFileCommands, UnreadableFilesAreSaidAndTheWorkStays)
{
    FillWork();
    const std::string good = dir + "/good.vr", locked = dir + "/locked.vr", fifo = dir + "/fifo.vr";
    ASSERT_EQ(SaveDataFile(good), DataFileResult::Ok);
    ASSERT_EQ(SaveDataFile(locked), DataFileResult::Ok);
    ASSERT_EQ(SaveDataFile(BackupFilePath()), DataFileResult::Ok);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ChangeWork();
    const Snapshot before = Take();

    // The folder and files are given to the separate user whose id the test then takes, so the
    // chmod 0200 below makes them write-only to that user.
    OwnUser::Give(dir);
    OwnUser::Give(locked);
    OwnUser::Give(BackupFilePath());
    OwnUser::Give(fifo);  // so that the guard may open it too
    OwnUser user;
    // Without a user id of its own the test is skipped, because permissions would not deny
    // reading.
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    ASSERT_EQ(::chmod(locked.c_str(), 0200), 0);
    ASSERT_EQ(::chmod(BackupFilePath().c_str(), 0200), 0);
    struct Case {
        std::string path;
        std::string shown;  // how the box begins
    };
    const Case cases[] = {
        {locked, "无法读取文件\n" + locked + "\n（没有读取权限）！\n当前数据未作改动。"},
        {fifo, "无法读取文件\n" + fifo + "\n（是管道（FIFO），不是普通文件）！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        prompts.messages.clear();
        openPaths = {c.path};
        // The guard watches the FIFO while the command runs. Released() being false shows the
        // command refused it without blocking in open().
        FifoGuard guard(fifo);
        OnOpenData();
        EXPECT_FALSE(guard.Released()) << "the command waited in open()";
        ASSERT_EQ(prompts.messages.size(), 1u);
        // Only the start of the box is fixed. The FIFO case checks the path and reason without the
        // trailing line.
        EXPECT_EQ(prompts.messages[0].rfind(c.shown, 0), 0u) << prompts.messages[0];
        EXPECT_EQ(Take(), before);
    }
    prompts.messages.clear();
    prompts.confirmations.clear();
    // Recovery reads the write-only backup, so after both questions it reports the permission
    // reason and keeps the work.
    OnRecoverData();
    EXPECT_EQ(prompts.confirmations.size(), 2u);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{"无法读取文件\n" + BackupFilePath() +
                                                          "\n（没有读取权限）！\n当前数据未作改动。"}));
    EXPECT_EQ(Take(), before);
}

// A sound file with bytes after its last record (one more, or padded to a 128-byte block):
// "打开数据" and "数据安全恢复" take its records, then say how many bytes after them were not
// read; the file stays as it is.
TEST_F(DataFileCommands, BytesAfterTheLastRecordAreSaidOnceItsRecordsAreOpen)
{
    FillWork();
    const std::string good = dir + "/good.vr";
    ASSERT_EQ(SaveDataFile(good), DataFileResult::Ok);
    const std::string bytes = ReadBytes(good);
    // This is the reference work: what a clean copy of the same file opens to.
    const Snapshot opened = [&] {
        ChangeWork();
        openPaths = {good};
        OnOpenData();
        return Take();
    }();
    ASSERT_EQ(opened.ids.size(), 3u);
    std::string padded = bytes;
    // The size is rounded up to the next multiple of 128 with NUL bytes. For example, 300 bytes
    // become 384 and 84 are added. A size of exactly 256 would also become 384.
    padded.resize((bytes.size() / 128 + 1) * 128, '\0');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {{"one byte more", bytes + "Z"}, {"padded to a 128-byte block", padded}};
    for (const Case& c : cases) {
        for (bool recovery : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (recovery ? ", recovery" : ", open"));
            const std::string path = recovery ? BackupFilePath() : dir + "/more.vr";
            std::ofstream(path, std::ios::binary) << c.bytes;
            ChangeWork();
            prompts.messages.clear();
            prompts.informations.clear();
            openPaths = {path};
            if (recovery)
                OnRecoverData();
            else
                OnOpenData();
            // Extra bytes are not damage, so no error box appears. One information box gives the
            // path and the count of bytes left unread.
            EXPECT_TRUE(prompts.messages.empty()) << prompts.messages[0];
            EXPECT_EQ(Take(), opened);
            ASSERT_EQ(prompts.informations.size(), 1u);
            const std::string& said = prompts.informations[0];
            EXPECT_NE(said.find(path), std::string::npos) << said;
            // The number is the extra length: 1 for the "Z" case and the padding length for the
            // block case.
            EXPECT_NE(said.find(" " + std::to_string(c.bytes.size() - bytes.size()) + " 字节未读取"), std::string::npos)
                << said;
            EXPECT_EQ(ReadBytes(path), c.bytes);
        }
    }
}

TEST_F(DataFileCommands, NothingWhileAnAcquisitionRuns)
{
    FillWork();
    ASSERT_EQ(SaveDataFile(BackupFilePath()), DataFileResult::Ok);
    ASSERT_EQ(SaveDataFile(dir + "/good.vr"), DataFileResult::Ok);
    ChangeWork();
    const Snapshot before = Take();
    // With m_Idle at 0, none of the three commands opens a dialog, asks a question or writes a
    // file.
    g_Processor.m_Idle = 0;
    savePaths = {dir + "/new.vr"};
    openPaths = {dir + "/good.vr"};
    for (auto* command : {&OnSaveData, &OnOpenData, &OnRecoverData}) command();
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(prompts.confirmations.empty());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/new.vr"));
    // Idle is set back before Take, which saves through SaveDataFile.
    g_Processor.m_Idle = 1;
    EXPECT_EQ(Take(), before);
}

// The frame with the results installed, its commands and its first show.
class DataFileFrame : public DataFileCommands {
protected:
    void SetUp() override
    {
        DataFileCommands::SetUp();
        // g_Port is set to 0, and InstallResults wires the results into the shell hooks before the
        // frame is made.
        g_Port = 0;
        InstallResults();
        // The scripted dialogs stay in place of the Qt ones.
        g_DataFilePaths.askSavePath = [this](std::string& path) { return Next(savePaths, path); };
        g_DataFilePaths.askOpenPath = [this](std::string& path) { return Next(openPaths, path); };
        // A plain widget stands in for the control pane, so that the frame can be built without
        // it.
        g_ShellHooks.makeControlPane = [](QWidget* parent) { return new QWidget(parent); };
    }
    void TearDown() override
    {
        // The frame is destroyed before the base TearDown resets the globals it was wired to.
        frame.reset();
        DataFileCommands::TearDown();
    }
    void MakeFrame()
    {
        // The client is created first, then each frameCreated hook wires the frame, and only then
        // are the panes initially updated.
        frame = std::make_unique<CMainFrame>();
        ASSERT_TRUE(frame->OnCreateClient());
        for (auto& wire : g_ShellHooks.frameCreated) wire(*frame);
        frame->InitialUpdatePanes();
    }
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(DataFileFrame, CommandsFollowTheSharedRuleAndRunThroughTheFrame)
{
    MakeFrame();
    const int ids[] = {kCmdSaveData, kCmdOpenData, kCmdRecoverData};
    for (int state : {0, 1, 2, 3}) {
        g_Processor.m_State = state;
        frame->UpdateCommands();
        for (int id : ids) {
            ASSERT_NE(frame->Command(id), nullptr) << id;
            // All three commands share one rule: they are enabled only in states 0 and 3.
            EXPECT_EQ(frame->Command(id)->isEnabled(), state == 0 || state == 3) << id << " " << state;
        }
    }
    g_Processor.m_State = 0;
    frame->UpdateCommands();
    FillWork();
    // The name has no extension, so the save through the frame writes frame.vr.
    savePaths = {dir + "/frame"};
    frame->Command(kCmdSaveData)->trigger();
    EXPECT_TRUE(std::filesystem::exists(dir + "/frame.vr"));
    ChangeWork();
    g_Processor.m_State = 0;
    openPaths = {dir + "/frame.vr"};
    frame->Command(kCmdOpenData)->trigger();
    EXPECT_EQ(Ids().size(), 3u);
    frame->Command(kCmdRecoverData)->trigger();
    // No backup was written in this test, so recovery ends with the not-found notice.
    EXPECT_EQ(prompts.confirmations.back(), "未找到数据恢复必要的文件！");
}

TEST_F(DataFileFrame, DamagedStateFilesAreNoticedOnceTheWindowIsUp)
{
    {
        std::ofstream(WorkFile(), std::ios::binary) << "not a work file at all";
    }
    // Loading the damaged tmp.vr queues the notice, which must not appear before the frame shows.
    g_Processor.LoadWorkFile();
    const std::string notice = DamagedStateFilesNotice();
    ASSERT_FALSE(notice.empty());
    MakeFrame();
    // The timers are advanced so that any pending notice would fire. No window is shown yet, so
    // none appears.
    timers.Advance(1000);
    EXPECT_TRUE(prompts.messages.empty());  // not before the window shows

    // While a modal dialog is up (the warm-up at start-up) the notice waits for it.
    QDialog modal;
    modal.setModal(true);
    frame->show();
    modal.show();
    timers.Advance(1000);
    EXPECT_TRUE(prompts.messages.empty());
    modal.hide();
    timers.Advance(1000);
    EXPECT_EQ(prompts.messages, (std::vector<std::string>{notice}));
    // Once shown, the notice text is emptied, and the damaged file is kept beside the work file
    // with ".damaged" added.
    EXPECT_EQ(DamagedStateFilesNotice(), "");
    EXPECT_TRUE(std::filesystem::exists(WorkFile() + ".damaged"));

    // Once only.
    file_status::NoteDamaged("tmp.vr", WorkFile(), "again");
    frame->hide();
    frame->show();
    timers.Advance(1000);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(DataFileFrame, NoNoticeWhenEveryStateFileReadWhole)
{
    MakeFrame();
    frame->show();
    timers.Advance(1000);
    EXPECT_TRUE(prompts.messages.empty());
}

// The Qt dialogs behind the seam.
TEST(DataFileDialogs, FiltersExtensionInitialNameAndOverwriteQuestion)
{
    // Both the save dialog and the open dialog are built the same way, apart from accept mode and
    // file mode.
    for (bool save : {true, false}) {
        auto d = MakeDataFileDialog(save, nullptr);
        EXPECT_EQ(d->nameFilters(), (QStringList{"Varo Files(*.vr)", "All Files(*)"}));
        // What each entry lets through, read from its patterns as the dialog reads them.
        struct Shown {
            const char* file;
            bool varo, all;
        } files[] = {{"结果.vr", true, true}, {"结果", false, true}, {"tmp-bk.vr", true, true},
                     {"notes.txt", false, true}, {".hidden", false, true}};
        for (const Shown& f : files) {
            for (int entry = 0; entry < 2; ++entry) {
                // The patterns are taken from between the last pair of brackets and split on
                // spaces. "*.vr" lets "结果" through on neither count, while "*" matches every name,
                // ".hidden" included.
                const QString filter = d->nameFilters().at(entry);
                const qsizetype open = filter.lastIndexOf('('), close = filter.lastIndexOf(')');
                ASSERT_TRUE(open >= 0 && close > open) << filter.toStdString();
                const QStringList patterns = filter.mid(open + 1, close - open - 1).split(' ');
                EXPECT_EQ(QDir::match(patterns, QString::fromUtf8(f.file)), entry ? f.all : f.varo)
                    << f.file << " " << filter.toStdString();
            }
        }
        EXPECT_EQ(d->selectedNameFilter(), "Varo Files(*.vr)");
        EXPECT_EQ(d->defaultSuffix(), "vr");
        EXPECT_EQ(d->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        EXPECT_EQ(d->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        // The dialog itself confirms overwriting. The question test below relies on this.
        EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
    }

    char tmpl[] = "/tmp/varo-dialog-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    ModalDriver driver, question;
    QString initialName;
    auto typeName = [&](QFileDialog& d) {
        // The file-name edit's text is read before the name is changed, which captures the name
        // the dialog proposes.
        if (auto* edit = d.findChild<QLineEdit*>("fileNameEdit")) initialName = edit->text();
        d.setDirectory(QString::fromStdString(dir));
        d.selectFile("结果");
        static_cast<QDialog&>(d).accept();  // as "保存" does
    };
    driver.WhenShown<QFileDialog>(typeName);
    std::string path;
    // "结果" is typed without extension, and the default suffix makes it "结果.vr" in the chosen
    // folder.
    ASSERT_TRUE(AskDataFilePath(true, path));
    EXPECT_EQ(initialName, "数据结果");
    EXPECT_EQ(path, dir + "/结果.vr");

    // An existing file: the dialog asks before it is replaced; "No" keeps the dialog open.
    std::ofstream(path) << "x";
    bool asked = false;
    driver.WhenShown<QFileDialog>([&](QFileDialog& d) {
        // The replace question is answered No. The dialog then stays open, so a reject is queued
        // to end it, and AskDataFilePath returns false.
        question.WhenShown<QMessageBox>([&](QMessageBox& box) {
            asked = true;
            box.button(QMessageBox::No)->click();
            QTimer::singleShot(0, &d, &QDialog::reject);
        });
        typeName(d);
    });
    std::string again;
    EXPECT_FALSE(AskDataFilePath(true, again));
    EXPECT_TRUE(asked);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

// The open dialog lists a folder holding a FIFO among the data files without opening it.
TEST(DataFileDialogs, AFolderHoldingAFifoIsListedWithoutWaiting)
{
    char tmpl[] = "/tmp/varo-dialog-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string fifo = dir + "/管道.vr";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::ofstream(dir + "/结果.vr") << "x";
    // The guard's three seconds exceed the 2500 ms listing bound below, so a dialog blocked on the
    // FIFO would show as Released.
    FifoGuard guard(fifo, std::chrono::seconds(3));
    auto d = MakeDataFileDialog(false, nullptr);
    bool loaded = false;
    // directoryLoaded marks when the dialog's model has listed the folder, including the FIFO
    // entry.
    if (auto* model = d->findChild<QFileSystemModel*>())
        QObject::connect(model, &QFileSystemModel::directoryLoaded, d.get(), [&] { loaded = true; });
    d->setDirectory(QString::fromStdString(dir));
    d->show();
    QElapsedTimer bound;  // only a bound for the listing thread, nothing is timed
    bound.start();
    while (!loaded && bound.elapsed() < 2500) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(loaded);
    // Picking it is refused by the dialog (not a file to open) without opening it either.
    d->selectFile(QString::fromStdString(fifo));
    // The FIFO is selected and accepted, as the open button would do. The dialog must refuse it as
    // not a file to open, without opening it.
    static_cast<QDialog&>(*d).accept();  // as "打开" does
    QApplication::processEvents();
    EXPECT_FALSE(guard.Released()) << "the dialog opened the FIFO";
    d->reject();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
