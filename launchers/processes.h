#pragma once
// Finding, stopping and starting Varo processes, without widgets.
//
// Only processes of the same user (real uid) whose executable is named exactly "varo" or
// "Varo" are stopped, never the calling process. They get SIGTERM first (Varo then writes its
// state files and exits), and SIGKILL only when still running after the wait.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The two names of Varo's executable.
bool IsVaroImageName(const std::string& name);

// The file name of a process's executable (from /proc/<pid>/exe, without " (deleted)"), or
// empty when it cannot be read.
std::string ProcessImageName(pid_t pid);

// Processes of the caller's real uid running Varo, in ascending pid order. `consider` narrows
// the search to the pids it accepts (tests keep to their own processes).
std::vector<pid_t> FindVaroProcesses(const std::function<bool(pid_t)>& consider = {});

struct StopOutcome {
    std::vector<pid_t> terminated;  // ended after SIGTERM
    std::vector<pid_t> killed;      // still running after the wait, sent SIGKILL
    std::vector<pid_t> remaining;   // could not be stopped (gone from our reach or still there)
};

// SIGTERM to each, a wait of at most waitMs for all of them to exit, SIGKILL to the rest and
// a short wait for those. Returns once every process has exited or cannot be stopped.
StopOutcome StopProcesses(const std::vector<pid_t>& pids, int waitMs = 5000);

// StopProcesses(FindVaroProcesses()).
StopOutcome StopVaro(int waitMs = 5000);

// The folder of the running executable (through /proc/self/exe), without a trailing slash.
std::string LauncherDirectory();

// Starts path with no arguments and no shell; the child inherits the working directory and
// the environment. Returns its pid, or -1 when nothing could be started (missing file).
pid_t StartProgram(const std::string& path);

// The state files that a settings reset removes, in the order they are removed.
const std::vector<std::string>& ResetFileNames();

// Removes the reset files from dir (a missing or undeletable one is skipped; folders and the
// backup tmp-bk.vr are left alone).
void DeleteStateFiles(const std::string& dir);

// The working directory, or "." when it cannot be read.
std::string WorkingDirectory();
