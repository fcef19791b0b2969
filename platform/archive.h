#pragma once
// The archive codec of the state and data files: little-endian int32 and double, strings in
// three length forms, object-array counts and class tags. A reader never trusts a length
// beyond the bytes left nor allocates for a count, and reading a file it holds no more of it
// than the values being read need.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

class ArchiveError : public std::runtime_error {
public:
    enum Kind { EndOfFile, BadFormat, ReadFailed };
    ArchiveError(Kind kind, const std::string& what, int errorNumber = 0)
        : std::runtime_error(what), kind_(kind), errno_(errorNumber) {}
    Kind kind() const { return kind_; }
    // errno of a failed read (ReadFailed).
    int errorNumber() const { return errno_; }

private:
    Kind kind_;
    int errno_;
};

class ArchiveWriter {
public:
    void WriteInt32(int32_t v);
    void WriteDouble(double v);
    void WriteBytesString(std::string_view bytes);  // length prefix + bytes as given
    void WriteString(const Text& text);             // GBK (or the bytes read)
    void WriteCount(uint32_t count);
    // Class tag before an object: the full class description at its first use, a
    // back-reference afterwards.
    void WriteClassTag(std::string_view className, uint16_t schema);
    void WriteRaw(const void* data, size_t size);
    // Bulk forms of the fixed-size values (one copy on a little-endian host).
    void WriteInt32Array(const int32_t* values, size_t count);
    void WriteDoubleArray(const double* values, size_t count);
    void Reserve(size_t bytes) { buf_.reserve(bytes); }
    size_t size() const { return buf_.size(); }

    const std::vector<uint8_t>& bytes() const { return buf_; }
    std::vector<uint8_t>& bytes() { return buf_; }

private:
    std::vector<uint8_t> buf_;
    std::vector<std::string> classes_;
};

class ArchiveReader {
public:
    ArchiveReader(const uint8_t* data, size_t size) : p_(data), end_(data + size), endPos_(size) {}
    explicit ArchiveReader(const std::vector<uint8_t>& v) : ArchiveReader(v.data(), v.size()) {}
    // Reads the open file fd (not taken over) from its current offset, size bytes (its size
    // when it was opened), a piece at a time: a file far larger than its values costs no
    // memory. A failed read throws ReadFailed.
    ArchiveReader(int fd, uint64_t size);
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    int32_t ReadInt32();
    double ReadDouble();
    std::string ReadBytesString();
    Text ReadString();
    // The count as stored, which a damaged file may give far beyond its bytes: read the
    // elements one by one until they run out, never allocate for it.
    uint32_t ReadCount();
    // Reads a class tag and checks it names className with the given schema (BadFormat if not).
    void ReadClassTag(std::string_view className, uint16_t schema);
    void ReadRaw(void* out, size_t size);
    void ReadInt32Array(int32_t* out, size_t count);
    void ReadDoubleArray(double* out, size_t count);

    // Bytes not read yet, and bytes read so far.
    size_t remaining() const { return static_cast<size_t>(end_ - p_) + fileLeft_; }
    uint64_t position() const { return endPos_ - static_cast<uint64_t>(end_ - p_); }

private:
    // n bytes at p_ (refilled from the file when the buffer holds fewer).
    void Need(size_t n) {
        if (n > static_cast<size_t>(end_ - p_)) Fill(n);
    }
    void Fill(size_t n);
    // Copies the next n bytes out (large pieces straight from the file).
    void Take(void* out, size_t n);
    // Reads exactly n bytes of the file into out.
    void ReadFile(uint8_t* out, size_t n);
    const uint8_t* p_;
    const uint8_t* end_;
    uint64_t endPos_;       // the file offset end_ stands for
    int fd_ = -1;
    size_t fileLeft_ = 0;   // bytes of the file behind end_
    std::vector<uint8_t> buf_;
    std::vector<std::string> classes_;
};
