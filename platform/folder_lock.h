#pragma once
// The lock that keeps a second copy out of a folder.
#include <sys/types.h>

#include <string>

// Who holds a folder's lock that this process could not take.
struct FolderLockHolder {
    pid_t pid = 0;          // 0: the system does not tell
    std::string program;    // its program's name, where the system shows it
    bool varo = false;      // a program of this one's name (/proc/<pid>/comm), whatever
                            // the lock file says
    bool ofFolder = false;  // the folder itself is locked (its lock file was free)
};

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

    // With lockFolder the folder itself is locked too (flock on the folder), which no removal
    // or replacement of the lock file undoes; where the folder cannot be opened (no read
    // permission) or locked (some network file systems), the file's lock stands alone. A
    // lock file this call made is removed again when the folder is found held (Busy).
    Result Acquire(const std::string& dir, const std::string& name, bool lockFolder = false);
    void Release();
    bool held() const { return fd_ >= 0; }
    bool folderLocked() const { return folderFd_ >= 0; }
    // True while the lock file's name still names the file held. When the name has gone, it
    // is taken again (a new file, locked); false when that cannot be done or another file
    // stands there.
    bool EnsureNameHeld();
    // After Unavailable: why, short and in Chinese (what stands there, or the system's reason).
    const std::string& reason() const { return reason_; }
    // After Busy: who holds the lock, as far as the system tells.
    const FolderLockHolder& holder() const { return holder_; }

private:
    int fd_ = -1;
    int folderFd_ = -1;
    std::string path_;
    std::string reason_;
    FolderLockHolder holder_;
};
