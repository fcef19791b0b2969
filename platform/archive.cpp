/*
 * Encodes values little-endian into a growing byte buffer and decodes them from memory or from an
 * open file descriptor, whatever the host's byte order. The reader keeps a window p_..end_ over
 * its buffer. Need and Take refill that window through Fill and ReadFile in pieces of up to
 * kReadPiece, and large copies go straight into the caller's memory. Lengths and counts are
 * checked against remaining() before anything is allocated for them. Writer and reader each keep a
 * classes_ list in first-seen order, so a class tag can refer back to an earlier class by its
 * position.
 */
#include "platform/archive.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Chooses at compile time between copying arrays as they lie in memory and encoding each value
// byte by byte.
constexpr bool kLittle = std::endian::native == std::endian::little;

// Low byte first: Put16 of 0x1234 appends 34 12.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Put32 of 0x12345678 appends 78 56 34 12, the order Get32 reads back.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    b.insert(b.end(), bytes, bytes + 4);
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Low word first, the same order in which WriteDouble writes the two halves.
uint64_t Get64(const uint8_t* p) {
    return static_cast<uint64_t>(Get32(p)) | static_cast<uint64_t>(Get32(p + 4)) << 32;
}

// Appends n bytes to b and returns where they start (the byte-by-byte paths).
[[maybe_unused]] uint8_t* Grow(std::vector<uint8_t>& b, size_t n) {
    // resize zero-fills the new bytes, and the returned pointer stays valid only until buf_ grows
    // again.
    const size_t old = b.size();
    b.resize(old + n);
    return b.data() + old;
}

}  // namespace

// ---- writer ----

void ArchiveWriter::WriteInt32(int32_t v) { Put32(buf_, static_cast<uint32_t>(v)); }

void ArchiveWriter::WriteDouble(double v) {
    // The double's bit pattern is stored as two 32-bit halves, low half first, which Get64 puts
    // back together.
    const uint64_t u = std::bit_cast<uint64_t>(v);
    Put32(buf_, static_cast<uint32_t>(u));
    Put32(buf_, static_cast<uint32_t>(u >> 32));
}

void ArchiveWriter::WriteInt32Array(const int32_t* values, size_t count) {
    // On a little-endian host the int32 values in memory already have the file's byte layout, so
    // one copy is enough.
    if constexpr (kLittle) {
        WriteRaw(values, count * 4);
    } else {
        uint8_t* p = Grow(buf_, count * 4);
        for (size_t i = 0; i < count; ++i, p += 4) {
            const uint32_t v = static_cast<uint32_t>(values[i]);
            p[0] = static_cast<uint8_t>(v);
            p[1] = static_cast<uint8_t>(v >> 8);
            p[2] = static_cast<uint8_t>(v >> 16);
            p[3] = static_cast<uint8_t>(v >> 24);
        }
    }
}

void ArchiveWriter::WriteDoubleArray(const double* values, size_t count) {
    if constexpr (kLittle) {
        WriteRaw(values, count * 8);
    } else {
        for (size_t i = 0; i < count; ++i) WriteDouble(values[i]);
    }
}

void ArchiveWriter::WriteBytesString(std::string_view bytes) {
    const size_t n = bytes.size();
    // 0xFF is the escape byte, so a length of exactly 255 takes the three-byte form. 0xFFFE is the
    // reader's wide-string marker and 0xFFFF the escape to 32 bits, so both of those lengths take
    // the seven-byte form. For example, 300 bytes are written as FF 2C 01 and then the bytes.
    if (n < 0xFF) {
        buf_.push_back(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        buf_.push_back(0xFF);
        Put16(buf_, static_cast<uint16_t>(n));
    } else {
        buf_.push_back(0xFF);
        Put16(buf_, 0xFFFF);
        Put32(buf_, static_cast<uint32_t>(n));
    }
    WriteRaw(bytes.data(), n);
}

void ArchiveWriter::WriteString(const Text& text) { WriteBytesString(text.ToArchive()); }

void ArchiveWriter::WriteCount(uint32_t count) {
    // 0xFFFF is the escape to a 32-bit count, so a count of 65535 itself takes six bytes.
    if (count < 0xFFFF) {
        Put16(buf_, static_cast<uint16_t>(count));
    } else {
        Put16(buf_, 0xFFFF);
        Put32(buf_, count);
    }
}

void ArchiveWriter::WriteClassTag(std::string_view className, uint16_t schema) {
    // A class seen before is written as 0x8000 plus its 1-based position in classes_. The first
    // class, at index 0, becomes 0x8001, stored as 01 80.
    for (size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i] == className) {
            Put16(buf_, static_cast<uint16_t>(0x8000 | (i + 1)));
            return;
        }
    }
    // The first use writes FFFF, the schema, the name length and the name. The name is then
    // recorded so later uses can refer back to it.
    Put16(buf_, 0xFFFF);
    Put16(buf_, schema);
    Put16(buf_, static_cast<uint16_t>(className.size()));
    WriteRaw(className.data(), className.size());
    classes_.emplace_back(className);
}

