#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int ProbeFolderWritable(const std::string& dir) {
    std::string tmpl = dir + "/.varo-probe.XXXXXX";
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errno ? errno : EACCES;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return 0;
}

namespace {

// A folder of this user only: not a link, owned by the user, closed to group and others.
bool PrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::string UserRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && PrivateFolder(xdgRuntimeDir)) return xdgRuntimeDir;
    const std::string own = tmpBase + "/varo-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    // mkdir never follows a link of that name; what is there already must pass the test.
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return "";
    return PrivateFolder(own) ? own : "";
}

std::string FolderLockName(const std::string& dir) {
    std::string canonical = dir;
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
        canonical = real;
        std::free(real);
    }
    // FNV-1a, 64 bits: a short stable name; the path itself may be long or hold any byte.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : canonical) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof name, "folder-%016llx.lock", static_cast<unsigned long long>(h));
    return name;
}
