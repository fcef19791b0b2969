/*
 * Scans /proc for this user's Varo processes, stops them with SIGTERM and then SIGKILL, starts a
 * program detached in its own session, and removes the reset state files. StopProcesses opens a
 * pidfd for each pid where the system offers one, signals through it and waits on those
 * descriptors with poll. Pids without a pidfd fall back to kill and to rereading /proc/<pid>/stat
 * every 20 ms. Each accepted pid ends up in exactly one list of StopOutcome, and each pidfd opened
 * is closed before the function returns.
 */
#include "launchers/processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int OpenPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Returns -1 with errno set on failure; ESRCH means the process is already gone, which
    // StopProcesses counts as terminated.
    return int(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int SendSignal(pid_t pid, int pidfd, int sig)
{
#ifdef SYS_pidfd_send_signal
    // Without a valid pidfd, or where the call is not available, the signal is sent by pid with
    // kill.
    if (pidfd >= 0) return int(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#endif
    (void)pidfd;
    return kill(pid, sig);
}

// Real uid of a process from /proc/<pid>/status, or -1.
long RealUid(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The Uid: line lists the real, effective, saved and filesystem uids; only the first, the
        // real one, is read.
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            long uid = -1;
            if (fields >> uid) return uid;
            return -1;
        }
    }
    return -1;
}

// Running and not yet a zombie (for the case without a pidfd).
bool StillRunning(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return false;
    // The command name in parentheses may itself contain ')' or spaces, so the state letter is
    // taken after the last ')'. For "123 (a) b) S 1", paren points at the second ')' and the state
    // is the 'S' two characters on.
    const size_t paren = stat.rfind(')');
    // An unreadable or malformed stat file counts as not running, as for a process that is gone.
    if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
    const char state = stat[paren + 2];
    return state != 'Z' && state != 'X';
}

struct Target {
    pid_t pid;
    int fd;       // pidfd, or -1
    bool done;    // exited
};

// Waits until every target is done or the deadline passes.
void WaitForExit(std::vector<Target>& targets, Clock::time_point deadline)
{
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Target*> polled;
        bool withoutFd = false;
        for (Target& t : targets) {
            if (t.done) continue;
            if (t.fd >= 0) {
                fds.push_back(pollfd{t.fd, POLLIN, 0});
                polled.push_back(&t);
            } else if (!StillRunning(t.pid)) {
                t.done = true;
            } else {
                withoutFd = true;
            }
        }
        if (fds.empty() && !withoutFd) return;
        const auto now = Clock::now();
        if (now >= deadline) return;
        // The added millisecond keeps truncation toward zero from giving a 0 ms poll just before
        // the deadline; 0.4 ms left becomes 1 ms.
        long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        // Processes without a pidfd are looked at again every 20 ms.
        if (withoutFd) left = std::min<long long>(left, 20);
        if (fds.empty()) {
            // With only /proc-checked targets there is nothing to poll, so this sleeps at most 20
            // ms before looking again.
            std::this_thread::sleep_for(std::chrono::milliseconds(left));
            continue;
        }
        const int n = poll(fds.data(), nfds_t(fds.size()), int(left));
        // EINTR simply repeats the loop; any other poll failure gives up and leaves the remaining
        // targets not done.
        if (n < 0 && errno != EINTR) return;
        for (size_t i = 0; i < fds.size(); ++i) {
            // A pidfd becomes readable when its process exits; HUP and ERR are also taken as
            // exited.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) polled[i]->done = true;
        }
    }
}

}  // namespace

bool IsVaroImageName(const std::string& name) { return name == "varo" || name == "Varo"; }

std::string ProcessImageName(pid_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, size_t(n));
    // A program replaced on disk while it runs still is that program.
    static const std::string kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        path.resize(path.size() - kDeleted.size());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<pid_t> FindVaroProcesses(const std::function<bool(pid_t)>& consider)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    const pid_t self = getpid();
    const long uid = long(getuid());
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long v = std::strtol(e->d_name, &end, 10);
        // Only entries whose whole name is a positive decimal number are processes; names such as
        // "self" are skipped.
        if (end == e->d_name || *end != '\0' || v <= 0) continue;
        const pid_t pid = pid_t(v);
        if (pid == self) continue;
        // consider runs before any /proc file is read, so a rejected pid costs nothing further.
        if (consider && !consider(pid)) continue;
        // A process that has vanished yields -1 here and is skipped, since the caller's uid is
        // never negative.
        if (RealUid(pid) != uid) continue;
        if (!IsVaroImageName(ProcessImageName(pid))) continue;
        found.push_back(pid);
    }
    closedir(proc);
    std::sort(found.begin(), found.end());
    return found;
}

