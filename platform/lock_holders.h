#pragma once
// What the system tells of the holder of a lock: whether a process still runs, the name of its
// program, and who holds a flock on a file (/proc/locks).
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

// True while pid is a process that runs: kill reaches it (or refuses: another user's) and it
// is no zombie, a process that has ended and that its parent has not reaped yet.
bool ProcessRuns(pid_t pid);
// The name the system shows for pid's program (/proc/<pid>/comm, control characters as '?');
// "" where it shows none.
std::string ProgramOf(pid_t pid);
// The processes that hold a flock on the file st was taken of, as /proc/locks tells; empty
// where it tells nothing.
std::vector<pid_t> FlockHolders(const struct stat& st);
// The holder a lock file open as fd names: the PID on its first line, in the ASCII form
// ("%10d\n", "%d\n") or in the form of Qt's lock files (the PID, then the program's and the
// host's names); 0 when the first line is no PID.
pid_t PidInLockFile(int fd);
// "PID 1234，程序 minicom" (without the program where the system shows none).
std::string HolderText(pid_t pid);
