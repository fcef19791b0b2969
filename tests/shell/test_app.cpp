// Start-up and shut-down of the application, the main frame's panes, the closing question
// and the termination signals.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/model_world.h"
#include "instrument/control.h"
#include "instrument/frames.h"
#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/atomic_file.h"
#include "platform/folder_lock.h"
#include "platform/manual_timers.h"
#include "platform/memory_serial.h"
#include "platform/port_list.h"
#include "platform/prompts.h"
#include "shell/app.h"
#include "shell/confirm_dialog.h"
#include "shell/curve_pane.h"
#include "shell/curve_view.h"
#include "shell/document.h"
#include "shell/mainframe.h"
#include "shell/plot_init.h"
#include "shell/shell_hooks.h"
#include "shell/terminate.h"
#include "platform/program_folder.h"
#include "tests/platform/other_program.h"
#include "tests/support/own_user.h"

namespace {

void ResetState()
{
    ResetModelWorld();
    file_status::Reset();
    g_Port = 0;
    g_ShellHooks = ShellHooks();
    ResetTerminateRequest();
}

// Names of the files written into a directory, in the order they were completed.
class WriteWatch {
public:
    explicit WriteWatch(const std::string& dir)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~WriteWatch()
    {
        if (fd_ >= 0) close(fd_);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[8192];
        ssize_t n;
        while ((n = read(fd_, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                if (ev->len) {
                    std::string name(ev->name);
                    bool seen = false;
                    for (auto& s : names) seen = seen || s == name;
                    if (!seen) names.push_back(name);
                }
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return names;
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetState();
        SetTimers(&timers_);
        SetPrompts(&prompts_);
        oldDir_ = QDir::currentPath();
        ASSERT_TRUE(dir_.isValid());
    }
    void TearDown() override
    {
        QDir::setCurrent(oldDir_);
        SetPrompts(nullptr);
        SetTimers(nullptr);
        ResetState();
    }
    ManualTimerService timers_;
    ScriptedPrompts prompts_;
    QTemporaryDir dir_;
    QString oldDir_;
};

}  // namespace

TEST_F(AppTest, StartsFromTheWorkingDirectoryAndWritesTheStateFilesInOrder)
{
    const std::string dir = dir_.path().toStdString();
    // State files left by an earlier run, in the directory Varo will be started from.
    g_AppDir = dir;
    g_Processor.m_Live.origin = -608;
    g_Processor.m_Live.range = 9;
    g_Processor.m_Element[0].name = "镉";
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<CRecord>();
        r->m_FrameCount = 1;
        r->m_Element = {1, "镉", 0};
        r->m_Params = g_Processor.m_Live;
        r->m_Window = {100, 100, 1, 0};
        r->m_Id = i ? "20260101000001" : "20260101000000";
        g_Records.push_back(std::move(r));
    }
    ASSERT_TRUE(g_Processor.SaveDefaultPreset());
    ASSERT_TRUE(g_Processor.SaveStandardSeries());
    ASSERT_TRUE(g_Processor.SaveDefaults());
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    ResetState();
    g_AppDir = "/nonexistent";
    g_DualPeakMode = 1;  // must be off after every start

    // Started from that directory (the executable lives elsewhere).
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    size_t recordsAtSearch = 99;
    int presetOriginAtSearch = 0;
    g_ShellHooks.searchInstrument = [&] {
        recordsAtSearch = g_Records.size();
        presetOriginAtSearch = g_Processor.m_Presets.size() > 10 ? g_Processor.m_Presets[10].origin : 0;
    };

    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(g_AppDir, QDir::current().absolutePath().toStdString());
    EXPECT_EQ(recordsAtSearch, 2u);  // tmp.vr was read before the search
    EXPECT_EQ(presetOriginAtSearch, -608);
    EXPECT_EQ(g_DualPeakMode, 0);
    EXPECT_EQ(g_Processor.m_Element[0].name, "镉");

    // The six panes, sized by the frame and kept at every resize.
    CMainFrame* f = app->MainWindow();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - 无标题"));
    for (int w : {1280, 1600}) {
        f->showNormal();
        f->resize(w, 900);
        QApplication::processEvents();
        EXPECT_EQ(f->LeftPane(0)->width(), 580) << w;
        EXPECT_EQ(f->LeftPane(0)->height(), 540);
        EXPECT_EQ(f->LeftPane(1)->height(), 120);
        EXPECT_EQ(f->RightPane(0)->height(), 50);
        EXPECT_EQ(f->RightPane(1)->height(), 35);
        EXPECT_EQ(f->RightPane(0)->width(), f->centralWidget()->width() - 580 - 4);
        EXPECT_EQ(f->LeftPane(2)->height(), f->centralWidget()->height() - 540 - 120 - 8);
    }
    EXPECT_EQ(qobject_cast<CVaroView*>(f->LeftPane(0)), f->View());
    EXPECT_FALSE(f->Command(ID_NEW_MEASURE)->isEnabled());  // its commands are not wired here
    EXPECT_TRUE(f->Command(ID_APP_ABOUT)->isEnabled());

    // Shut-down writes the four state files, in this order, into the working directory.
    g_Processor.m_Live.origin = -704;
    WriteWatch watch(dir);
    ASSERT_TRUE(watch.ok());
    app->ExitInstance();
    const std::vector<std::string> expected{"modepos", "stand.ini", "default.ini", "tmp.vr"};
    std::vector<std::string> names;
    for (const std::string& n : watch.Names())
        for (const std::string& e : expected)
            if (n == e) names.push_back(n);
    EXPECT_EQ(names, expected);
    app.reset();

    // The slot "default" written at exit holds the live parameters.
    ResetState();
    g_AppDir = dir;
    g_Processor.LoadPresets();
    ASSERT_GT(g_Processor.m_Presets.size(), 10u);
    EXPECT_EQ(g_Processor.m_Presets[10].origin, -704);
    EXPECT_EQ(g_Processor.m_Presets[10].name, "default");
}

namespace {
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

TEST_F(AppTest, ASecondCopyInTheSameFolderWritesNothingAndLeaves)
{
    const std::string dir = QDir(dir_.path()).absolutePath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    // Left by a write that was killed, beside a kept copy of a damaged file.
    const std::string partial = dir + "/tmp.vr" + kTemporaryMarker + "Ab12Cd";
    std::ofstream(partial) << "partial";
    std::ofstream(dir + "/tmp.vr.damaged") << "kept";
    {
        DirectoryLock other;  // the copy that runs already
        ASSERT_EQ(other.Acquire(dir, kProgramLockFile), DirectoryLock::Result::Held);
        const std::vector<std::string> before = Entries(dir);
        auto app = std::make_unique<CVaroApp>();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app->InitInstance());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(app->MainWindow(), nullptr);
        EXPECT_EQ(app->ExitInstance(), 1);
        EXPECT_EQ(Entries(dir), before);  // no state file, and its temporary file stays too
        ASSERT_EQ(prompts_.messages.size(), 1u);
        EXPECT_NE(prompts_.messages[0].find(dir), std::string::npos);
        EXPECT_NE(prompts_.messages[0].find("另一个 Varo（PID " + std::to_string(::getpid()) + "）"), std::string::npos)
            << prompts_.messages[0];
        EXPECT_NE(err.find(dir), std::string::npos);
    }
    // Once the other copy has gone, the start holds the folder and clears what was left.
    prompts_.messages.clear();
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp.vr.damaged"));
    DirectoryLock third;
    EXPECT_EQ(third.Acquire(dir, kProgramLockFile), DirectoryLock::Result::Busy);
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/tmp.vr"));
}

// The start clears only the writer's own leftovers: copies the operator made by hand, names of
// the old six-character form and another user's files stay as they are.
TEST_F(AppTest, AStartRemovesOnlyTheWritersOwnLeftovers)
{
    const std::string dir = QDir(dir_.path()).absolutePath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    const std::string m = kTemporaryMarker;
    const bool root = ::geteuid() == 0;
    struct Case {
        std::string name;
        bool others;   // another user's file
        bool removed;
    };
    const Case cases[] = {
        {"tmp.vr.backup", false, false},         {"tmp.vr.161216", false, false},
        {"tmp-bk.vr.oldrun", false, false},      {"tmp.vr.Ab12Cd", false, false},
        {"tmp.vr" + m + "Ab12Cd", false, true},  {"modepos" + m + "x9Y8z7", false, true},
        {".varo-probe" + m + "Qw3rty", false, true}, {"tmp.vr" + m + "Ot4er5", true, false},
    };
    for (const Case& c : cases) {
        if (c.others && !root) continue;
        const std::string p = dir + "/" + c.name;
        std::ofstream(p) << c.name;
        if (c.others) {
            ASSERT_EQ(::chown(p.c_str(), OwnUser::uid() + 1, OwnUser::uid() + 1), 0);
        }
    }
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    for (const Case& c : cases) {
        if (c.others && !root) continue;
        const std::string p = dir + "/" + c.name;
        EXPECT_EQ(std::filesystem::exists(p), !c.removed) << c.name;
        if (c.removed) continue;
        std::ifstream in(p);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.name);
    }
    EXPECT_EQ(app->ExitInstance(), 0);
}

TEST_F(AppTest, FailedShutDownWritesAreShownOrPrinted)
{
    const std::string dir = QDir(dir_.path()).absolutePath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    // Files marked read-only are skipped, as they always were, but now it is said.
    for (const char* name : {"modepos", "tmp.vr"}) {
        std::ofstream(dir + "/" + name) << "old";
        ASSERT_EQ(::chmod((dir + "/" + name).c_str(), 0444), 0);
    }
    for (bool signalled : {false, true}) {
        ResetTerminateRequest();
        prompts_.messages.clear();
        auto app = std::make_unique<CVaroApp>();
        ASSERT_TRUE(app->InitInstance());
        if (signalled) RequestTerminate();
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->ExitInstance(), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string shown = signalled ? err : (prompts_.messages.empty() ? "" : prompts_.messages[0]);
        EXPECT_EQ(prompts_.messages.size(), signalled ? 0u : 1u) << signalled;
        for (const char* name : {"/modepos（没有写入权限）", "/tmp.vr（没有写入权限）"})
            EXPECT_NE(shown.find(dir + name), std::string::npos) << signalled << " " << name;
        EXPECT_EQ(shown.find("stand.ini"), std::string::npos) << signalled;
        EXPECT_TRUE(std::filesystem::exists(dir + "/stand.ini"));
        std::ifstream kept(dir + "/tmp.vr");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
    }
}

TEST_F(AppTest, AFailedAutosaveIsToldOnceWithoutBlocking)
{
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    const std::string work = g_AppDir + "/tmp.vr";
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    ASSERT_EQ(::chmod(work.c_str(), 0444), 0);
    for (int recording = 0; recording < 3; ++recording) {
        EXPECT_FALSE(g_Processor.SaveWorkFile());
        EXPECT_TRUE(g_Processor.SaveWorkBackup());
    }
    EXPECT_TRUE(prompts_.messages.empty());  // nothing waits for an answer
    ASSERT_EQ(prompts_.notices, std::vector<std::string>{StateWriteNotice(work, "没有写入权限")});
    EXPECT_NE(prompts_.notices[0].find(g_AppDir), std::string::npos);
    // Written again, then failing again: a new failure is told again.
    ASSERT_EQ(::chmod(work.c_str(), 0644), 0);
    EXPECT_TRUE(g_Processor.SaveWorkFile());
    ASSERT_EQ(::chmod(work.c_str(), 0444), 0);
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    EXPECT_EQ(prompts_.notices.size(), 2u);
    ASSERT_EQ(::chmod(work.c_str(), 0644), 0);
    app->ExitInstance();
    EXPECT_EQ(prompts_.notices.size(), 2u);  // the shut-down reports itself
}

TEST_F(AppTest, TheNonBlockingNoticeIsAModelessBoxOfTheMainWindow)
{
    CMainFrame frame;
    frame.show();
    QtPromptService qt;
    qt.ShowNonBlocking("通知");  // returns at once: no event loop of its own
    QMessageBox* box = frame.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &frame);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->text(), QStringLiteral("通知"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    box->close();
}

TEST_F(AppTest, NumberTextsKeepTheDecimalPointWhateverTheUserLocale)
{
    // The toolkit takes the user's locale; a comma locale where one is installed.
    struct Restore {
        ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
    } restore;
    const char* user = nullptr;
    for (const char* l : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "C.UTF-8"})
        if ((user = std::setlocale(LC_NUMERIC, l))) break;
    if (!user) GTEST_SKIP() << "no user locale installed";
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C") << user;
    ParamSet p;
    p.origin = -480;
    p.scanVoltage = 25;
    p.range = 14;
    const AxisLabels a = MakeAxisLabels(p);
    EXPECT_EQ(a.potentials[1], "-482.5") << user;
    EXPECT_EQ(a.values[1], "0.1") << user;
    app->ExitInstance();
}

