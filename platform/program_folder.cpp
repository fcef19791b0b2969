#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.h"
#include "platform/file_reasons.h"

int ProbeFolderWritable(const std::string& dir) {
    std::string tmpl = TemporaryFileTemplate(dir + "/.varo-probe");
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return errno ? errno : EACCES;
    ::close(fd);
    ::unlink(tmpl.c_str());
    return 0;
}

namespace {

// "" for a folder of this user only (not a link, owned by the user, closed to group and
// others), else why it is not one.
std::string NotPrivateReason(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return ReadFailureReason(errno);
    if (S_ISLNK(st.st_mode)) return "是链接，不是文件夹";
    if (!S_ISDIR(st.st_mode)) return "不是文件夹";
    if (st.st_uid != ::geteuid())
        return "属于另一个用户（uid " + std::to_string(static_cast<unsigned long>(st.st_uid)) + "）";
    if (st.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("其他用户也可以访问（权限 ") + mode + "）";
    }
    return "";
}

}  // namespace

std::string UserRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase, RuntimeDirRefusal* refused) {
    if (xdgRuntimeDir && xdgRuntimeDir[0] == '/' && NotPrivateReason(xdgRuntimeDir).empty()) return xdgRuntimeDir;
    const std::string own = tmpBase + "/varo-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    // mkdir never follows a link of that name; what is there already must pass the test.
    std::string why;
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        why = WriteFailureReason(errno);
    else
        why = NotPrivateReason(own);
    if (why.empty()) return own;
    if (refused) *refused = {own, why};
    return "";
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
