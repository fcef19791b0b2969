#pragma once
// A program of another name than the test's ("sleep"), running until the object goes. With
// hold, it holds that file or folder open (read-only, as any user who may read it can) with a
// flock on it; with uid (the test runs as root), it does so as that user; with writePid, it
// opens the file for writing and puts its PID in it, as a Varo does in its lock file.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

class OtherProgram {
public:
    explicit OtherProgram(const std::string& hold = "", uid_t uid = static_cast<uid_t>(-1), bool writePid = false)
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char ok = 1;
            if (uid != static_cast<uid_t>(-1))
                ok = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                     ::setresuid(uid, uid, uid) == 0;
            if (ok && !hold.empty()) {
                const int fd = ::open(hold.c_str(), (writePid ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK);
                ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
                if (ok && writePid) {
                    char pid[16];
                    const int n = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(::getpid()));
                    ok = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid, size_t(n), 0) == n;
                }
            }
            [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
            ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        char ok = 0;
        ok_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        // The exec has happened once the program's name is the new one.
        for (int i = 0; ok_ && i < 2000; ++i) {
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "sleep") return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ok_ = false;
    }
    ~OtherProgram()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    // False when it could not be started or could not take its lock.
    bool ok() const { return ok_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool ok_ = false;
};
