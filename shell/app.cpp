#include "shell/app.h"

#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <system_error>

#include "instrument/control.h"
#include "instrument/search.h"
#ifdef VARO_HAVE_INSTRUMENT_UI
#include "instrument/ui/search_window.h"
#endif
#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "shell/display.h"
#include "shell/document.h"
#include "shell/file_dialog.h"
#include "shell/fonts.h"
#include "shell/mainframe.h"
#include "platform/atomic_file.h"
#include "platform/program_folder.h"
#include "platform/prompts.h"
#include "shell/plot_init.h"
#include "shell/shell_hooks.h"
#include "shell/terminate.h"

bool ParseVaroOptions(int argc, char** argv, VaroOptions& o, std::string* error)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!a) continue;
        if (std::strcmp(a, "--") == 0) {
            for (++i; i < argc; ++i) o.simArgs.emplace_back(argv[i]);
            break;
        }
        if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
            o.help = true;
        } else if (std::strcmp(a, "--simulate") == 0) {
            o.simulate = true;
        } else if (std::strcmp(a, "--port") == 0) {
            if (i + 1 >= argc || !argv[i + 1] || !argv[i + 1][0]) {
                if (error) *error = "--port needs a path";
                return false;
            }
            o.ports.emplace_back(argv[++i]);
        } else if (std::strncmp(a, "--port=", 7) == 0) {
            if (!a[7]) {
                if (error) *error = "--port needs a path";
                return false;
            }
            o.ports.emplace_back(a + 7);
        } else if (std::strncmp(a, "--", 2) == 0) {
            if (error) *error = std::string("unknown option ") + a;
            return false;
        } else if (a[0] == '-') {
            // Qt's own options (-platform, -style, ...) and their values.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-' &&
                (std::strcmp(a, "-platform") == 0 || std::strcmp(a, "-style") == 0 ||
                 std::strcmp(a, "-display") == 0 || std::strcmp(a, "-qwindowgeometry") == 0))
                ++i;
        } else {
            o.files.emplace_back(a);
        }
    }
    return true;
}

std::string VaroUsage()
{
    return "Usage: varo [--port PATH]... [--simulate [-- SIMULATOR OPTIONS]]\n"
           "Control and analysis software of the oscillopolarograph.\n"
           "State files (modepos, stand.ini, default.ini, tmp.vr) are read from and written\n"
           "to the current directory.\n\n"
           "  --port PATH   probe this serial port first (may be given more than once;\n"
           "                VARO_SERIAL_PORTS, colon-separated, adds more)\n"
           "  --simulate    start the simulated instrument on a pseudo-terminal and probe\n"
           "                it first; options after \"--\" go to the simulator\n"
           "  --help        show this text\n";
}

std::string CurrentDirectory()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::current_path(ec);
    return ec ? std::string(".") : p.string();
}

CVaroApp::CVaroApp() = default;

CVaroApp::~CVaroApp()
{
    if (m_GuardsName) SetStateWriteGuard(nullptr);
    delete m_pMainWnd;
}

void CVaroApp::LoadStdProfileSettings(int count)
{
    QSettings s(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("Varo"));
    m_RecentFiles.clear();
    for (int i = 1; i <= count; ++i) {
        const QString f = s.value(QStringLiteral("Recent File List/File%1").arg(i)).toString();
        if (!f.isEmpty()) m_RecentFiles.push_back(f.toStdString());
    }
}

namespace {
#ifndef VARO_HAVE_INSTRUMENT_UI
// The search with a plain start-up window, when the instrument faces are not built in.
void RunInstrumentSearch()
{
    QDialog window;
    window.setWindowTitle(QStringLiteral("Varo"));
    window.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QString::fromUtf8(kSearchText), &window);
    label->setFont(g_FontLarge);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window.resize(320, 120);
    CSearchDialog search;
    search.onFinished = [&window] { window.reject(); };
    search.OnInitDialog();
    if (!search.Finished()) window.exec();
}
#endif

// Ctrl+N, Ctrl+O and a dropped file reload nothing: every pane only runs its first update
// again.
class DropFilter : public QObject {
public:
    explicit DropFilter(CMainFrame* frame) : QObject(frame), frame_(frame) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::DragEnter) {
            auto* d = static_cast<QDragEnterEvent*>(e);
            if (d->mimeData()->hasUrls()) d->acceptProposedAction();
            return true;
        }
        if (e->type() == QEvent::Drop) {
            frame_->InitialUpdatePanes();
            return true;
        }
        return false;
    }

private:
    CMainFrame* frame_;
};
}  // namespace