void ArchiveWriter::WriteRaw(const void* data, size_t size) {
    // insert copies once; resize + memcpy would clear the bytes first.
    const auto* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + size);
}

// ---- reader ----

namespace {
// What a file reader holds at most beyond the value being read.
constexpr size_t kReadPiece = 64 * 1024;
}  // namespace

// p_ and end_ start empty, so the first read goes to Fill; a size beyond size_t is clamped to
// SIZE_MAX.
ArchiveReader::ArchiveReader(int fd, uint64_t size)
    : p_(nullptr), end_(nullptr), endPos_(0), fd_(fd),
      fileLeft_(size > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(size)) {}

void ArchiveReader::ReadFile(uint8_t* out, size_t n) {
    while (n > 0) {
        const ssize_t got = ::read(fd_, out, n);
        // A read interrupted by a signal is retried; any other error carries its errno up as
        // ReadFailed.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int err = errno;
            throw ArchiveError(ArchiveError::ReadFailed, std::string("read failed: ") + std::strerror(err), err);
        }
        if (got == 0) {  // shrank since it was opened
            // With fileLeft_ at 0, remaining() stops counting bytes the file no longer has.
            fileLeft_ = 0;
            throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
        }
        out += got;
        n -= static_cast<size_t>(got);
        fileLeft_ -= static_cast<size_t>(got);
        // endPos_ tracks the file offset of what has been read, so position() stays right even
        // when bytes went straight to a caller's buffer.
        endPos_ += static_cast<uint64_t>(got);
    }
}

void ArchiveReader::Fill(size_t n) {
    const size_t have = static_cast<size_t>(end_ - p_);
    // Fill is reached only when the buffer holds fewer than n bytes, so n - have is the shortfall.
    // A memory reader (fd_ < 0) cannot refill and ends here.
    if (fd_ < 0 || n - have > fileLeft_) throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
    // Reads ahead to a full piece but never past the file. With 3 bytes held, 100 left in the file
    // and n = 8, want is max(8, min(65536, 103)) = 103, so all 100 bytes are read.
    const size_t want = std::max(n, std::min(kReadPiece, have + fileLeft_));
    if (buf_.size() < want) {
        // The unread bytes still live in the old buffer, so they are copied out before the swap
        // frees it; otherwise they are moved to the front in place.
        std::vector<uint8_t> bigger(want);
        if (have) std::memcpy(bigger.data(), p_, have);
        buf_.swap(bigger);
    } else if (have) {
        std::memmove(buf_.data(), p_, have);
    }
    p_ = buf_.data();
    end_ = p_ + have;
    const size_t more = want - have;
    ReadFile(buf_.data() + have, more);
    end_ += more;
}

void ArchiveReader::Take(void* out, size_t n) {
    const size_t have = static_cast<size_t>(end_ - p_);
    // Fast path: the whole request is already buffered.
    if (n <= have) {
        if (n) std::memcpy(out, p_, n);
        p_ += n;
        return;
    }
    if (fd_ < 0 || n - have > fileLeft_) throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
    auto* o = static_cast<uint8_t*>(out);
    if (have) std::memcpy(o, p_, have);
    p_ = end_;
    o += have;
    n -= have;
    // A remainder of a full piece or more goes straight from the file into out without passing
    // through buf_.
    if (n >= kReadPiece) {
        ReadFile(o, n);
        return;
    }
    Fill(n);
    std::memcpy(o, p_, n);
    p_ += n;
}

