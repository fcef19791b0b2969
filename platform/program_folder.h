#pragma once
// The program folder at start: whether files can be made in it, and where the lock that keeps
// a second copy out goes when the folder itself cannot hold one.
#include <string>
#include <sys/types.h>

// 0 when a new file can be made in dir (a probe file is made and removed again), else the
// errno of the failed try.
int ProbeFolderWritable(const std::string& dir);

// Why the fallback runtime folder was not used: its path and a short Chinese reason (a link,
// another user's, open to others, cannot be made).
struct RuntimeDirRefusal {
    std::string path;
    std::string reason;
};

// The user's own folder for runtime files: xdgRuntimeDir (the value of $XDG_RUNTIME_DIR, may
// be null) when it is an absolute folder of this user that no one else may enter, else
// tmpBase + "/varo-<uid>", made with mode 0700 when missing and used only on the same terms
// (never through a link). "" when neither can be used; refused (if given) then says why not.
std::string UserRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase = "/tmp",
                           RuntimeDirRefusal* refused = nullptr);

// The lock file name for the program folder dir in that runtime folder: keyed by the folder's
// canonical path, so every way of naming the folder meets the same lock.
std::string FolderLockName(const std::string& dir);
