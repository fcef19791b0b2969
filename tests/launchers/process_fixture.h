#pragma once
// Real processes for the launcher tests: a private folder, copies of small programs under the
// names the launchers look for, children started with fork/exec and waited for with bounds.
//
// The launcher programs themselves stop every Varo of their user. Run as root, the tests that
// start them switch first to a user id of their own (from the test's pid, with no account
// behind it), so that no other Varo on the machine is touched, not even one of a test running
// in parallel; without root those tests are skipped for the same reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;


inline long long MonotonicMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Polls cond every 10 ms until it holds or limitMs passed.
inline bool WaitUntil(const std::function<bool()>& cond, long long limitMs)
{
    const long long end = MonotonicMs() + limitMs;
    while (!cond()) {
        if (MonotonicMs() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct ChildOptions {
    std::string cwd;
    std::map<std::string, std::string> env;  // added to the test's environment
    bool asOtherUser = false;  // the fixture's own user id (needs root)
    bool readyByte = false;  // wait for one byte on the child's standard output
};

class ProcessFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/varo-launch-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        chmod(dir.c_str(), 0755);
        otherUid = uid_t(1000000 + getpid());
    }

    void TearDown() override
    {
        for (pid_t pid : children) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (pid_t pid : strangers) kill(pid, SIGKILL);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static bool IsRoot() { return geteuid() == 0; }
    // Root, and the fixture's user id can be taken (a user namespace may not map it).
    bool CanRunAsOtherUser() const
    {
        if (!IsRoot()) return false;
        const pid_t pid = fork();
        if (pid == 0)
            _exit(setgroups(0, nullptr) == 0 && setgid(otherUid) == 0 && setuid(otherUid) == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    // A folder under the test's folder, owned by the other user when run as root.
    std::string MakeDir(const std::string& name)
    {
        const std::string d = dir + "/" + name;
        fs::create_directories(d);
        if (IsRoot()) (void)!chown(d.c_str(), otherUid, otherUid);
        return d;
    }

    // A copy of an executable (never a link: a launcher finds its folder through its own file).
    static void CopyProgram(const std::string& from, const std::string& to)
    {
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    }

    // Starts path with args; -1 when it could not be started.
    pid_t Start(const std::string& path, const std::vector<std::string>& args,
                const ChildOptions& o = {})
    {
        int ready[2] = {-1, -1};
        if (o.readyByte && pipe2(ready, O_CLOEXEC) != 0) return -1;
        std::vector<std::string> argvs{path};
        argvs.insert(argvs.end(), args.begin(), args.end());
        const pid_t pid = fork();
        if (pid == 0) {
            if (o.readyByte) dup2(ready[1], 1);
            if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
            for (const auto& [k, v] : o.env) setenv(k.c_str(), v.c_str(), 1);
            if (o.asOtherUser) {
                if (setgroups(0, nullptr) != 0 || setgid(otherUid) != 0 || setuid(otherUid) != 0)
                    _exit(126);
            }
            std::vector<char*> argv;
            for (std::string& a : argvs) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        if (pid < 0) return -1;
        children.push_back(pid);
        if (o.readyByte) {
            close(ready[1]);
            pollfd p{ready[0], POLLIN, 0};
            char b = 0;
            const bool ok = poll(&p, 1, 10000) == 1 && read(ready[0], &b, 1) == 1;
            close(ready[0]);
            if (!ok) return -1;
        }
        return pid;
    }

    // Waits for a child to end (at most limitMs); its wait status, or -1 while it runs.
    int WaitChild(pid_t pid, long long limitMs)
    {
        int status = -1;
        const bool done = WaitUntil(
            [&] {
                int s = 0;
                if (waitpid(pid, &s, WNOHANG) != pid) return false;
                status = s;
                return true;
            },
            limitMs);
        if (done) std::erase(children, pid);
        return done ? status : -1;
    }

    static bool Alive(pid_t pid)
    {
        int s = 0;
        return kill(pid, 0) == 0 && waitpid(pid, &s, WNOHANG) == 0;
    }

    std::string dir;
    uid_t otherUid = 0;
    std::vector<pid_t> children;
    std::vector<pid_t> strangers;  // processes started by our children
};
