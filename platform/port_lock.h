#pragma once
// The lock file every serial program on Linux shares for a port: "LCK.." and the device's
// name in the lock folder, the holder's PID on its first line. Another program's lock is
// respected while its holder runs (a zombie runs no more); a stale one is removed where the
// folder allows it (that very file: one put there since the look is judged again, and where
// it cannot go back under its name it stays beside it as "<lock>.varo-moved.XXXXXX", never
// deleted), else ignored (the port's flock and exclusive mode still keep two programs apart). Ours is
// written whole under a temporary name that carries our PID (".varo-lck.<pid>.XXXXXX") and
// linked into place; one left by a process of this user that no longer runs is removed.
#include <functional>
#include <string>
#include <vector>

// The environment variable that names the lock folder instead of the system's (for tests,
// which must not meet other users' locks).
inline constexpr const char* kPortLockFolderVariable = "VARO_LOCK_DIR";

// The folder of the port lock files: the one the environment names where it is an absolute
// folder that takes files, else the first usable one of the system's lock folders (/var/lock,
// ...); "" when there is none. Unset, empty or unusable, the system's: the lock is never left
// out, and a value not taken is said on stderr (why, and the folder taken instead).
std::string PortLockFolder();

// The lock file's name for the port at path: "LCK.." and the device's path below /dev with
// '/' as '_' ("LCK..ttyUSB0", "LCK..pts_2"), as Qt's serial ports name it; for the devices
// directly in /dev it is the name of minicom, picocom and the other programs of the UUCP
// convention. A link (/dev/serial/by-id/...) names the device it leads to. Outside /dev, the
// file's own name.
std::string PortLockFileName(const std::string& path);

// Our lock file for one port, held from Take until Release (or the object goes). Its
// descriptor stays open, so that the file stays known for what it is until it is removed.
class PortLock {
public:
    enum class Result {
        Ours,        // the lock file is ours
        NoneOfOurs,  // none can be made (a stale one that may not be removed, a folder that
                     // takes no file): the port's own locks still keep others out
        InUse,       // another program holds the port
    };

    PortLock() = default;
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Takes the lock file at path, holding this process's PID in the ASCII form ("%10d\n").
    // When in use, why says what holds it (short, Chinese: the lock file and its holder's PID
    // and program, or what else stands in its place); "" when the holder is this very process.
    Result Take(const std::string& path, std::string& why);
    // Removes our lock file, only while its name still is that file.
    void Release();

private:
    std::string path_;
    int fd_ = -1;
};

// For tests: called with the lock's path once a lock there was judged stale, before it is
// moved aside (the moment another program may act too). Empty: none.
void SetStaleLockHookForTest(std::function<void(const std::string& lockPath)> hook);
// For tests: in place of renameat2(from, to, RENAME_NOREPLACE) (-1 and errno on failure), by
// which a lock moved aside by mistake goes back. Empty: the system's.
void SetPutBackRenameForTest(std::function<int(const std::string& from, const std::string& to)> rename);
// For tests: the system's lock folders, in the order they are tried. Empty: the real ones.
void SetSystemLockFoldersForTest(std::vector<std::string> folders);