TEST_F(AppTest, ClosingWhileScanningAsksFirst)
{
    for (int state : {0, 1, 2, 3}) {
        g_Processor.m_State = state;
        prompts_.confirmations.clear();
        prompts_.answers = {false};
        const bool closes = ConfirmCloseWhileScanning();
        const bool scanning = state == 1 || state == 2;
        EXPECT_EQ(closes, !scanning) << state;
        EXPECT_EQ(prompts_.confirmations.size(), scanning ? 1u : 0u) << state;
    }
    g_Processor.m_State = 2;
    prompts_.confirmations.clear();
    prompts_.answers = {false};
    ASSERT_FALSE(ConfirmCloseWhileScanning());
    EXPECT_EQ(prompts_.confirmations.at(0).rfind("系统正在扫描或记录波形！", 0), 0u);
    // After a termination request nothing is asked.
    RequestTerminate();
    prompts_.confirmations.clear();
    EXPECT_TRUE(ConfirmCloseWhileScanning());
    EXPECT_TRUE(prompts_.confirmations.empty());
}

// Varo closed while a stop the operator pressed is still awaited (the instrument no longer
// answers), by the window's close after its question (as Alt+F4) or by a termination signal:
// the scans recorded are stored before the state files are written, so tmp.vr holds them.
TEST_F(AppTest, ClosingWithAStopAwaitedKeepsTheRecordedScansInTmpVr)
{
    const std::string dev = "/mem/ttyUSB0";
    // One line for both: the panel keeps its port object from one main window to the next.
    MemorySerialHub hub;
    hub.Device(dev);
    SetSerialPortFactory(hub.Factory());
    SetSerialPortListForTest({dev});
    for (const bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "termination signal" : "the window's close");
        ResetState();
        prompts_ = ScriptedPrompts();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        g_ShellHooks.searchInstrument = [] { g_Port = 1; };
        g_ControlStarted = 0;  // the panel's first update opens the port
        auto app = std::make_unique<CVaroApp>();
        ASSERT_TRUE(app->InitInstance());
        ASSERT_NE(g_pControl, nullptr);
        auto* host = static_cast<MemorySerialPort*>(g_pControl->Port());
        ASSERT_TRUE(host && host->IsOpen());
        auto receive = [host](std::vector<uint8_t> chunk) {
            host->Inject(std::move(chunk));
            host->DeliverPending();
        };
        g_Processor.m_RecordTarget = 3;
        g_pControl->OnRecord();
        receive({0xCC});
        for (int scan = 0; scan < 2; ++scan) {
            std::vector<uint8_t> b;
            for (int i = 0; i <= 500; ++i) {
                const auto r = EncodeReading(0, 1500 + 100 * scan + i);
                b.insert(b.end(), r.begin(), r.end());
            }
            const auto end = EncodeReading(1, 0);
            b.insert(b.end(), end.begin(), end.end());
            receive(b);
        }
        ASSERT_EQ(g_Processor.m_RecordedCount, 2);
        timers_.Advance(300);
        g_pControl->OnStop();  // never answered
        timers_.Advance(1200);
        ASSERT_EQ(g_Processor.m_State, 2);
        ASSERT_EQ(g_StopAcked, 0);
        if (signalled) {
            RequestTerminate();
        } else {
            prompts_.answers = {true};
            app->MainWindow()->close();
            EXPECT_EQ(prompts_.confirmations.size(), 1u);
        }
        EXPECT_EQ(app->ExitInstance(), 0);
        app.reset();
        g_Records.clear();
        g_CurrentRecord = nullptr;
        g_Processor.LoadWorkFile();
        ASSERT_EQ(g_Records.size(), 1u);
        ASSERT_EQ(g_Records[0]->m_FrameCount, 2);
        for (int scan = 0; scan < 2; ++scan)
            EXPECT_EQ(g_Records[0]->m_Frames[scan][250], 1750 + 100 * scan) << scan;
        g_Records.clear();
        g_CurrentRecord = nullptr;
        ASSERT_TRUE(QDir::setCurrent(oldDir_));
    }
    if (g_pControl) g_pControl->ClosePort();
    SetSerialPortFactory({});
    SetSerialPortListForTest({});
}

