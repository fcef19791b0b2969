#include "sim/pty_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "sim/pacer.h"

namespace {

// Bytes the simulator may have waiting for the line before it holds its own clock: a host that
// stalls (a loaded machine) then sees the instrument pause rather than lose readings.
constexpr size_t kBacklogLimit = 64 * 1024;
// A full line that takes nothing for this long is looked at: is anybody there?
constexpr auto kAbandonedAfter = std::chrono::milliseconds(100);
constexpr int kAbandonedLookMs = 100;

// The runner's own descriptor of the slave only keeps the line open and carries ioctls:
// read-only, so that its close is told apart from a client's.
int OpenOwnSlave(int master, const std::string& path) {
    const int flags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::ioctl(master, TIOCGPTPEER, flags);
    return fd >= 0 ? fd : ::open(path.c_str(), flags);
}

class PtySimulatorImpl : public PtySimulator {
public:
    PtySimulatorImpl(const SimOptions& options, int master, int slave, std::string path)
        : sim_(options), pacer_(sim_, 0.0), master_(master), slave_(slave), path_(std::move(path)) {
        if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        WatchCloses();
        thread_ = std::thread([this] { Run(); });
    }
    ~PtySimulatorImpl() override { Stop(); }

    const std::string& path() const override { return path_; }
    int ScansSent() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return sim_.ScansSent();
    }
    int AcksSent() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return sim_.AcksSent();
    }
    void SetOptions(const SimOptions& options) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            sim_.SetOptions(options);
        }
        Wake();  // the speed or a hang-up time may have changed
    }
    void Stop() override {
        stop_ = true;
        Wake();
        if (thread_.joinable()) thread_.join();
        CloseFds();
        if (closes_ >= 0) ::close(closes_);
        closes_ = -1;
        for (int& fd : wake_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

private:
    void Wake() {
        if (wake_[1] < 0) return;
        const uint8_t b = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
    }

    // A client that set the exclusive mode (TIOCEXCL, as serial ports are opened) and died
    // without clearing it would leave the port refused to every later non-root client: the
    // runner's own descriptor keeps the line from its last close, which is where a real port
    // loses the flag. So every close of the slave is watched, and once no client has it open
    // any more the runner clears the flag itself.
    void WatchCloses() {
        closes_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (closes_ < 0) return;
        if (::inotify_add_watch(closes_, path_.c_str(), IN_CLOSE) < 0) {
            ::close(closes_);
            closes_ = -1;
        }
    }

    // Reads the waiting events: whether a descriptor was closed, and whether one of a writer
    // was (a client's; the runner's own is read-only).
    struct Closes {
        bool any = false;
        bool writer = false;
    };
    Closes ReadCloses() {
        alignas(inotify_event) char buf[4096];
        Closes c;
        for (;;) {
            const ssize_t n = ::read(closes_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->mask & IN_CLOSE) c.any = true;
                if (e->mask & IN_CLOSE_WRITE) c.writer = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return c;
    }

    // Inotify cannot count the clients (equal events in a row are merged), so the line tells:
    // with the flag lifted, the runner closes its own descriptor, and the master reports a
    // hang-up only when that was the last one. Then it reopens, and puts the flag back when a
    // client is still there.
    enum class Look { NotExclusive, Released, Held };
    Look LookAtTheLine() {
        int exclusive = 0;
        if (slave_ < 0 || ::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || !exclusive)
            return Look::NotExclusive;
        ::ioctl(slave_, TIOCNXCL);
        ::close(slave_);
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 0);
        const bool gone = (p.revents & POLLHUP) != 0;
        slave_ = OpenOwnSlave(master_, path_);
        if (gone || slave_ < 0) return Look::Released;
        ::ioctl(slave_, TIOCEXCL);
        return Look::Held;
    }

    // Whether no client has the line open: the runner closes its own descriptor and the master
    // tells (a hang-up) whether that was the last one. A line in exclusive mode has its client.
    bool NoClient() {
        int exclusive = 0;
        if (slave_ < 0 || (::ioctl(slave_, TIOCGEXCL, &exclusive) == 0 && exclusive)) return false;
        ::close(slave_);
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 0);
        slave_ = OpenOwnSlave(master_, path_);
        return (p.revents & POLLHUP) != 0;
    }

    // A line that has taken nothing for a while with nobody at it loses what waits, as a serial
    // line does: the next client gets the readings of its own time, not a burst of old ones.
    // A client that is only slow keeps the held clock.
    void LookForAnAbandonedLine() {
        const auto now = std::chrono::steady_clock::now();
        if (backlog_.empty()) {
            fullSince_.reset();
            return;
        }
        if (!fullSince_) fullSince_ = now;
        if (now - *fullSince_ < kAbandonedAfter) return;
        fullSince_ = now;
        if (!NoClient()) return;
        backlog_.clear();
        backlogBytes_ = 0;
        if (slave_ >= 0) ::tcflush(slave_, TCIFLUSH);
    }

    // The close is told before the line has let the descriptor go, so a client still seen
    // is looked for again a little later, a few times.
    static constexpr int kLookAgainMs[] = {10, 100, 1000};

    void LookAfterAClose() {
        Look look = LookAtTheLine();
        // Again at once when a client closed while the runner looked.
        for (int round = 0; round < 8 && look != Look::NotExclusive && ReadCloses().writer; ++round)
            look = LookAtTheLine();
        if (look == Look::Held && lookAgain_ < static_cast<int>(std::size(kLookAgainMs))) {
            lookAgainAt_ = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(kLookAgainMs[lookAgain_]);
            ++lookAgain_;
        } else {
            lookAgainAt_.reset();
        }
    }

    void OnSlaveEvents() {
        if (!ReadCloses().any) return;
        lookAgain_ = 0;
        LookAfterAClose();
    }

    // Milliseconds until the next look (-1 none).
    int MsUntilLookAgain() const {
        if (!lookAgainAt_) return -1;
        const auto left = *lookAgainAt_ - std::chrono::steady_clock::now();
        return static_cast<int>(std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }

    // How long the thread may sleep: until the simulator's next reading or answer is due,
    // a host write, a wake-up, or room on a full line. Never busy: a quiet instrument sleeps.
    int PollTimeoutMs(double dueMs) const {
        if (!std::isfinite(dueMs)) return wake_[0] >= 0 ? -1 : 100;
        return static_cast<int>(std::clamp(std::ceil(dueMs), 0.0, 60000.0));
    }

    void CloseFds() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        master_ = slave_ = -1;
    }

    void WriteBacklog() {
        while (!backlog_.empty()) {
            std::vector<uint8_t>& c = backlog_.front();
            const ssize_t n = ::write(master_, c.data(), c.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // EAGAIN: the line is full, try on the next round
            }
            backlogBytes_ -= static_cast<size_t>(n);
            if (static_cast<size_t>(n) < c.size()) {
                c.erase(c.begin(), c.begin() + n);
                return;
            }
            backlog_.pop_front();
        }
    }

    static double MsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    void Run() {
        uint8_t buf[512];
        std::vector<uint8_t> received;
        int timeoutMs = 0;
        while (!stop_) {
            pollfd p[3] = {{master_, short(POLLIN | (backlog_.empty() ? 0 : POLLOUT)), 0},
                           {wake_[0], POLLIN, 0},
                           {closes_, POLLIN, 0}};
            ::poll(p, 3, timeoutMs);
            // A line in error would wake the poll at once, again and again.
            if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (wake_[0] >= 0 && (p[1].revents & POLLIN)) {
                uint8_t drain[64];
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            if (closes_ >= 0 && (p[2].revents & POLLIN))
                OnSlaveEvents();
            else if (MsUntilLookAgain() == 0)
                LookAfterAClose();
            received.clear();
            for (;;) {
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n <= 0) break;
                received.insert(received.end(), buf, buf + n);
            }
            std::vector<std::vector<uint8_t>> chunks;
            bool hungUp = false;
            double due = 0.0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // The instrument reaches the moment the bytes came before it handles them.
                chunks = pacer_.Step(MsSince(start_), received, backlogBytes_ >= kBacklogLimit);
                hungUp = sim_.HungUp();
                due = pacer_.MsUntilDue();
            }
            for (auto& c : chunks) {
                backlogBytes_ += c.size();
                backlog_.push_back(std::move(c));
            }
            const size_t before = backlogBytes_;
            WriteBacklog();
            if (backlogBytes_ < before) fullSince_.reset();  // the line takes
            LookForAnAbandonedLine();
            if (hungUp) {
                // The line goes dead: closing both sides hangs up whoever has it open.
                CloseFds();
                return;
            }
            // A full line is waited for by POLLOUT; a held clock (backlog over the limit)
            // resumes once the line has taken some of it.
            timeoutMs = backlogBytes_ >= kBacklogLimit ? -1 : PollTimeoutMs(due);
            if (timeoutMs < 0 && wake_[0] < 0) timeoutMs = 100;
            if (!backlog_.empty() && (timeoutMs < 0 || timeoutMs > kAbandonedLookMs))
                timeoutMs = kAbandonedLookMs;
            if (const int look = MsUntilLookAgain(); look >= 0 && (timeoutMs < 0 || look < timeoutMs))
                timeoutMs = look;
        }
    }

    mutable std::mutex mutex_;
    Simulator sim_;
    SimPacer pacer_;  // its clock: ms since start_
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    int master_;
    int slave_;
    std::string path_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    int closes_ = -1;  // inotify descriptor watching the slave's closes
    std::optional<std::chrono::steady_clock::time_point> lookAgainAt_;
    int lookAgain_ = 0;  // looks after the last close
    std::deque<std::vector<uint8_t>> backlog_;
    size_t backlogBytes_ = 0;
    std::optional<std::chrono::steady_clock::time_point> fullSince_;  // taking nothing since
    std::thread thread_;
};