StopOutcome StopProcesses(const std::vector<pid_t>& pids, int waitMs)
{
    StopOutcome out;
    std::vector<Target> targets;
    for (pid_t pid : pids) {
        // Non-positive pids and the caller itself are dropped and appear in no outcome list; kill
        // with 0 or -1 would reach whole groups of processes.
        if (pid <= 0 || pid == getpid()) continue;
        // The pidfd pins the process: a pid reused meanwhile is never signalled.
        const int fd = OpenPidfd(pid);
        // ESRCH means the process has already exited, so it counts as terminated without being
        // signalled; other pidfd errors leave fd at -1 and the signal goes by pid.
        if (fd < 0 && errno == ESRCH) {
            out.terminated.push_back(pid);
            continue;
        }
        if (SendSignal(pid, fd, SIGTERM) != 0) {
            if (errno == ESRCH) {
                out.terminated.push_back(pid);
            } else {
                // A failure such as EPERM puts the pid among those that could not be stopped.
                out.remaining.push_back(pid);
            }
            if (fd >= 0) close(fd);
            continue;
        }
        targets.push_back(Target{pid, fd, false});
    }

    // A negative waitMs is treated as 0, so every target still running goes straight on to
    // SIGKILL.
    WaitForExit(targets, Clock::now() + std::chrono::milliseconds(std::max(0, waitMs)));
    std::vector<Target> stubborn;
    for (Target& t : targets) {
        if (t.done) {
            out.terminated.push_back(t.pid);
            if (t.fd >= 0) close(t.fd);
        } else {
            stubborn.push_back(t);
        }
    }
    for (Target& t : stubborn) {
        // A target that vanished before SIGKILL is marked done; other signal failures leave it to
        // the second wait to decide.
        if (SendSignal(t.pid, t.fd, SIGKILL) != 0 && errno == ESRCH) t.done = true;
    }
    // SIGKILL takes effect at once; the wait only covers the kernel's clean-up.
    WaitForExit(stubborn, Clock::now() + std::chrono::seconds(2));
    for (Target& t : stubborn) {
        (t.done ? out.killed : out.remaining).push_back(t.pid);
        if (t.fd >= 0) close(t.fd);
    }
    return out;
}

StopOutcome StopVaro(int waitMs) { return StopProcesses(FindVaroProcesses(), waitMs); }

std::string LauncherDirectory()
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // A failed readlink gives ".", and an executable directly under the root gives "/" rather than
    // an empty string.
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

pid_t StartProgram(const std::string& path)
{
    struct stat st {};
    // Only an existing regular file with execute permission is spawned; a directory or a
    // non-executable file returns -1 before posix_spawn.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
        return -1;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    // The program outlives the launcher: a session of its own, plain signal dispositions.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The empty mask and default handling of every signal keep the child from inheriting signals
    // that the launcher blocks or ignores.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
    flags |= POSIX_SPAWN_SETSID;
#endif
    posix_spawnattr_setflags(&attr, flags);
    // Nothing the launcher has open (its display connection, pidfds) goes along.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Closes every descriptor from 3 upward in the child and keeps the standard three. With older
    // glibc, only descriptors marked close-on-exec are closed.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    std::string arg0 = path;
    // argv[0] is the full path; the copy gives posix_spawn the writable char* it takes.
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn takes the path as given, with no PATH search, and passes environ unchanged.
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

const std::vector<std::string>& ResetFileNames()
{
    static const std::vector<std::string> kNames = {"modepos", "default.ini", "tmp.vr",
                                                    "stand.ini"};
    return kNames;
}

void DeleteStateFiles(const std::string& dir)
{
    for (const std::string& name : ResetFileNames()) {
        const std::string path = dir + "/" + name;
        struct stat st {};
        // lstat is used so that a symbolic link is unlinked itself and its target left alone; a
        // missing entry or a directory is skipped.
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        (void)unlink(path.c_str());
    }
}

std::string WorkingDirectory()
{
    char buf[4096];
    // getcwd fails, for example, when the path does not fit in 4096 bytes.
    if (!getcwd(buf, sizeof buf)) return ".";
    return buf;
}