TEST_F(AppTest, TerminationSignalEndsModalDialogsAndTheMainLoop)
{
    ASSERT_TRUE(InstallTerminationSignals());
    int dialogResult = -2;
    bool afterDialog = false;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        ResetTerminateRequest();
        dialogResult = -2;
        afterDialog = false;
        QTimer::singleShot(0, [&, sig] {
            CConfirmDialog dlg;
            QTimer::singleShot(0, [sig] { raise(sig); });
            dialogResult = dlg.exec();
            afterDialog = true;
        });
        const int rc = QApplication::exec();
        EXPECT_EQ(rc, 0) << sig;
        EXPECT_TRUE(TerminateRequested()) << sig;
        EXPECT_TRUE(afterDialog) << sig;
        EXPECT_EQ(dialogResult, int(QDialog::Rejected)) << sig;
    }
}

TEST(PlotWarmUp, EndsInsideItsInitialisationWithoutShowing)
{
    CPlotInitDialog dlg;
    EXPECT_EQ(dlg.DoModal(), int(QDialog::Rejected));
    EXPECT_FALSE(dlg.isVisible());
    // The axes were drawn once: the figure face in its colour.
    ASSERT_FALSE(dlg.WarmUpImage().isNull());
    EXPECT_EQ(QColor(dlg.WarmUpImage().pixel(2, 2)).rgb(), QColor::fromRgbF(0.87f, 0.76f, 0.94f).rgb());
}

// Answers every file dialog with the next name (cancels it when none is left), counting them.
class FileDialogAnswers : public QObject {
public:
    FileDialogAnswers() { qApp->installEventFilter(this); }
    ~FileDialogAnswers() override { qApp->removeEventFilter(this); }
    std::deque<QString> names;
    int asked = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* dlg = qobject_cast<QFileDialog*>(o);
        if (!dlg || e->type() != QEvent::Show) return false;
        ++asked;
        QString name;
        if (!names.empty()) {
            name = names.front();
            names.pop_front();
        }
        QPointer<QFileDialog> d(dlg);
        QTimer::singleShot(0, dlg, [d, name] {
            if (!d) return;
            if (name.isEmpty()) {
                d->reject();
                return;
            }
            d->selectFile(name);
            QMetaObject::invokeMethod(d.data(), "accept");  // protected in QFileDialog
        });
        return false;
    }
};

// Fires the main window's shortcut for key, as the keyboard would; false where it has none.
static bool PressShortcut(CMainFrame* f, QKeySequence::StandardKey key)
{
    for (QShortcut* s : f->findChildren<QShortcut*>())
        if (s->key() == QKeySequence(key)) {
            emit s->activated();
            return true;
        }
    return false;
}

