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
    const std::string& path() const { return path_; }

private:
    bool Fail(const std::string& what, int err);
    std::string path_;
    std::string tmpPath_;
    std::string error_;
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
// Reads the whole file, opened read-only.
ReadStatus ReadWholeFile(const std::string& path, std::vector<uint8_t>& out,
                         std::string* error = nullptr);

bool FileExists(const std::string& path);
// True when the file exists and carries no write permission at all (the read-only mark).
bool IsReadOnlyFile(const std::string& path);
