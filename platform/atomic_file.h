#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to a
// temporary file in the same folder, are flushed to disk and then renamed over the old file,
// which keeps its permissions. A file without write permission is never replaced.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How links are followed to the file a path names. No rule follows every link.
enum class LinkRule {
    // As the kernel's protected-links rule: a link in a sticky folder that everyone may write
    // (/tmp) is followed only when it is this user's or the folder owner's. Every file the
    // operator names.
    AsKernel,
    // Stricter, for the state files: in any folder others may write, a link that is this
    // user's own, or its folder owner's in a folder no one else can write.
    Protected,
};

// The file path names at the end of its links, each followed only as links allows (path
// itself when it is no link; the target may not exist). False with a short Chinese reason
// when a link on the way may not be followed.
bool FollowLinks(const std::string& path, std::string& target, LinkRule links, std::string* reason = nullptr);

class AtomicFile {
public:
    // A link that links may not follow is never written through.
    explicit AtomicFile(std::string path, LinkRule links = LinkRule::AsKernel);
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
    // The failure in short Chinese, as WriteFailureReason or NotAFileReason word it.
    const std::string& reason() const { return reason_; }
    const std::string& path() const { return path_; }
    // The temporary file while open (-1 else), for a library that writes by name: see
    // OpenFileName.
    int fd() const { return fd_; }

private:
    bool Fail(const std::string& what, int err, std::string reason = "");
    std::string path_;
    std::string tmpPath_;
    std::string error_;
    std::string reason_;
    int errno_ = 0;
    int fd_ = -1;
    bool synced_ = false;
    bool haveMode_ = false;
    unsigned mode_ = 0;
    LinkRule links_;
};

// Writes data as the whole content of path through AtomicFile. On false the old file (if
// any) is unchanged and error (if given) tells why.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size,
                     std::string* error = nullptr);
inline bool WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string* error = nullptr) {
    return WriteFileAtomic(path, bytes.data(), bytes.size(), error);
}

// A name that opens the file open as fd itself (/proc/self/fd/N), for a library that writes a
// file by name: no link or file put under the file's own name since is written through.
std::string OpenFileName(int fd);

// Closes a file descriptor when it goes (-1: none).
class ClosingFd {
public:
    explicit ClosingFd(int fd) : fd_(fd) {}
    ~ClosingFd();
    ClosingFd(const ClosingFd&) = delete;
    ClosingFd& operator=(const ClosingFd&) = delete;

private:
    int fd_;
};

enum class ReadStatus { Ok, Missing, Failed };
// Opens a regular file read-only: without waiting, so a FIFO, a folder or a device in its
// place is Failed at once, as is a link that links may not follow. On Ok, fd is the open
// file (the caller closes it) and size its size. On Failed, error gets the path and the
// system's reason, reason a short Chinese one.
ReadStatus OpenForReading(const std::string& path, int& fd, uint64_t& size, std::string* error = nullptr,
                          std::string* reason = nullptr, LinkRule links = LinkRule::AsKernel);
// Reads the whole file, opened as OpenForReading does.
ReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                         std::string* error = nullptr, std::string* reason = nullptr);

bool FileExists(const std::string& path);
// The mode a new file gets under the user's umask (0644 under 022).
unsigned NewFileMode();
// True when the file exists and carries no write permission at all (the read-only mark).
bool IsReadOnlyFile(const std::string& path);

// A short Chinese reason for an errno of a failed write ("没有写入权限", "磁盘空间不足", ...).
std::string WriteFailureReason(int err);
// What stands in place of a file that is none, in the words of the reasons above ("是文件夹，
// 不是文件", a link to nothing, or a link links may not follow); "" when path is a regular
// file or nothing is there.
std::string NotAFileReason(const std::string& path, LinkRule links = LinkRule::AsKernel);

// The folder of a path ("." for a bare name, "/" at the top).
std::string DirectoryOf(const std::string& path);
// Flushes a folder's entries to disk (best effort: a rename in it is visible already).
void SyncDirectory(const std::string& dir);

// Varo's temporary files are named target + kTemporaryMarker + six letters or digits: a
// name no operator gives a copy of a file by hand ("tmp.vr.backup", "tmp.vr.161216").
inline constexpr const char* kTemporaryMarker = ".varo-tmp.";
// The mkostemp template of a temporary file beside target (a path).
std::string TemporaryFileTemplate(const std::string& target);
// True when name is a temporary file made for one of targets (target + kTemporaryMarker and
// six letters or digits) in the same folder. Names of any other form are not.
bool IsTemporaryFileOf(const std::string& name, const std::vector<std::string>& targets);
// Removes from dir the temporary files that interrupted writes of targets (file names in
// dir) left behind: plain files of this user only, never a link, a folder or another user's
// file of such a name. Call only while no other writer may be at work in dir. Returns how
// many were removed.
int RemoveStaleTemporaryFiles(const std::string& dir, const std::vector<std::string>& targets);