// Ctrl+S names the document after the file it saved, Ctrl+O after the file it opened; the
// next Ctrl+S writes that file again without asking, unless something else is in it.
TEST_F(AppTest, TheDocumentTakesTheNameOfItsFile)
{
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* f = app->MainWindow();
    auto press = [f](QKeySequence::StandardKey key) { return PressShortcut(f, key); };
    const QString docs = dir_.path() + "/docs";
    ASSERT_TRUE(QDir().mkpath(docs));
    FileDialogAnswers answers;
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - 无标题"));

    answers.names = {docs + "/doc1"};  // typed without its extension
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 1);
    EXPECT_TRUE(QFileInfo::exists(docs + "/doc1.varo"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - doc1.varo"));
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 1) << "the document has its file";
    ASSERT_TRUE(QFile::remove(docs + "/doc1.varo"));
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 1);
    EXPECT_TRUE(QFileInfo::exists(docs + "/doc1.varo")) << "written again";

    // Ctrl+O of another document.
    {
        QFile other(docs + "/doc2.varo");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    }
    answers.names = {docs + "/doc2.varo"};
    ASSERT_TRUE(press(QKeySequence::Open));
    EXPECT_EQ(answers.asked, 2);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - doc2.varo"));
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 2);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - doc2.varo"));

    // Something else was written into the file since: it is kept, and a name is asked for.
    {
        QFile other(docs + "/doc2.varo");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("kept");
    }
    answers.names = {docs + "/doc3.varo"};
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 3);
    {
        QFile kept(docs + "/doc2.varo");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("kept"));
    }
    EXPECT_TRUE(QFileInfo::exists(docs + "/doc3.varo"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - doc3.varo"));

    // Ctrl+N: a document without a file again; a cancelled Ctrl+S leaves it so.
    ASSERT_TRUE(press(QKeySequence::New));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - 无标题"));
    ASSERT_TRUE(press(QKeySequence::Save));
    EXPECT_EQ(answers.asked, 4);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - 无标题"));
    app->ExitInstance();
}

// Answers the question before a file is replaced with "Yes".
class ReplaceAnswers : public QObject {
public:
    ReplaceAnswers() { qApp->installEventFilter(this); }
    ~ReplaceAnswers() override { qApp->removeEventFilter(this); }
    int asked = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* box = qobject_cast<QMessageBox*>(o);
        if (!box || e->type() != QEvent::Show) return false;
        ++asked;
        QPointer<QMessageBox> b(box);
        QTimer::singleShot(0, box, [b] {
            if (b && b->button(QMessageBox::Yes)) b->button(QMessageBox::Yes)->click();
        });
        return false;
    }
};

