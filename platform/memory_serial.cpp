/*
 * Wires pairs of in-memory ends through their peer_ pointers. The hub owns device ends in a map by
 * path, while host ends belong to whoever asked for them and are tracked by the hub only as raw
 * pointers in hosts_. Each side has to detach the other on destruction: a host removes itself
 * through Forget, and a dying hub nulls every host's hub_. Write queues a chunk in the peer's
 * inbox. DeliverRound walks all ends and has each one pass its inbox to EmitReceived.
 */
#include "platform/memory_serial.h"

#include "platform/timer.h"

// Device ends are open from construction and never close; host ends start closed until Open
// succeeds.
MemorySerialPort::MemorySerialPort(MemorySerialHub& hub, bool device) : hub_(&hub), device_(device) {
    open_ = device;
}

MemorySerialPort::~MemorySerialPort() {
    Disconnect();
    // Only host ends are in hosts_; device ends are owned by the hub's map.
    if (!device_ && hub_) hub_->Forget(this);
}

SerialOpenError MemorySerialPort::Open(const std::string& path) {
    if (device_) return SerialOpenError::None;
    if (open_) Close();
    path_ = path;
    // path_ is kept even when the open fails, so Path reports the last path tried.
    if (!hub_) return SerialOpenError::Gone;
    const SerialOpenError e = hub_->Connect(*this, path);
    if (e == SerialOpenError::None) {
        open_ = true;
        // Connect has already emptied the device's inbox, so both ends start with nothing waiting.
        inbox_.clear();
    }
    return e;
}

void MemorySerialPort::Disconnect() {
    if (peer_) {
        peer_->peer_ = nullptr;
        peer_ = nullptr;
    }
}

void MemorySerialPort::Close() {
    if (device_) return;  // a device end stays plugged in
    Disconnect();
    open_ = false;
    inbox_.clear();
}

void MemorySerialPort::DiscardBuffers() {
    // Only what waits for this end: what it wrote still reaches the far end.
    inbox_.clear();
}

void MemorySerialPort::Write(std::span<const uint8_t> bytes) {
    if (!open_ || bytes.empty()) return;
    written_.insert(written_.end(), bytes.begin(), bytes.end());
    ++writes_;
    // The chunk is tagged with the receiver's own write count. Gathering joins only equal tags, so
    // a chunk that arrived after the receiver wrote is not joined to earlier ones. Example: device
    // sends "A" (host count 0), host writes "Q" (count 1), device sends "B" (tag 1): "A" and "B"
    // are delivered separately.
    if (peer_) peer_->inbox_.push_back(Waiting{{bytes.begin(), bytes.end()}, peer_->writes_});
}

std::vector<uint8_t> MemorySerialPort::TakeWritten() {
    std::vector<uint8_t> w;
    w.swap(written_);
    return w;
}

void MemorySerialPort::Inject(std::vector<uint8_t> chunk) {
    // Tagged with this end's current count, like a chunk the peer wrote just now.
    if (!chunk.empty()) inbox_.push_back(Waiting{std::move(chunk), writes_});
}

int MemorySerialPort::DeliverPending() {
    if (delivering_) return 0;
    delivering_ = true;
    int n = 0;
    // Only the chunks present now: a handler that makes the far end answer at once queues
    // chunks for the next round.
    size_t count = inbox_.size();
    // Only host ends gather, and only while their hub exists.
    const bool gathers = !device_ && hub_ && hub_->Gathering();
    // Rechecking open_ stops delivery as soon as a handler closes or hangs up this end.
    while (count-- > 0 && !inbox_.empty() && open_) {
        std::vector<uint8_t> chunk = std::move(inbox_.front().bytes);
        const unsigned writes = inbox_.front().writes;
        inbox_.pop_front();
        while (gathers && count > 0 && !inbox_.empty() && inbox_.front().writes == writes &&
               !ReplyAwaited()) {
            chunk.insert(chunk.end(), inbox_.front().bytes.begin(), inbox_.front().bytes.end());
            inbox_.pop_front();
            // Joined chunks use up the snapshot count, so chunks queued by handlers still wait for
            // the next round.
            --count;
        }
        EmitReceived(chunk);
        ++n;
    }
    delivering_ = false;
    return n;
}

