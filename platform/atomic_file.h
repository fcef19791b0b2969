#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to a
// temporary file in the same folder, are flushed to disk and then renamed over the old file,
// which keeps its permissions. A file without write permission is never replaced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();  // discards the temporary file unless Commit succeeded
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file. False when the target may not be replaced (read-only)
    // or the folder does not allow a new file.
    bool Open();
    bool Write(const void* data, size_t size);
    // Flushes the written bytes to disk (Commit does it too when not done before).
    bool Sync();
    // Gives the temporary file the target's permissions and renames it into place.
    bool Commit();
    void Abort();

    const std::string& error() const { return error_; }
    // errno of the failure behind error() (0 when there was none to give).
    int errorNumber() const { return errno_; }
    const std::string& path() const { return path_; }

private:
    bool Fail(const std::string& what, int err);
    std::string path_;
    std::string tmpPath_;
    std::string error_;
    int errno_ = 0;
    int fd_ = -1;
    bool synced_ = false;
    bool haveMode_ = false;
    unsigned mode_ = 0;
};

// Writes data as the whole content of path through AtomicFile. On false the old file (if
// any) is unchanged and error (if given) tells why.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     std::string* error = nullptr);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string* error = nullptr) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

enum class ReadStatus { Ok, Missing, Failed };
// Reads the whole file, opened read-only. Only a regular file is read: it is opened without
// waiting, so a FIFO, a folder or a device in its place is Failed at once. On Failed, error
// gets the path and the system's reason, reason a short Chinese one.
ReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                         std::string* error = nullptr, std::string* reason = nullptr);
// A short Chinese reason for an errno of a failed read ("没有读取权限", "磁盘读写错误", ...).
std::string ReadFailureReason(int err);

bool FileExists(const std::string& path);
// The mode a new file gets under the user's umask (0644 under 022).
unsigned NewFileMode();
// True when the file exists and carries no write permission at all (the read-only mark).
bool IsReadOnlyFile(const std::string& path);

// A short Chinese reason for an errno of a failed write ("没有写入权限", "磁盘空间不足", ...).
std::string WriteFailureReason(int err);

// True when name is a temporary file AtomicFile made for one of targets (target + "." and
// six letters or digits) in the same folder.
bool IsTemporaryFileOf(const std::string& name, const std::vector<std::string>& targets);
// Removes from dir the temporary files that interrupted writes of targets (file names in
// dir) left behind, and nothing else. Call only while no other writer may be at work in dir.
// Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& dir, const std::vector<std::string>& targets);

// An exclusive lock for a folder, held on a small file in it (flock) for as long as the
// object lives; the kernel releases it when the process ends, also on a crash.
class DirectoryLock {
public:
    enum class Result {
        Held,        // this process holds the lock now
        Busy,        // another process holds it
        Unavailable, // the lock file can neither be created nor opened (a read-only folder),
                     // or what stands under its name cannot hold a lock
    };
    DirectoryLock() = default;
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    Result Acquire(const std::string& dir, const std::string& name);
    void Release();
    bool held() const { return fd_ >= 0; }
    // After Unavailable: why, short and in Chinese (what stands there, or the system's reason).
    const std::string& reason() const { return reason_; }

private:
    int fd_ = -1;
    std::string reason_;
};