// A Ctrl+S that cannot write its file (a read-only file, a read-only folder, the document's
// own file in a folder that turned read-only) is said as a failed "保存数据" is, and the
// document keeps its name and the title.
TEST_F(AppTest, AFailedDocumentSaveIsSaidAndTheNameStays)
{
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* f = app->MainWindow();
    CVaroDoc* doc = app->Document();
    auto press = [f](QKeySequence::StandardKey key) { return PressShortcut(f, key); };
    const QString docs = dir_.path() + "/docs", readOnly = docs + "/只读", later = docs + "/later";
    for (const QString& d : {docs, readOnly, later}) ASSERT_TRUE(QDir().mkpath(d));
    const QString lockedFile = docs + "/locked.varo";
    {
        QFile locked(lockedFile);
        ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::chmod(lockedFile.toUtf8().constData(), 0444), 0);
    ASSERT_EQ(::chmod(readOnly.toUtf8().constData(), 0555), 0);
    // Under a user of its own the folders are the user's, the read-only one root's.
    OwnUser::Give(dir_.path().toStdString());
    OwnUser::Give(docs.toStdString());
    OwnUser::Give(later.toStdString());
    FileDialogAnswers answers;
    ReplaceAnswers replace;
    auto failed = [](const QString& path, bool earlier) {
        return std::string("数据保存失败！\n") + (earlier ? "原文件未作改动。" : "没有写入任何文件。") + "\n" +
               path.toStdString() + "\n（没有写入权限）";
    };

    struct Case {
        const char* what;
        bool named;      // the document has a file whose content is not its own
        bool asUser;     // root writes into any folder
        QString answer;  // the name given to the dialog
        bool earlier;    // a file stood there
    };
    const Case cases[] = {
        {"a read-only file", false, false, lockedFile, true},
        {"a read-only file, named", true, false, lockedFile, true},
        {"a read-only folder", false, true, readOnly + "/文档.varo", false},
        {"a read-only folder, named", true, true, readOnly + "/文档.varo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.messages.clear();
        ASSERT_TRUE(press(QKeySequence::New));
        QString title = QStringLiteral("Varo - 无标题"), name;
        if (c.named) {
            answers.names = {docs + "/mine.varo"};
            ASSERT_TRUE(press(QKeySequence::Save));
            QFile mine(docs + "/mine.varo");
            ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
            mine.write("kept");  // no longer the document's: Ctrl+S asks for a name
            title = QStringLiteral("Varo - mine.varo");
            name = docs + "/mine.varo";
        }
        ASSERT_EQ(f->windowTitle(), title);
        const int asked = answers.asked;
        answers.names = {c.answer};
        {
            std::unique_ptr<OwnUser> user;
            if (c.asUser) {
                user = std::make_unique<OwnUser>();
                if (!user->ok()) GTEST_SKIP() << "no user id of its own";
            }
            ASSERT_TRUE(press(QKeySequence::Save));
        }
        EXPECT_EQ(answers.asked, asked + 1);
        EXPECT_EQ(prompts_.messages, (std::vector<std::string>{failed(c.answer, c.earlier)}));
        EXPECT_EQ(f->windowTitle(), title);
        EXPECT_EQ(doc->PathName(), name);
        EXPECT_EQ(QFileInfo(lockedFile).size(), 0);
        EXPECT_TRUE(QDir(readOnly).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    // The document's own file gone, its folder read-only since: said, then a name is asked for.
    prompts_.messages.clear();
    ASSERT_TRUE(press(QKeySequence::New));
    answers.names = {later + "/own.varo"};
    ASSERT_TRUE(press(QKeySequence::Save));
    ASSERT_EQ(f->windowTitle(), QStringLiteral("Varo - own.varo"));
    ASSERT_TRUE(QFile::remove(later + "/own.varo"));
    ASSERT_EQ(::chmod(later.toUtf8().constData(), 0555), 0);
    const int asked = answers.asked;
    answers.names = {};  // the dialog cancelled
    {
        OwnUser user;
        if (!user.ok()) GTEST_SKIP() << "no user id of its own";
        ASSERT_TRUE(press(QKeySequence::Save));
    }
    EXPECT_EQ(prompts_.messages, (std::vector<std::string>{failed(later + "/own.varo", false)}));
    EXPECT_EQ(answers.asked, asked + 1);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Varo - own.varo"));
    EXPECT_EQ(doc->PathName(), later + "/own.varo");
    EXPECT_FALSE(QFileInfo::exists(later + "/own.varo"));
    app->ExitInstance();
}

TEST_F(AppTest, MainWindowCloseAsksWhileScanning)
{
    CMainFrame frame;
    frame.show();
    g_Processor.m_State = 2;
    prompts_.answers = {false};
    EXPECT_FALSE(frame.close());  // "取消": the recording goes on
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(prompts_.confirmations.size(), 1u);
    prompts_.answers = {true};
    EXPECT_TRUE(frame.close());
    EXPECT_FALSE(frame.isVisible());
    // close() asked the loops to end; run one so later loops start afresh.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QApplication::exec();
}

// The edit keys are dropped in every edit box of the main window; a box in a window of its
// own keeps them, and other keys still type.
TEST_F(AppTest, MainWindowDropsTheEditKeysOfItsPanes)
{
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {
        {"Ctrl+V", Qt::Key_V, Qt::ControlModifier},
        {"Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier},
        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier},
        {"Alt+Backspace", Qt::Key_Backspace, Qt::AltModifier},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier},
        {"Ctrl+Insert", Qt::Key_Insert, Qt::ControlModifier},
    };
    CMainFrame frame;
    auto* inFrame = new QLineEdit(&frame);
    QLineEdit alone;
    auto press = [](QLineEdit& e, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
        QKeyEvent over(QEvent::ShortcutOverride, key, mods, text);
        QApplication::sendEvent(&e, &over);
        QKeyEvent ev(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&e, &ev);
    };
    for (const Case& c : cases) {
        // Each box gets "12" typed (so there is something to undo), all selected.
        QApplication::clipboard()->setText(QStringLiteral("clip"));
        std::vector<std::pair<QLineEdit*, QString>> after;
        for (QLineEdit* e : {inFrame, &alone}) {
            e->clear();
            press(*e, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
            press(*e, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
            e->selectAll();
            press(*e, c.key, c.mods);
            after.emplace_back(e, e->text());
        }
        EXPECT_EQ(after[0].second, QStringLiteral("12")) << c.name;
        // The same key acts in a box outside the main window: copy puts "12" on the
        // clipboard, the others change the text.
        if (c.key == Qt::Key_C || (c.key == Qt::Key_Insert && c.mods == Qt::ControlModifier))
            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("12")) << c.name;
        else
            EXPECT_NE(after[1].second, QStringLiteral("12")) << c.name;
    }
    // Copy inside the main window leaves the clipboard alone.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    inFrame->setText(QStringLiteral("34"));
    inFrame->selectAll();
    press(*inFrame, Qt::Key_C, Qt::ControlModifier);
    press(*inFrame, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("clip"));
    EXPECT_TRUE(IsFrameEditKey(Qt::Key_Insert, Qt::ShiftModifier | Qt::KeypadModifier));
    EXPECT_FALSE(IsFrameEditKey(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier));
}

TEST(Options, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> ports;
        bool simulate, help;
        std::vector<std::string> simArgs;
    };
    const Case cases[] = {
        {{}, true, {}, false, false, {}},
        {{"--port", "/dev/pts/3", "--port=/dev/ttyUSB0"}, true, {"/dev/pts/3", "/dev/ttyUSB0"}, false, false, {}},
        {{"--simulate", "--", "--speed", "4"}, true, {}, true, false, {"--speed", "4"}},
        {{"-platform", "offscreen", "--help"}, true, {}, false, true, {}},
        {{"--port"}, false, {}, false, false, {}},
        {{"--port="}, false, {}, false, false, {}},
        {{"--bogus"}, false, {}, false, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage{"varo"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        VaroOptions o;
        std::string error;
        const bool ok = ParseVaroOptions(int(argv.size()), argv.data(), o, &error);
        EXPECT_EQ(ok, c.ok) << storage.size() << " " << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(o.ports, c.ports);
        EXPECT_EQ(o.simulate, c.simulate);
        EXPECT_EQ(o.help, c.help);
        EXPECT_EQ(o.simArgs, c.simArgs);
    }
}

namespace {
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : EnvVar(name, value.c_str()) {}
    // A null value unsets the variable.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
            had_ = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// The refusal when another Varo of this test (this very process) holds the folder.
std::string InUseByThisVaro(const std::string& folder)
{
    FolderLockHolder self;
    self.pid = ::getpid();
    self.varo = true;
    return FolderInUseMessage(folder, self);
}
}  // namespace

// tmp.vr that cannot be read: said at start, never replaced (neither by the autosave nor at
// shut-down, which says why it kept it), and read as usual once the permission is mended.
TEST_F(AppTest, AnUnreadableWorkFileIsSaidKeptAndReadOnceMended)
{
    const std::string dir = QDir(dir_.path()).absolutePath().toStdString();
    const std::string work = dir + "/tmp.vr";
    g_AppDir = dir;
    for (int i = 0; i < 7; ++i) {
        auto r = std::make_unique<CRecord>();
        r->m_FrameCount = 1;
        r->m_Element = {1, "镉", 0};
        r->m_Params = g_Processor.m_Live;
        r->m_Window = {100, 100, 1, 0};
        r->m_Id = "2026010100000" + std::to_string(i);
        g_Records.push_back(std::move(r));
    }
    ASSERT_TRUE(g_Processor.SaveWorkFile());
    const std::string seven = Bytes(work);
    ResetState();
    OwnUser::Give(dir);
    OwnUser::Give(work);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    ASSERT_EQ(::chmod(work.c_str(), 0200), 0);
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    g_ShellHooks.searchInstrument = [] {};

    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(g_Records.empty());
    EXPECT_NE(DamagedStateFilesNotice().find(work + "（没有读取权限）"), std::string::npos)
        << DamagedStateFilesNotice();
    auto recorded = std::make_unique<CRecord>();
    recorded->m_Params = g_Processor.m_Live;
    g_Records.push_back(std::move(recorded));
    EXPECT_FALSE(g_Processor.SaveWorkFile());  // the autosave after a recording
    EXPECT_EQ(prompts_.notices.size(), 1u);
    EXPECT_EQ(app->ExitInstance(), 0);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_NE(prompts_.messages[0].find(work + "（原文件无法读取：没有读取权限，已原样保留）"), std::string::npos)
        << prompts_.messages[0];
    EXPECT_EQ(prompts_.messages[0].find("modepos"), std::string::npos);
    app.reset();
    ASSERT_EQ(::chmod(work.c_str(), 0600), 0);
    EXPECT_TRUE(Bytes(work) == seven);

    // Mended: the next start reads the seven records, and its shut-down writes them back.
    ResetState();
    prompts_.messages.clear();
    g_ShellHooks.searchInstrument = [] {};
    app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(g_Records.size(), 7u);
    EXPECT_EQ(DamagedStateFilesNotice(), "");
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_TRUE(Bytes(work) == seven);
}

// A program folder that takes no file: said at once in one box that waits for nobody, and a
// second copy there is still refused (the lock lives in the user's runtime folder then).
TEST_F(AppTest, AFolderThatTakesNoFileIsSaidAtOnceAndStillHoldsOneCopy)
{
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    const std::string folder = base + "/shared", runtime = base + "/run", home = base + "/home";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);  // root's: the user may read, not write
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    for (const std::string& d : {base, runtime, home}) OwnUser::Give(d);
    EnvVar xdg("XDG_RUNTIME_DIR", runtime);
    EnvVar homeVar("HOME", home);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
    g_ShellHooks.searchInstrument = [] {};

    auto first = std::make_unique<CVaroApp>();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(first->InitInstance());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(prompts_.messages.empty());  // start-up did not wait for an answer
    ASSERT_EQ(prompts_.notices.size(), 1u);
    EXPECT_EQ(prompts_.notices[0], FolderNotWritableMessage(folder, "没有写入权限", home));
    for (const std::string& part : {folder, std::string("没有写入权限"), std::string("不会保存"), home})
        EXPECT_NE(prompts_.notices[0].find(part), std::string::npos) << part;
    EXPECT_NE(err.find(folder), std::string::npos);
    EXPECT_TRUE(Entries(folder).empty());  // the probe left nothing
    EXPECT_TRUE(std::filesystem::exists(runtime + "/" + FolderLockName(folder)));

    auto second = std::make_unique<CVaroApp>();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second->InitInstance());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0], InUseByThisVaro(folder));
    EXPECT_EQ(second->ExitInstance(), 1);
    second.reset();

    prompts_.messages.clear();
    EXPECT_EQ(first->ExitInstance(), 0);
    first.reset();
    DirectoryLock after;
    EXPECT_EQ(after.Acquire(runtime, FolderLockName(folder)), DirectoryLock::Result::Held);
    EXPECT_TRUE(Entries(folder).empty());
}