bool CVaroApp::InitInstance()
{
    // The toolkit has taken the user's locale: every number text, value field and file
    // writes and reads the decimal point.
    std::setlocale(LC_NUMERIC, "C");
    g_AppDir = CurrentDirectory();
    // Two copies in one folder would overwrite each other's tmp.vr, and even where nothing
    // can be written the second would read what the first could not keep.
    m_LockedOut = LockProgramFolder();
    if (m_LockedOut) {
        const std::string text = FolderInUseMessage(g_AppDir, m_FolderLock.holder());
        std::fprintf(stderr, "varo: %s\n", text.c_str());
        Prompts().ShowMessage(text);
        return false;
    }
    if (!m_FolderNotice.empty()) std::fprintf(stderr, "varo: %s\n", m_FolderNotice.c_str());
    // Left by writes that a crash or a kill interrupted; no other writer can be at work now.
    if (m_HoldsFolder) {
        std::vector<std::string> targets = StateFileNames();
        targets.emplace_back(".varo-probe");
        RemoveStaleTemporaryFiles(g_AppDir, targets);
    }
    CreateSharedFonts();

    g_Processor.LoadPresets();
    g_Processor.LoadStandardSeries();
    g_Processor.LoadDefaults();
    g_Processor.LoadWorkFile();
    if (TerminateRequested()) return false;

    if (g_ShellHooks.searchInstrument)
        g_ShellHooks.searchInstrument();
    else
        RunInstrumentSearch();
    if (TerminateRequested()) return false;

    g_DualPeakMode = 0;
    g_DualPeakSel = 0;
    LoadStdProfileSettings(8);

    InstallDisplayHooks();
    m_pMainWnd = new CMainFrame;
    if (!m_pMainWnd->OnCreateClient()) return false;
    CMainFrame* frame = m_pMainWnd;
    m_pDocument = std::make_unique<CVaroDoc>(frame);
    CVaroDoc* doc = m_pDocument.get();
    auto* newDoc = new QShortcut(QKeySequence::New, frame);
    QObject::connect(newDoc, &QShortcut::activated, frame, [frame, doc] {
        doc->OnNewDocument();
        frame->InitialUpdatePanes();
    });
    auto* openDoc = new QShortcut(QKeySequence::Open, frame);
    QObject::connect(openDoc, &QShortcut::activated, frame, [frame, doc] {
        const QString path = AskDocumentPath(false, frame);
        if (path.isEmpty()) return;
        doc->OnOpenDocument(path);
        frame->InitialUpdatePanes();
    });
    // The document holds nothing: saving it writes an empty ".varo" file.
    auto* saveDoc = new QShortcut(QKeySequence::Save, frame);
    QObject::connect(saveDoc, &QShortcut::activated, frame, [doc] { doc->OnSaveDocument(); });
    auto* nextPane = new QShortcut(QKeySequence(Qt::Key_F6), frame);
    QObject::connect(nextPane, &QShortcut::activated, frame, [frame] { frame->ActivateNextPane(true); });
    auto* prevPane = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6), frame);
    QObject::connect(prevPane, &QShortcut::activated, frame, [frame] { frame->ActivateNextPane(false); });
    frame->setAcceptDrops(true);
    frame->installEventFilter(new DropFilter(frame));
    for (auto& wire : g_ShellHooks.frameCreated)
        if (wire) wire(*frame);
    frame->InitialUpdatePanes();
    if (TerminateRequested()) return false;

    // Without a window manager a maximised window keeps its small size: give it the screen.
    if (QScreen* screen = frame->screen()) frame->setGeometry(screen->availableGeometry());
    frame->showMaximized();
    CPlotInitDialog plot(frame);
    plot.DoModal();
    if (!m_FolderNotice.empty()) Prompts().ShowNonBlocking(m_FolderNotice);
    // From now on a failed autosave is told once, without stopping the acquisition.
    ClearStateWriteFailures();
    SetStateWriteNotifier([](const std::string& text) { Prompts().ShowNonBlocking(text); });
    return !TerminateRequested();
}

namespace {
// Where the boxes suggest starting instead: the home folder, when it takes files.
std::string SuggestedFolder()
{
    const char* home = std::getenv("HOME");
    const bool homeWritable = home && home[0] == '/' && std::string(home) != g_AppDir &&
                              ::access(home, W_OK | X_OK) == 0;
    return homeWritable ? home : "";
}
}  // namespace

