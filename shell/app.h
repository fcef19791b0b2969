#pragma once
// The application: start-up in its fixed order (program directory, fonts, state files,
// instrument search, main frame with its panes, plotting warm-up) and the state file writes
// at shut-down.
#include <string>
#include <vector>

class CMainFrame;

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
    // True once the main window is up; false when start-up ended early (a termination
    // request during a modal step, or a pane that could not be made).
    bool InitInstance();
    // \modepos, \stand.ini, \default.ini, \tmp.vr, in this order.
    int ExitInstance();
    CMainFrame* MainWindow() const { return m_pMainWnd; }
    // Recent documents (eight entries) of the profile "Local AppWizard-Generated Applications".
    std::vector<std::string> m_RecentFiles;

private:
    void LoadStdProfileSettings(int count);
    CMainFrame* m_pMainWnd = nullptr;
};