namespace {
// A stored recording, as the control pane appends it.
void AddRecord()
{
    auto r = std::make_unique<CRecord>();
    r->m_FrameCount = 1;
    r->m_Element = {1, "镉", 0};
    r->m_Params = g_Processor.m_Live;
    r->m_Window = {100, 100, 1, 0};
    r->m_Id = "202601010000" + std::to_string(10 + g_Records.size());
    g_Records.push_back(std::move(r));
}

// tmp.vr with count records in dir, as a run there leaves it; its bytes.
std::string WriteWorkFileOf(const std::string& dir, int count)
{
    g_AppDir = dir;
    g_Records.clear();
    for (int i = 0; i < count; ++i) AddRecord();
    EXPECT_TRUE(g_Processor.SaveWorkFile());
    g_Records.clear();
    return Bytes(dir + "/tmp.vr");
}
}  // namespace

// Where .varo.lock cannot be used, a copy runs without the folder's lock: it says so at once
// (folder, file, why) and writes nothing there. Two copies from sessions with runtime folders
// of their own both run then, and neither overwrites what the other stored; a third in the
// first one's session is still kept out.
TEST_F(AppTest, ACopyThatCannotUseTheFoldersLockSaysSoAndWritesNothingThere)
{
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    const std::string elsewhere = base + "/elsewhere.lock", home = base + "/home";
    std::ofstream(elsewhere) << "";
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    for (const std::string& p : {base, elsewhere, home}) OwnUser::Give(p);
    struct Case {
        const char* name;
        const char* reason;  // what the box says stands there
        std::function<int(const std::string& lock)> make;  // made before the switch to the user
        bool needsRoot;      // another user's file
    };
    const Case cases[] = {
        {"folder", "文件夹", [](const std::string& l) { return ::mkdir(l.c_str(), 0755); }, false},
        {"other-users-file", "另一个用户",
         [](const std::string& l) {
             std::ofstream(l) << "";
             return ::chmod(l.c_str(), 0600);
         },
         true},
        {"link", "链接", [&](const std::string& l) { return ::symlink(elsewhere.c_str(), l.c_str()); }, false},
        {"fifo", "管道", [](const std::string& l) { return ::mkfifo(l.c_str(), 0644); }, false},
    };
    std::string leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {  // no other user to own the file
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
            continue;
        }
        const std::string folder = base + "/" + c.name, run1 = folder + "-run1", run2 = folder + "-run2";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(run1.c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(run2.c_str(), 0700), 0);
        ResetState();
        const std::string stored = WriteWorkFileOf(folder, 1);
        std::ofstream(folder + "/stand.ini") << "cut";  // damaged: no copy is kept beside it either
        ASSERT_EQ(c.make(folder + "/" + kProgramLockFile), 0);
        for (const std::string& p : {folder, folder + "/tmp.vr", folder + "/stand.ini", run1, run2})
            OwnUser::Give(p);
        const std::vector<std::string> before = Entries(folder);
        ResetState();
        prompts_ = ScriptedPrompts();
        g_ShellHooks.searchInstrument = [] {};
        EnvVar xdg("XDG_RUNTIME_DIR", run1);
        EnvVar homeVar("HOME", home);
        OwnUser user;
        if (!user.ok()) GTEST_SKIP() << "no user id of its own";
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));

        testing::internal::CaptureStderr();
        auto first = std::make_unique<CVaroApp>();
        ASSERT_TRUE(first->InitInstance());
        ::setenv("XDG_RUNTIME_DIR", run2.c_str(), 1);  // another session
        auto second = std::make_unique<CVaroApp>();
        ASSERT_TRUE(second->InitInstance());
        ::setenv("XDG_RUNTIME_DIR", run1.c_str(), 1);
        auto third = std::make_unique<CVaroApp>();
        EXPECT_FALSE(third->InitInstance());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(third->ExitInstance(), 1);
        EXPECT_EQ(prompts_.messages, std::vector<std::string>{InUseByThisVaro(folder)});
        EXPECT_EQ(prompts_.notices.size(), 2u);  // one box each, waiting for nobody
        for (const std::string& notice : prompts_.notices)
            for (const std::string& part : {folder, std::string(kProgramLockFile), std::string(c.reason),
                                            std::string("不会保存"), home})
                EXPECT_NE(notice.find(part), std::string::npos) << part << "\n" << notice;
        EXPECT_NE(err.find(kProgramLockFile), std::string::npos) << err;

        // The first stores a recording and ends; the second, which never saw it, ends after.
        AddRecord();
        EXPECT_FALSE(g_Processor.SaveWorkFile());
        EXPECT_FALSE(g_Processor.SaveWorkBackup());
        EXPECT_EQ(first->ExitInstance(), 0);
        EXPECT_TRUE(Bytes(folder + "/tmp.vr") == stored);
        g_Records.pop_back();
        EXPECT_EQ(second->ExitInstance(), 0);
        EXPECT_TRUE(Bytes(folder + "/tmp.vr") == stored);
        EXPECT_EQ(Entries(folder), before);
        third.reset();
        second.reset();
        first.reset();
    }
    if (!leftOut.empty()) GTEST_SKIP() << "left out, another user's file needs root: " << leftOut;
}