bool SplitDoubles(const std::string& text, std::vector<double>& out) {
    out.clear();
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        char* end = nullptr;
        const double v = std::strtod(item.c_str(), &end);
        if (item.empty() || !end || *end != '\0') return false;
        out.push_back(v);
    }
    return !out.empty();
}

}  // namespace

std::unique_ptr<PtySimulator> StartSimulatorOnPty(const SimOptions& options, std::string* error) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error) *error = std::string("openpty: ") + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B115200);
        ::cfsetospeed(&t, B115200);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    // The runner keeps its own slave descriptor so that the master never reads EIO while
    // no program has the port open.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    if (const int own = OpenOwnSlave(master, name); own >= 0) {
        ::close(slave);
        slave = own;
    } else {
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
    return std::make_unique<PtySimulatorImpl>(options, master, slave, name);
}

std::string SimOptionsHelp() {
    return "options:\n"
           "  --conc C1[,C2...]        concentration of each element (peak height follows it)\n"
           "  --potential E1[,E2...]   peak potential of each element, mV (default: the peak\n"
           "                           follows the scan, at point 30, the next element 40\n"
           "                           points further)\n"
           "  --height H1[,H2...]      counts per unit of concentration\n"
           "  --width W                peak width (standard deviation), mV\n"
           "  --speed F                run F times faster than real time (and the line rate)\n"
           "  --noise N                noise, counts (standard deviation)\n"
           "  --baseline B --slope S   baseline counts at point 0, counts per point\n"
           "  --number-scans           scan number in points 0 and 1\n"
           "  --chunk N                bytes per chunk of a streaming scan\n"
           "  --seed N\n"
           "  --range-source UA        range test: source current at range steps 1..6, uA\n"
           "  --range-error P1[,P2...] range test: error in % of range steps 1, 2, ...\n"
           "faults:\n"
           "  --lost-ack P --ack-delay MS --split P --garbage P --short-scan P --hang-up-after MS\n";
}

bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string* error) {
    std::vector<double> conc, pot, height;
    auto fail = [error](const std::string& m) {
        if (error) *error = m;
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        auto number = [&](double& d) {
            std::string v;
            if (!value(v)) return false;
            char* end = nullptr;
            d = std::strtod(v.c_str(), &end);
            return !v.empty() && end && *end == '\0';
        };
        std::string v;
        double d = 0;
        if (a == "--conc") {
            if (!value(v) || !SplitDoubles(v, conc)) return fail("bad --conc");
        } else if (a == "--potential") {
            if (!value(v) || !SplitDoubles(v, pot)) return fail("bad --potential");
        } else if (a == "--height") {
            if (!value(v) || !SplitDoubles(v, height)) return fail("bad --height");
        } else if (a == "--range-error") {
            std::vector<double> percent;
            if (!value(v) || !SplitDoubles(v, percent)) return fail("bad --range-error");
            options.rangeTestError.clear();
            for (double p : percent) options.rangeTestError.push_back(p / 100.0);
        } else if (a == "--range-source") {
            if (!number(d) || d <= 0) return fail("bad --range-source");
            options.rangeTestMicroAmps = d;
        } else if (a == "--number-scans") {
            options.numberScans = true;
        } else if (a == "--width" || a == "--speed" || a == "--noise" || a == "--baseline" ||
                   a == "--slope" || a == "--chunk" || a == "--seed" || a == "--lost-ack" ||
                   a == "--ack-delay" || a == "--split" || a == "--garbage" ||
                   a == "--short-scan" || a == "--hang-up-after") {
            if (!number(d)) return fail("bad " + a);
            if (a == "--width") {
                for (auto& e : options.elements) e.widthMv = d;
            } else if (a == "--speed") {
                if (d <= 0) return fail("bad --speed");
                options.speed = d;
            } else if (a == "--noise") options.noise = d;
            else if (a == "--baseline") options.baseline = d;
            else if (a == "--slope") options.slope = d;
            else if (a == "--chunk") options.chunkBytes = static_cast<int>(d);
            else if (a == "--seed") options.seed = static_cast<uint32_t>(d);
            else if (a == "--lost-ack") options.faults.lostAckRate = d;
            else if (a == "--ack-delay") options.faults.ackDelayMs = static_cast<int>(d);
            else if (a == "--split") options.faults.splitRate = d;
            else if (a == "--garbage") options.faults.garbageRate = d;
            else if (a == "--short-scan") options.faults.shortScanRate = d;
            else options.faults.hangUpAfterMs = static_cast<long long>(d);
        } else {
            return fail("unknown option " + a);
        }
    }
    const size_t n = std::max({conc.size(), pot.size(), height.size(), options.elements.size()});
    const SimElement proto = options.elements.empty() ? SimElement{} : options.elements.front();
    options.elements.resize(n, proto);
    for (size_t k = 0; k < n; ++k) {
        // Further elements without a given potential sit after the one before: 40 points on
        // when it follows the scan, 40 mV when its potential is fixed. Element 2's default
        // peak at point 70 lies in element 2's default window too.
        SimElement& e = options.elements[k];
        if (k < pot.size()) {
            e.potentialMv = pot[k];
        } else if (k > 0) {
            const SimElement& before = options.elements[k - 1];
            e.potentialMv = std::isnan(before.potentialMv) ? before.potentialMv : before.potentialMv - 40.0;
            e.scanPoint = before.scanPoint + 40.0;
        }
        if (k < conc.size()) e.concentration = conc[k];
        if (k < height.size()) e.countsPerUnit = height[k];
    }
    return true;
}