bool CVaroApp::LockProgramFolder()
{
    // Nothing of this run could be kept in a folder that takes no new file: the operator
    // must know before the first recording, not after it.
    const int notWritable = ProbeFolderWritable(g_AppDir);
    if (notWritable)
        m_FolderNotice = FolderNotWritableMessage(g_AppDir, WriteFailureReason(notWritable), SuggestedFolder());
    BarStateFileWrites("");
    // The folder's own lock too, which a removal of the file does not undo.
    DirectoryLock::Result r = m_FolderLock.Acquire(g_AppDir, kProgramLockFile, true);
    m_HoldsFolder = r == DirectoryLock::Result::Held;
    if (m_HoldsFolder && !m_FolderLock.folderLocked()) {
        // A folder this user may not read takes no lock of its own: before every write the
        // file must still be the one held (taken again when removed), else a copy started
        // since holds the folder and this one stops writing there.
        m_GuardsName = true;
        SetStateWriteGuard([this] {
            return m_FolderLock.EnsureNameHeld()
                       ? std::string()
                       : std::string("锁文件 ") + kProgramLockFile + " 已被移走或替换，本次运行不再写入";
        });
    }
    if (r != DirectoryLock::Result::Unavailable) return r == DirectoryLock::Result::Busy;

    // Only the holder of the folder's own lock writes there: a copy beside it, or one started
    // after the folder became writable, may hold it while this one runs.
    if (!notWritable)
        m_FolderNotice = LockFileUnusableMessage(g_AppDir, kProgramLockFile, m_FolderLock.reason(), SuggestedFolder());
    BarStateFileWrites(notWritable ? std::string("启动时文件夹无法写入，本次运行不写入")
                                   : std::string("锁文件 ") + kProgramLockFile + " 无法使用，本次运行不写入");
    // The lock goes to this user's runtime folder, keyed by the program folder, so that a
    // second copy of this user is still kept out.
    RuntimeDirRefusal refused;
    const std::string runtime = UserRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), "/tmp", &refused);
    if (runtime.empty()) {
        m_FolderNotice += UserLockMessage(refused.path, refused.reason);
        return false;
    }
    const std::string name = FolderLockName(g_AppDir);
    r = m_FolderLock.Acquire(runtime, name);
    if (r == DirectoryLock::Result::Unavailable)
        m_FolderNotice += UserLockMessage(runtime, name + " " + m_FolderLock.reason());
    return r == DirectoryLock::Result::Busy;
}

std::string LockFileUnusableMessage(const std::string& dir, const std::string& file,
                                    const std::string& reason, const std::string& home)
{
    std::string text = "Varo 无法使用文件夹\n" + dir + "\n中的锁文件 " + file + "（" + reason +
                       "）！\n本次运行的测量数据、参数和设置都不会保存在这里。\n"
                       "请退出 Varo，移走该文件后重新启动，或在其他文件夹中启动";
    text += home.empty() ? "。" : "，例如：\n" + home;
    return text;
}

std::string UserLockMessage(const std::string& path, const std::string& reason)
{
    return "\n\n也无法在用户运行文件夹\n" + path + "\n中加锁：" + reason +
           "。\n同一文件夹中可能同时运行着另一个 Varo。";
}

std::string FolderNotWritableMessage(const std::string& dir, const std::string& reason,
                                     const std::string& home)
{
    std::string text = "Varo 无法在文件夹\n" + dir + "\n中写入文件（" + reason +
                       "）！\n本次运行的测量数据、参数和设置都不会保存在这里。\n"
                       "请退出 Varo，在有写入权限的文件夹中重新启动";
    text += home.empty() ? "。" : "，例如：\n" + home;
    return text;
}

std::string FolderInUseMessage(const std::string& dir, const FolderLockHolder& holder)
{
    const std::string cancelled = "！\n同一文件夹只能运行一个 Varo，本次启动已取消。";
    const std::string pid = "PID " + std::to_string(holder.pid);
    if (holder.pid > 0 && holder.varo) return "另一个 Varo（" + pid + "）正在文件夹\n" + dir + "\n中运行" + cancelled;
    // Any program that may read the folder can lock it: the operator must be able to find it.
    if (holder.pid > 0)
        return "另一个程序（" + pid + (holder.program.empty() ? "" : "，程序 " + holder.program) + "）锁定了文件夹\n" +
               dir + (holder.ofFolder ? std::string() : std::string("\n中的锁文件 ") + kProgramLockFile) + cancelled;
    return "文件夹\n" + dir + "\n已被另一个 Varo 或其他程序锁定" + cancelled;
}

std::string ShutdownWriteFailureMessage()
{
    const std::vector<StateWriteFailure>& failures = StateWriteFailures();
    if (failures.empty()) return "";
    std::string text = "退出时以下文件未能保存：\n";
    for (const StateWriteFailure& f : failures) text += f.path + "（" + f.reason + "）\n";
    return text;
}

int CVaroApp::ExitInstance()
{
    SetStateWriteNotifier(nullptr);
    if (m_LockedOut) return 1;  // the folder belongs to the other copy
    ClearStateWriteFailures();
    // A recording whose stop the instrument never answered goes into tmp.vr with the rest.
    if (g_pControl) g_pControl->StoreAwaitedRecording();
    g_Processor.SaveDefaultPreset();
    g_Processor.SaveStandardSeries();
    g_Processor.SaveDefaults();
    g_Processor.SaveWorkFile();
    const std::string failed = ShutdownWriteFailureMessage();
    ClearStateWriteFailures();
    if (!failed.empty()) {
        // After a termination signal nobody may be there to answer a box.
        if (TerminateRequested())
            std::fprintf(stderr, "varo: %s", failed.c_str());
        else
            Prompts().ShowMessage(failed);
    }
    return 0;
}