// A copy started while its folder took no file writes nothing there for the whole run: once
// the folder can be written, a copy started then takes the folder's lock and is its only
// writer.
TEST_F(AppTest, ACopyStartedInAReadOnlyFolderNeverWritesThereOnceItIsWritable)
{
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    const std::string folder = base + "/folder", run = base + "/run", home = base + "/home",
                      scratch = base + "/scratch";
    for (const std::string& d : {folder, scratch}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    for (const std::string& d : {run, home}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    const std::string others = WriteWorkFileOf(scratch, 3);  // what the later copy stores
    WriteWorkFileOf(folder, 1);
    for (const std::string& p : {base, folder, folder + "/tmp.vr", run, home}) OwnUser::Give(p);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ResetState();
    g_ShellHooks.searchInstrument = [] {};
    EnvVar xdg("XDG_RUNTIME_DIR", run);
    EnvVar homeVar("HOME", home);
    OwnUser user;
    if (!user.ok()) GTEST_SKIP() << "no user id of its own";
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));

    testing::internal::CaptureStderr();
    auto app = std::make_unique<CVaroApp>();
    ASSERT_TRUE(app->InitInstance());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_Records.size(), 1u);
    EXPECT_EQ(prompts_.notices, std::vector<std::string>{FolderNotWritableMessage(folder, "没有写入权限", home)});

    // The folder is opened up; a copy started now holds it and stores its records.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    DirectoryLock later;
    ASSERT_EQ(later.Acquire(folder, kProgramLockFile), DirectoryLock::Result::Held);
    ASSERT_TRUE(WriteFileAtomic(folder + "/tmp.vr", others.data(), others.size()));

    // The first copy records, stops and ends: nothing of it lands there, nor is tmp.vr
    // cleared for a new measurement.
    AddRecord();
    EXPECT_FALSE(g_Processor.SaveWorkFile());
    EXPECT_FALSE(g_Processor.SaveWorkBackup());
    EXPECT_FALSE(file_status::ReadyToReplace(folder + "/tmp.vr"));
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(Bytes(folder + "/tmp.vr") == others);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{kProgramLockFile, "tmp.vr"}));
}

// Without XDG_RUNTIME_DIR the per-user lock goes to /tmp/varo-<uid>. Made there first by
// another user (a folder of theirs, a link, one open to everyone), open to others, or with
// something else in place of the lock file, that folder holds no lock: two copies then run
// in a read-only folder, and each says so in its box. Nothing is put into it.
TEST_F(AppTest, AFallbackLockFolderThatIsNotTheUsersOwnIsSaid)
{
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root";
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    const std::string folder = base + "/shared", home = base + "/home", target = base + "/private";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);  // root's: the user may read, not write
    for (const std::string& d : {home, target}) ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    for (const std::string& d : {base, home, target}) OwnUser::Give(d);
    const std::string fallback = "/tmp/varo-" + std::to_string(OwnUser::uid());
    struct Case {
        const char* name;
        const char* reason;
        std::function<int()> make;
    };
    const Case cases[] = {
        {"another user's folder", "另一个用户", [&] { return ::mkdir(fallback.c_str(), 0700); }},
        {"a link to the user's folder", "链接", [&] { return ::symlink(target.c_str(), fallback.c_str()); }},
        {"another user's, open to everyone", "另一个用户",
         [&] { return ::mkdir(fallback.c_str(), 0777) || ::chmod(fallback.c_str(), 0777); }},
        {"the user's own, open to everyone",
         "0777", [&] {
             const int rc = ::mkdir(fallback.c_str(), 0777) || ::chmod(fallback.c_str(), 0777);
             OwnUser::Give(fallback);
             return rc;
         }},
        {"the user's own, a folder in place of the lock", "文件夹", [&] {
             const std::string lock = fallback + "/" + FolderLockName(folder);
             const int rc = ::mkdir(fallback.c_str(), 0700) || ::mkdir(lock.c_str(), 0700);
             OwnUser::Give(fallback);
             OwnUser::Give(lock);
             return rc;
         }},
    };
    struct Remove {
        std::string path;
        ~Remove()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);  // a link goes, not what it names
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remove remove{fallback};
        std::error_code ec;
        std::filesystem::remove_all(fallback, ec);
        ASSERT_EQ(c.make(), 0);
        const bool link = std::filesystem::is_symlink(fallback);
        const std::vector<std::string> inFallback = link ? Entries(target) : Entries(fallback);
        ResetState();
        prompts_ = ScriptedPrompts();
        g_ShellHooks.searchInstrument = [] {};
        EnvVar xdg("XDG_RUNTIME_DIR", nullptr);
        EnvVar homeVar("HOME", home);
        {
            OwnUser user;
            if (!user.ok()) GTEST_SKIP() << "no user id of its own";
            ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
            testing::internal::CaptureStderr();
            auto first = std::make_unique<CVaroApp>();
            ASSERT_TRUE(first->InitInstance());
            auto second = std::make_unique<CVaroApp>();
            ASSERT_TRUE(second->InitInstance());
            const std::string err = testing::internal::GetCapturedStderr();
            ASSERT_EQ(prompts_.notices.size(), 2u);
            const std::string readOnly = FolderNotWritableMessage(folder, "没有写入权限", home);
            for (const std::string& notice : prompts_.notices) {
                EXPECT_EQ(notice.rfind(readOnly, 0), 0u) << notice;
                EXPECT_NE(notice.find(fallback), std::string::npos) << notice;
                EXPECT_NE(notice.find(c.reason), std::string::npos) << notice;
            }
            EXPECT_NE(err.find(fallback), std::string::npos) << err;
            EXPECT_EQ(second->ExitInstance(), 0);
            EXPECT_EQ(first->ExitInstance(), 0);
        }
        EXPECT_EQ(link ? Entries(target) : Entries(fallback), inFallback);
        EXPECT_TRUE(Entries(folder).empty());
    }
}

