#pragma once
// Permission cases need a user that permissions apply to: root reads and writes everything.
// Run as root, OwnUser switches the process to a user id of its own (from the test's pid,
// with no account behind it, as the launcher tests do) and back when it goes; the saved id
// stays root so that the switch back is allowed. Run as another user it changes nothing.
// Files made meanwhile belong to that user: hand it the folders with Give().
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OwnUser {
public:
    OwnUser()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        const int n = ::getgroups(0, nullptr);
        groups_.resize(n > 0 ? size_t(n) : 0);
        if (n > 0) (void)::getgroups(n, groups_.data());
        if (::setgroups(0, nullptr) != 0) return;
        if (::setresgid(uid(), uid(), 0) != 0 || ::setresuid(uid(), uid(), 0) != 0) {
            Restore();
            return;
        }
        switched_ = true;
        ok_ = true;
    }
    ~OwnUser() { Restore(); }
    OwnUser(const OwnUser&) = delete;
    OwnUser& operator=(const OwnUser&) = delete;

    // False when the switch was not possible (a user namespace that does not map the id).
    bool ok() const { return ok_; }
    // The id the cases run under.
    static uid_t uid() { return ::geteuid() == 0 ? uid_t(1000000 + ::getpid()) : ::geteuid(); }
    // Before the switch: path (made by root) becomes the user's.
    static void Give(const std::string& path)
    {
        if (::geteuid() == 0) (void)!::chown(path.c_str(), uid(), uid());
    }

private:
    void Restore()
    {
        if (::getuid() != 0 && !switched_) return;
        (void)!::setresuid(0, 0, 0);
        (void)!::setresgid(0, 0, 0);
        if (!groups_.empty()) (void)!::setgroups(groups_.size(), groups_.data());
        switched_ = false;
    }
    std::vector<gid_t> groups_;
    bool switched_ = false;
    bool ok_ = false;
};

// A reader that opens a FIFO in the blocking way waits for a writer for ever. So that such a
// fault fails the test instead of hanging the suite, the guard opens the FIFO itself after
// limit, and again every 50 ms (which lets a reader's open() return, to an empty pipe),
// and says so. Under OwnUser the guard runs as that user too: the FIFO must be the user's.
class FifoGuard {
public:
    FifoGuard(std::string path, std::chrono::milliseconds limit = std::chrono::seconds(5))
        : path_(std::move(path)), thread_([this, limit] {
              std::unique_lock<std::mutex> lock(m_);
              if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
              // Every reader that waits from now on is let go, until the test is done.
              do {
                  released_ = true;
                  const int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) ::close(fd);
              } while (!cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; }));
          })
    {
    }
    ~FifoGuard() { Stop(); }
    // True when a reader had to be let go: it waited in open().
    bool Released()
    {
        Stop();
        return released_;
    }

private:
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    std::string path_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread thread_;
};
