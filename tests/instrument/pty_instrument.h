#pragma once
// An instrument with exact timings on a pseudo-terminal: a thread of its own writes pieces
// at given moments and sees the frames the host writes. For faults that live in the real
// port's timing (what a reader gathers, what begins a chunk).
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument/frames.h"

class PtyInstrument {
public:
    using Clock = std::chrono::steady_clock;
    using Bytes = std::vector<uint8_t>;

    PtyInstrument()
    {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        path_ = name;
    }
    ~PtyInstrument()
    {
        Stop();
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }
    PtyInstrument(const PtyInstrument&) = delete;
    PtyInstrument& operator=(const PtyInstrument&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

    // Runs body on the instrument's thread (once); it ends by itself or at Stop.
    void Run(std::function<void(PtyInstrument&)> body)
    {
        thread_ = std::thread([this, body = std::move(body)] {
            body(*this);
            done_ = true;
            while (!stop_) SleepFor(std::chrono::milliseconds(1));  // still reads the host
        });
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool Stopping() const { return stop_; }
    bool Done() const { return done_; }

    // On the instrument's thread: writes the bytes at once. A line that nobody reads and
    // that is full loses them, as a real one would; the instrument never waits for it.
    void Write(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size() && !stop_) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR)
                return;
        }
    }
    // On the instrument's thread: waits until t, reading what the host writes meanwhile.
    void SleepUntil(Clock::time_point t)
    {
        for (;;) {
            ReadHost();
            const auto now = Clock::now();
            if (now >= t || stop_) return;
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(t - now);
            timespec ts{static_cast<time_t>(left.count() / 1000000000),
                        static_cast<long>(left.count() % 1000000000)};
            pollfd p{master_, POLLIN, 0};
            ::ppoll(&p, 1, &ts, nullptr);
        }
    }
    template <class D>
    void SleepFor(D d)
    {
        SleepUntil(Clock::now() + d);
    }
    // Bytes in the tty that the port has not read yet.
    int Unread() const
    {
        int n = 0;
        ::ioctl(slave_, FIONREAD, &n);
        return n;
    }

    // Command bytes of the frames the host wrote, in order (any thread).
    std::vector<uint8_t> Commands() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }
    // Every byte the host wrote, in order (any thread).
    Bytes Received() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    int Count(uint8_t cmd) const
    {
        int n = 0;
        for (uint8_t c : Commands()) n += c == cmd;
        return n;
    }

private:
    void ReadHost()
    {
        uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            rx_.insert(rx_.end(), buf, buf + n);
            std::lock_guard<std::mutex> lock(mutex_);
            received_.insert(received_.end(), buf, buf + n);
        }
        size_t i = 0;
        std::lock_guard<std::mutex> lock(mutex_);
        while (i + 5 <= rx_.size()) {
            if (rx_[i] == kFrameHead0 && rx_[i + 1] == kFrameHead1) {
                commands_.push_back(rx_[i + 2]);
                i += 5;
            } else {
                ++i;
            }
        }
        rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(i));
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::vector<uint8_t> commands_;
    Bytes received_;
    Bytes rx_;
};
