#include "platform/kept_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/same_file.h"

namespace {

bool WriteAll(int fd, const uint8_t* p, size_t n, off_t at) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Copies the data of in to out piece by piece; the holes of a sparse file stay holes.
bool CopyData(int in, int out, off_t size) {
    std::vector<uint8_t> buf(1 << 20);
    off_t pos = 0;
    while (pos < size) {
        off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // only a hole is left
            data = pos;                 // no hole support: everything is data
        }
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0 || hole > size) hole = size;
        for (off_t at = data; at < hole;) {
            const size_t want = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buf.size())));
            const ssize_t n = ::pread(in, buf.data(), want, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return ::ftruncate(out, at) == 0;  // shrank meanwhile
            if (!WriteAll(out, buf.data(), static_cast<size_t>(n), at)) return false;
            at += n;
        }
        pos = hole;
    }
    return ::ftruncate(out, size) == 0;
}

}  // namespace

namespace {

// True when the folder of keep is the folder the file open as fd was opened in (at the end of
// its links); false when that cannot be told.
bool InFolderOfOpenFile(int fd, const std::string& keep) {
    char at[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), at, sizeof at);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof at || at[0] != '/') return false;
    struct stat a {}, b {};
    return ::stat(DirectoryOf(std::string(at, static_cast<size_t>(n))).c_str(), &a) == 0 &&
           ::stat(DirectoryOf(keep).c_str(), &b) == 0 && SameFile(a, b);
}

}  // namespace

bool KeepFileAs(int fd, const std::string& keep) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // A file of its own, never a second name: the original may still be written in place.
    const int out = ::open(keep.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    // Beside the file it may be as readable as the file itself (but not by a group that is not
    // the file's); anywhere else, where the file may sit in a private folder, by this user only.
    mode_t mode = 0600;
    if (InFolderOfOpenFile(fd, keep)) {
        struct stat ost {};
        mode = st.st_mode & 0666;
        if (::fstat(out, &ost) != 0 || ost.st_gid != st.st_gid) mode &= ~static_cast<mode_t>(0070);
    }
    bool ok = CopyData(fd, out, st.st_size);
    ok = ::fchmod(out, mode) == 0 && ok;
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    if (ok) SyncDirectory(DirectoryOf(keep));
    else ::unlink(keep.c_str());
    return ok;
}

bool SameFileContent(int a, int b) {
    struct stat sa {}, sb {};
    if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    if (SameFile(sa, sb)) return true;
    if (sa.st_size != sb.st_size) return false;
    std::vector<uint8_t> ba(1 << 16), bb(1 << 16);
    for (off_t at = 0; at < sa.st_size;) {
        const ssize_t n = ::pread(a, ba.data(), ba.size(), at);
        if (n <= 0) return false;
        for (ssize_t got = 0; got < n;) {
            const ssize_t m = ::pread(b, bb.data() + got, static_cast<size_t>(n - got), at + got);
            if (m <= 0) return false;
            got += m;
        }
        if (std::memcmp(ba.data(), bb.data(), static_cast<size_t>(n)) != 0) return false;
        at += n;
    }
    return true;
}