// The folder's lock outlives the removal of .varo.lock (a clean-up script; another user in
// a folder others can write): a copy started after it is refused as ever, and the first
// copy's recording survives the second one's exit. A folder this user may not read takes no
// lock of its own; there the first copy takes the name again before it writes.
TEST_F(AppTest, RemovingTheLockFileLetsNoSecondCopyIntoTheFolder)
{
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    struct Case {
        const char* name;
        mode_t mode;         // of the folder, root's
        bool asUser;         // the copies run as a user of their own
        bool otherUserRemoves;
        bool secondStartsFirst;  // before the first copy writes again
    };
    const Case cases[] = {
        {"the operator's folder", 0755, false, false, true},
        {"a folder others can write, the lock removed by another user", 0777, true, true, true},
        {"a folder this user may write but not read", 0333, true, false, false},
    };
    OwnUser::Give(base);
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);  // the other user reaches the folders in it
    std::string leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asUser && ::geteuid() != 0) {  // the folder must be another user's
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
            continue;
        }
        const std::string folder = base + "/" + std::to_string(&c - cases);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ResetState();
        WriteWorkFileOf(folder, 0);
        if (c.asUser) OwnUser::Give(folder + "/tmp.vr");
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        ResetState();
        prompts_ = ScriptedPrompts();
        g_ShellHooks.searchInstrument = [] {};
        std::unique_ptr<OwnUser> user;
        if (c.asUser) {
            user = std::make_unique<OwnUser>();
            if (!user->ok()) GTEST_SKIP() << "no user id of its own";
        }
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
        const std::string lock = folder + "/" + kProgramLockFile;

        auto first = std::make_unique<CVaroApp>();
        ASSERT_TRUE(first->InitInstance());
        ASSERT_TRUE(std::filesystem::exists(lock));
        if (c.otherUserRemoves) {
            const uid_t mine = ::getuid();
            const pid_t pid = ::fork();  // OwnUser there gives the child a user id of its own
            if (pid == 0) {
                (void)!::setresuid(0, 0, 0);
                OwnUser other;
                ::_exit(other.ok() && ::getuid() != mine && ::unlink(lock.c_str()) == 0 ? 0 : 1);
            }
            int status = -1;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_EQ(status, 0);
        } else {
            ASSERT_EQ(::unlink(lock.c_str()), 0);
        }
        auto record = [] {
            AddRecord();
            EXPECT_TRUE(g_Processor.SaveWorkFile());
        };
        if (!c.secondStartsFirst) record();
        auto second = std::make_unique<CVaroApp>();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(second->InitInstance());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(prompts_.messages, std::vector<std::string>{InUseByThisVaro(folder)});
        if (c.secondStartsFirst) record();
        EXPECT_EQ(first->ExitInstance(), 0);
        g_Records.clear();  // what the second copy read at its start
        EXPECT_EQ(second->ExitInstance(), 1);
        second.reset();
        first.reset();
        EXPECT_TRUE(prompts_.notices.empty());
        ResetState();
        g_AppDir = folder;
        g_Processor.LoadWorkFile();
        EXPECT_EQ(g_Records.size(), 1u);
        user.reset();
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    if (!leftOut.empty()) GTEST_SKIP() << "left out, another user's folder needs root: " << leftOut;
}

// In a folder this user may not read (no lock on the folder itself), a copy whose lock file
// name was taken by a copy started since stops writing there and says so once: the later
// copy is the folder's writer now.
TEST_F(AppTest, ACopyWhoseLockFileNameAnotherTookStopsWritingThere)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the folder must be another user's";
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    const std::string folder = base + "/drop";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string stored = WriteWorkFileOf(folder, 1);
    OwnUser::Give(base);
    OwnUser::Give(folder + "/tmp.vr");
    ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
    ResetState();
    g_ShellHooks.searchInstrument = [] {};
    {
        OwnUser user;
        if (!user.ok()) GTEST_SKIP() << "no user id of its own";
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
        auto first = std::make_unique<CVaroApp>();
        ASSERT_TRUE(first->InitInstance());
        ASSERT_EQ(::unlink((folder + "/" + kProgramLockFile).c_str()), 0);
        DirectoryLock second;  // the copy started since: nothing of the first is left to find
        ASSERT_EQ(second.Acquire(folder, kProgramLockFile), DirectoryLock::Result::Held);

        AddRecord();
        EXPECT_FALSE(g_Processor.SaveWorkFile());
        EXPECT_FALSE(g_Processor.SaveWorkFile());
        ASSERT_EQ(prompts_.notices.size(), 1u);
        EXPECT_NE(prompts_.notices[0].find(kProgramLockFile), std::string::npos) << prompts_.notices[0];
        EXPECT_NE(prompts_.notices[0].find(folder), std::string::npos) << prompts_.notices[0];
        EXPECT_TRUE(prompts_.messages.empty());
        EXPECT_TRUE(Bytes(folder + "/tmp.vr") == stored);
        EXPECT_EQ(first->ExitInstance(), 0);
        EXPECT_TRUE(Bytes(folder + "/tmp.vr") == stored);
        first.reset();
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
}

// Any program that may read the program folder can lock it, also one of another user: the
// refusal names it by its PID and program, not as another Varo, which the operator would look
// for in vain. The lock file is private: another user cannot even open it to hold its lock.
TEST_F(AppTest, AFolderLockedByAnotherProgramIsSaidWithItsPid)
{
    const std::string base = QDir(dir_.path()).absolutePath().toStdString();
    ASSERT_EQ(::chmod(base.c_str(), 0755), 0);  // the other user reaches the folders in it
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        bool lockFile;   // the other program locks .varo.lock, else the folder
        bool otherUser;  // it runs as another user
        bool refused;    // else it cannot take the lock, and Varo starts
        bool writesPid = false;  // it writes its PID into the lock file, as a Varo does
        bool earlier = true;     // a lock file stands there before: the refused start keeps it
    };
    const Case cases[] = {
        {"this user's program holding the folder", false, false, true},
        {"another user's program holding the folder", false, true, true},
        {"this user's program holding the lock file", true, false, true},
        {"another user's program trying the lock file", true, true, false},
        {"a program writing its PID into the lock file it holds", true, false, true, true},
        {"a program holding the folder, no lock file yet", false, false, true, false, false},
    };
    std::string leftOut;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && !root) {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + c.name;
            continue;
        }
        const std::string folder = base + "/" + std::to_string(&c - cases);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        const std::string lock = folder + "/" + kProgramLockFile;
        if (c.earlier) {
            DirectoryLock earlier;  // the lock file a Varo left there
            ASSERT_EQ(earlier.Acquire(folder, kProgramLockFile, true), DirectoryLock::Result::Held);
        }
        ResetState();
        prompts_ = ScriptedPrompts();
        g_ShellHooks.searchInstrument = [] {};
        OtherProgram other(c.lockFile ? lock : folder, c.otherUser ? OwnUser::uid() + 1 : static_cast<uid_t>(-1),
                           c.writesPid);
        ASSERT_EQ(other.ok(), c.refused);
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(folder)));
        auto app = std::make_unique<CVaroApp>();
        testing::internal::CaptureStderr();
        const bool started = app->InitInstance();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(started, !c.refused);
        EXPECT_EQ(app->ExitInstance(), c.refused ? 1 : 0);
        app.reset();
        EXPECT_EQ(std::filesystem::exists(lock), c.earlier || !c.refused);
        if (!c.refused) {
            EXPECT_TRUE(prompts_.messages.empty());
            continue;
        }
        ASSERT_EQ(prompts_.messages.size(), 1u);
        const std::string& text = prompts_.messages[0];
        const std::string who = "另一个程序（PID " + std::to_string(other.pid()) + "，程序 sleep）";
        EXPECT_NE(text.find(who), std::string::npos) << text;
        EXPECT_NE(text.find(folder), std::string::npos) << text;
        EXPECT_EQ(text.find(kProgramLockFile) != std::string::npos, c.lockFile) << text;
        EXPECT_EQ(text.find("另一个 Varo"), std::string::npos) << text;
        EXPECT_NE(err.find(who), std::string::npos) << err;
    }
    if (!leftOut.empty()) GTEST_SKIP() << "left out, another user needs root: " << leftOut;
}
