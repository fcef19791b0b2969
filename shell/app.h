#pragma once
// The application: start-up in its fixed order (program directory, fonts, state files,
// instrument search, main frame with its panes, plotting warm-up) and the state file writes
// at shut-down.
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_lock.h"

class CMainFrame;
class CVaroDoc;

// The lock file that keeps a second Varo out of a program folder.
inline constexpr const char* kProgramLockFile = ".varo.lock";
// Shown (and printed) when another Varo, or another program, holds the folder (holder: who,
// as far as the system tells).
std::string FolderInUseMessage(const std::string& dir, const FolderLockHolder& holder = {});
// Shown once the window is up when no file can be made in the program folder dir (reason in
// Chinese); home is suggested instead when it is given.
std::string FolderNotWritableMessage(const std::string& dir, const std::string& reason,
                                     const std::string& home);
// Shown once the window is up when the lock file of the writable folder dir cannot be used
// (reason in Chinese: what stands there): nothing of this run is written there.
std::string LockFileUnusableMessage(const std::string& dir, const std::string& file,
                                    const std::string& reason, const std::string& home);
// Added to either box when no lock can be taken in the user's runtime folder (path) either,
// so that a second copy could run in the folder too.
std::string UserLockMessage(const std::string& path, const std::string& reason);
// The report of shut-down writes that failed ("" when all succeeded).
std::string ShutdownWriteFailureMessage();

struct VaroOptions {
    bool help = false;
    bool simulate = false;
    std::vector<std::string> ports;    // --port PATH, in order
    std::vector<std::string> simArgs;  // after "--": options of the simulated instrument
    std::vector<std::string> files;    // documents named on the command line (not read)
};
// False with *error for an unknown option or a --port without a path. Single-dash options
// are left to Qt.
bool ParseVaroOptions(int argc, char** argv, VaroOptions& options, std::string* error);
std::string VaroUsage();

// The working directory, whole, as the program directory.
std::string CurrentDirectory();

class CVaroApp {
public:
    CVaroApp();
    ~CVaroApp();
    // True once the main window is up; false when start-up ended early (another Varo runs
    // in the folder, a termination request during a modal step, or a pane that could not be
    // made).
    bool InitInstance();
    // A recording whose stop is still awaited is stored first (its records in \tmp.vr); then
    // \modepos, \stand.ini, \default.ini, \tmp.vr, in this order; a failed write is shown (on
    // stderr after a termination signal). Returns the exit status: 1 when the folder was
    // held by another Varo (nothing is written then), else 0.
    int ExitInstance();
    bool LockedOut() const { return m_LockedOut; }
    CMainFrame* MainWindow() const { return m_pMainWnd; }
    // The ".varo" document of Ctrl+N, Ctrl+O and Ctrl+S (null before the main window).
    CVaroDoc* Document() const { return m_pDocument.get(); }
    // Recent documents (eight entries) of the profile "Local AppWizard-Generated Applications".
    std::vector<std::string> m_RecentFiles;

private:
    void LoadStdProfileSettings(int count);
    CMainFrame* m_pMainWnd = nullptr;
    std::unique_ptr<CVaroDoc> m_pDocument;
    // Takes the lock of the program folder: in the folder, or, where its lock file cannot
    // be used, in the user's runtime folder under the folder's name; then the state files
    // are not written this run. True when another copy holds it.
    bool LockProgramFolder();
    DirectoryLock m_FolderLock;
    bool m_HoldsFolder = false;  // m_FolderLock is the folder's own .varo.lock
    bool m_GuardsName = false;   // the state file writes check that .varo.lock is still ours
    bool m_LockedOut = false;
    // The folder cannot take files, or its lock cannot be used: shown once the window is up.
    std::string m_FolderNotice;
};