void MemorySerialPort::HangUp() {
    const bool wasOpen = open_;
    Disconnect();
    inbox_.clear();
    if (!device_) open_ = false;
    // The hang-up event is reported only for an end that was open, so a second hang-up is silent.
    if (wasOpen) EmitEvent(SerialEvent::HangUp);
}

MemorySerialHub::MemorySerialHub() = default;

MemorySerialHub::~MemorySerialHub() {
    StopTimer();
    for (MemorySerialPort* h : hosts_) {
        h->Disconnect();
        h->open_ = false;
        h->inbox_.clear();
        // With hub_ null, a later Open returns Gone and the port's destructor does not call back
        // into this dead hub.
        h->hub_ = nullptr;
    }
    hosts_.clear();
    devices_.clear();
}

MemorySerialPort& MemorySerialHub::Device(const std::string& path) {
    auto& slot = devices_[path];
    if (!slot) {
        slot.reset(new MemorySerialPort(*this, true));
        slot->path_ = path;
    }
    return *slot;
}

bool MemorySerialHub::HasDevice(const std::string& path) const { return devices_.count(path) != 0; }

void MemorySerialHub::RemoveDevice(const std::string& path) {
    auto it = devices_.find(path);
    if (it == devices_.end()) return;
    // The host is taken before Disconnect clears peer_ and before erase destroys the device end.
    MemorySerialPort* host = it->second->peer_;
    it->second->Disconnect();
    devices_.erase(it);
    // The hang-up comes after the erase, so a handler that reopens gets Gone.
    if (host) host->HangUp();
}

void MemorySerialHub::SetOpenError(const std::string& path, SerialOpenError error) {
    if (error == SerialOpenError::None)
        openErrors_.erase(path);
    else
        openErrors_[path] = error;
}

std::unique_ptr<MemorySerialPort> MemorySerialHub::CreatePort() {
    std::unique_ptr<MemorySerialPort> p(new MemorySerialPort(*this, false));
    hosts_.insert(p.get());
    return p;
}

SerialPortFactory MemorySerialHub::Factory() {
    return [this]() -> std::unique_ptr<SerialPort> { return CreatePort(); };
}

SerialOpenError MemorySerialHub::Connect(MemorySerialPort& host, const std::string& path) {
    auto e = openErrors_.find(path);
    // A configured error wins even over a path that has a device.
    if (e != openErrors_.end()) return e->second;
    auto it = devices_.find(path);
    if (it == devices_.end()) return SerialOpenError::Gone;
    MemorySerialPort& dev = *it->second;
    // The same host may reconnect; any other host is refused while the device is wired.
    if (dev.peer_ && dev.peer_ != &host) return SerialOpenError::InUse;
    dev.peer_ = &host;
    host.peer_ = &dev;
    dev.inbox_.clear();
    return SerialOpenError::None;
}

void MemorySerialHub::Forget(MemorySerialPort* port) { hosts_.erase(port); }

int MemorySerialHub::DeliverRound() {
    int n = 0;
    // Handlers may create or destroy ports; walk a snapshot and recheck membership.
    std::vector<MemorySerialPort*> ends;
    for (auto& [path, dev] : devices_) ends.push_back(dev.get());
    for (MemorySerialPort* h : hosts_) ends.push_back(h);
    for (MemorySerialPort* p : ends) {
        // A handler earlier in this round may have destroyed a host or removed a device; the
        // pointer is only compared until membership is confirmed.
        bool alive = hosts_.count(p) != 0;
        if (!alive) {
            for (auto& [path, dev] : devices_)
                if (dev.get() == p) alive = true;
        }
        if (alive) n += p->DeliverPending();
    }
    return n;
}

int MemorySerialHub::Deliver(int maxRounds) {
    int total = 0;
    for (int i = 0; i < maxRounds; ++i) {
        const int n = DeliverRound();
        // Stops at the first round that delivers nothing, so a quiet line costs one round.
        if (n == 0) break;
        total += n;
    }
    return total;
}

void MemorySerialHub::DeliverOnTimer(TimerService& timers, int periodMs) {
    StopTimer();
    timers_ = &timers;
    timerId_ = timers.Start(periodMs, [this] { DeliverRound(); });
}

void MemorySerialHub::StopTimer() {
    // -1 marks that no timer is running, so stopping twice does nothing.
    if (timers_ && timerId_ > 0) timers_->Stop(timerId_);
    timers_ = nullptr;
    timerId_ = -1;
}