int32_t ArchiveReader::ReadInt32() {
    Need(4);
    // Decoded byte by byte, so the value may sit at any alignment and the host's byte order does
    // not matter.
    const uint32_t v = Get32(p_);
    p_ += 4;
    return static_cast<int32_t>(v);
}

double ArchiveReader::ReadDouble() {
    Need(8);
    const uint64_t v = Get64(p_);
    p_ += 8;
    return std::bit_cast<double>(v);
}

void ArchiveReader::ReadInt32Array(int32_t* out, size_t count) {
    // Comparing count with remaining() / 4 avoids overflowing count * 4, and a short input throws
    // before anything is consumed.
    if (count > remaining() / 4) throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
    if constexpr (kLittle) {
        Take(out, count * 4);
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = ReadInt32();
    }
}

void ArchiveReader::ReadDoubleArray(double* out, size_t count) {
    if (count > remaining() / 8) throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
    if constexpr (kLittle) {
        Take(out, count * 8);
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = ReadDouble();
    }
}

std::string ArchiveReader::ReadBytesString() {
    Need(1);
    uint32_t len = *p_++;
    // 0xFF escapes to a 16-bit length, which 0xFFFF in turn escapes to a 32-bit length; 0xFFFE is
    // refused.
    if (len == 0xFF) {
        Need(2);
        len = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8;
        p_ += 2;
        if (len == 0xFFFE)  // wide-string marker: never written by an ANSI program
            throw ArchiveError(ArchiveError::BadFormat, "wide string in archive");
        if (len == 0xFFFF) {
            Need(4);
            len = Get32(p_);
            p_ += 4;
        }
    }
    // A string that already lies in the buffer is built from it directly.
    if (len <= static_cast<size_t>(end_ - p_)) {
        std::string s(reinterpret_cast<const char*>(p_), len);
        p_ += len;
        return s;
    }
    // A damaged length larger than what is left throws here, before the string is allocated.
    if (len > remaining()) throw ArchiveError(ArchiveError::EndOfFile, "unexpected end of archive");
    std::string s(len, '\0');
    Take(s.data(), len);
    return s;
}

Text ArchiveReader::ReadString() { return Text::FromArchive(ReadBytesString()); }

uint32_t ArchiveReader::ReadCount() {
    Need(2);
    uint32_t n = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8;
    p_ += 2;
    if (n == 0xFFFF) {
        Need(4);
        n = Get32(p_);
        p_ += 4;
    }
    // As stored, however far beyond the bytes left: the caller reads element by element until
    // they run out and never allocates for it, so that what is there whole is kept.
    return n;
}

void ArchiveReader::ReadClassTag(std::string_view className, uint16_t schema) {
    Need(2);
    const uint16_t tag = static_cast<uint16_t>(p_[0] | p_[1] << 8);
    p_ += 2;
    // A new class: the schema and name length, then the name. Both must match what is expected
    // before the name joins classes_ for later back-references.
    if (tag == 0xFFFF) {
        Need(4);
        const uint16_t fileSchema = static_cast<uint16_t>(p_[0] | p_[1] << 8);
        const uint16_t nameLen = static_cast<uint16_t>(p_[2] | p_[3] << 8);
        p_ += 4;
        Need(nameLen);
        std::string name(reinterpret_cast<const char*>(p_), nameLen);
        p_ += nameLen;
        if (name != className || fileSchema != schema)
            throw ArchiveError(ArchiveError::BadFormat, "unexpected class in archive");
        classes_.push_back(std::move(name));
        return;
    }
    // A back-reference: the low 15 bits are a 1-based position in classes_ and must name the
    // expected class. Any other tag is a format error.
    if (tag & 0x8000) {
        const size_t index = tag & 0x7FFF;
        if (index >= 1 && index <= classes_.size() && classes_[index - 1] == className) return;
    }
    throw ArchiveError(ArchiveError::BadFormat, "bad class tag in archive");
}

// Goes through Take, so large reads bypass the buffer.
void ArchiveReader::ReadRaw(void* out, size_t size) { Take(out, size); }
