/*
 * Checks the binary archive format from both ends. ArchiveWriter produces bytes, the tests compare
 * them with fixed little-endian layouts, and ArchiveReader must read the same values back and
 * leave remaining() at zero. Short or malformed input goes through ErrorOf, which runs one read
 * lambda on a fresh reader and returns the kind of ArchiveError it throws. Length prefixes, counts
 * and class tags are checked in each of their size forms. The last test requires a reader over a
 * file descriptor to match one over memory, also when the file shrinks after the reader is made.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>

#include "platform/archive.h"

namespace {

// Takes ints so byte tables can be written as plain literals such as 0xFF without casts; each
// value keeps only its low eight bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> out;
    for (int b : v) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// Builds its own reader over bytes, so every call starts at position zero; only an ArchiveError is
// caught, and any other exception leaves the test.
template <class F>
ArchiveError::Kind ErrorOf(const std::vector<uint8_t>& bytes, F read) {
    ArchiveReader r(bytes);
    try {
        read(r);
    } catch (const ArchiveError& e) {
        return e.kind();
    }
    // Reaching here means read returned without throwing; ADD_FAILURE marks the test failed but
    // lets it go on, and BadFormat is returned only because a value is needed.
    ADD_FAILURE() << "no ArchiveError";
    return ArchiveError::BadFormat;
}

}  // namespace

TEST(Archive, NumbersAreLittleEndian) {
    ArchiveWriter w;
    w.WriteInt32(-2);
    w.WriteInt32(0x01020304);
    w.WriteDouble(1.0);
    const int32_t arr[3] = {1, -1, 0x7FFFFFFF};
    w.WriteInt32Array(arr, 3);
    const double d[2] = {-0.5, 1e300};
    w.WriteDoubleArray(d, 2);
    const auto& b = w.bytes();
    // Two int32 (4 + 4), one double (8), three array ints (12) and two array doubles (16) add up
    // to 44, so neither array carries a length prefix.
    ASSERT_EQ(b.size(), 4u + 4 + 8 + 12 + 16);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16),
              Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 16, b.begin() + 28),
              Bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));

    ArchiveReader r(b);
    EXPECT_EQ(r.ReadInt32(), -2);
    EXPECT_EQ(r.ReadInt32(), 0x01020304);
    EXPECT_EQ(r.ReadDouble(), 1.0);
    int32_t back[3];
    r.ReadInt32Array(back, 3);
    EXPECT_EQ(0, std::memcmp(back, arr, sizeof arr));
    // The double array is read back with ReadDouble, so the array form must match consecutive
    // single doubles byte for byte.
    EXPECT_EQ(r.ReadDouble(), -0.5);
    EXPECT_EQ(r.ReadDouble(), 1e300);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Archive, DoublesKeepEveryBit) {
    // NaN payloads and negative zero come back bit for bit (files carry undefined doubles).
    const uint64_t patterns[] = {0x7FF4000000000001ull, 0xFFF8DEADBEEF0000ull, 0x8000000000000000ull,
                                 0x0000000000000001ull, 0xCDCDCDCDCDCDCDCDull};
    for (uint64_t p : patterns) {
        double v;
        // memcpy moves the bit pattern into the double without any arithmetic on it.
        std::memcpy(&v, &p, 8);
        ArchiveWriter w;
        w.WriteDouble(v);
        w.WriteDoubleArray(&v, 1);
        ArchiveReader r(w.bytes());
        double a = r.ReadDouble(), b;
        r.ReadDoubleArray(&b, 1);
        // Both paths are compared as raw 64-bit integers, because EXPECT_EQ on doubles fails for
        // any NaN and does not tell 0.0 from -0.0.
        uint64_t ua, ub;
        std::memcpy(&ua, &a, 8);
        std::memcpy(&ub, &b, 8);
        EXPECT_EQ(ua, p);
        EXPECT_EQ(ub, p);
    }
}

TEST(Archive, StringLengthForms) {
    struct Case {
        size_t len;
        std::vector<uint8_t> prefix;
    } cases[] = {
        {0, Bytes({0x00})},
        {254, Bytes({0xFE})},
        {255, Bytes({0xFF, 0xFF, 0x00})},
        {300, Bytes({0xFF, 0x2C, 0x01})},
        {65533, Bytes({0xFF, 0xFD, 0xFF})},
        {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
        {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
    };
    // The cases sit on each edge of the prefix forms: one byte up to 254, the 0xFF marker plus two
    // bytes up to 65533, and 0xFF, 0xFFFF plus four bytes from 65534; for example 300 is 0x012C,
    // written low byte first after the marker.
    for (const auto& c : cases) {
        std::string s(c.len, 'a');
        // Varying the letters makes a shifted or cut body show up, which a run of one repeated
        // letter would hide.
        for (size_t i = 0; i < c.len; ++i) s[i] = static_cast<char>('a' + i % 26);
        ArchiveWriter w;
        w.WriteBytesString(s);
        const auto& b = w.bytes();
        ASSERT_EQ(b.size(), c.prefix.size() + c.len) << c.len;
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + c.prefix.size()), c.prefix) << c.len;
        ArchiveReader r(b);
        EXPECT_EQ(r.ReadBytesString(), s) << c.len;
        EXPECT_EQ(r.remaining(), 0u);
    }
}

TEST(Archive, CountForms) {
    const std::pair<uint32_t, std::vector<uint8_t>> cases[] = {
        {0, Bytes({0, 0})},
        {2, Bytes({2, 0})},
        {0xFFFE, Bytes({0xFE, 0xFF})},
        {0xFFFF, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
        {0x12345, Bytes({0xFF, 0xFF, 0x45, 0x23, 0x01, 0})},
    };
    // A count takes two bytes up to 0xFFFE; 0xFFFF and above are written as 0xFFFF followed by
    // four bytes, so 0x12345 becomes FF FF 45 23 01 00.
    for (const auto& [n, prefix] : cases) {
        ArchiveWriter w;
        w.WriteCount(n);
        EXPECT_EQ(w.bytes(), prefix) << n;
        ArchiveReader r(w.bytes());
        EXPECT_EQ(r.ReadCount(), n);
    }
    // A count beyond the bytes left is given as stored (the elements then run out one by one).
    const std::vector<uint8_t> far = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2});
    ArchiveReader beyond(far);
    // The six prefix bytes are consumed and the two element bytes stay, so remaining() is 2
    // although the count is far larger.
    EXPECT_EQ(beyond.ReadCount(), 0x7FFFFFFFu);
    EXPECT_EQ(beyond.remaining(), 2u);
    // Two bytes that announce the long form but stop before its four-byte value end in EndOfFile,
    // not BadFormat.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0xFF}), [](ArchiveReader& r) { r.ReadCount(); }), ArchiveError::EndOfFile);
}

TEST(Archive, ClassTags) {
    ArchiveWriter w;
    w.WriteClassTag("CRecord", 1);
    w.WriteClassTag("CRecord", 1);
    w.WriteClassTag("CRecord", 1);
    // Only the first tag spells out the schema and the class name; the repeats become a two-byte
    // reference, so the reader must remember the classes it has already seen.
    EXPECT_EQ(w.bytes(), Bytes({0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C', 'R', 'e', 'c', 'o', 'r', 'd',
                                0x01, 0x80, 0x01, 0x80}));
    ArchiveReader r(w.bytes());
    r.ReadClassTag("CRecord", 1);
    r.ReadClassTag("CRecord", 1);
    r.ReadClassTag("CRecord", 1);
    EXPECT_EQ(r.remaining(), 0u);

    auto tag = [](ArchiveReader& r) { r.ReadClassTag("CRecord", 1); };
    const std::vector<uint8_t> bad[] = {
        Bytes({0x01, 0x80}),                                                       // reference first
        Bytes({0xFF, 0xFF, 0x02, 0x00, 0x07, 0x00, 'C', 'R', 'e', 'c', 'o', 'r', 'd'}),  // schema 2
        Bytes({0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C', 'R', 'e', 'c', 'o', 'r', 'x'}),  // other class
        Bytes({0x00, 0x00}),                                                       // null object
        Bytes({0x05, 0x00}),                                                       // object reference
    };
    // Each entry runs on a fresh reader, so a reference can never point at a class described in an
    // earlier entry.
    for (const auto& b : bad) EXPECT_EQ(ErrorOf(b, tag), ArchiveError::BadFormat);
    // Second tag refers to a class index that was never described.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C', 'R', 'e', 'c', 'o', 'r', 'd', 0x02, 0x80}),
                      [&](ArchiveReader& r) { tag(r); tag(r); }),
              ArchiveError::BadFormat);
    // Cut off inside the class name, the short read reports EndOfFile rather than BadFormat.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0xFF, 0x01, 0x00, 0x07, 0x00, 'C', 'R'}), tag), ArchiveError::EndOfFile);
}

TEST(Archive, ReaderNeverRunsPastTheEnd) {
    auto eof = ArchiveError::EndOfFile;
    EXPECT_EQ(ErrorOf(Bytes({1, 2, 3}), [](ArchiveReader& r) { r.ReadInt32(); }), eof);
    EXPECT_EQ(ErrorOf(Bytes({1, 2, 3, 4, 5, 6, 7}), [](ArchiveReader& r) { r.ReadDouble(); }), eof);
    EXPECT_EQ(ErrorOf(Bytes({5, 'a', 'b'}), [](ArchiveReader& r) { r.ReadBytesString(); }), eof);
    // The long-form marker is followed by only one of its two length bytes.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0x2C}), [](ArchiveReader& r) { r.ReadBytesString(); }), eof);
    // A 4 GB length in a tiny file: rejected before anything is allocated.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}),
                      [](ArchiveReader& r) { r.ReadBytesString(); }),
              eof);
    // A two-byte length of 0xFFFE, a value the writer always puts in the four-byte form, is
    // refused as BadFormat.
    EXPECT_EQ(ErrorOf(Bytes({0xFF, 0xFE, 0xFF, 0x01, 'x'}), [](ArchiveReader& r) { r.ReadBytesString(); }),
              ArchiveError::BadFormat);
    // Eight bytes are asked for and seven are present, so the array read fails as a whole.
    EXPECT_EQ(ErrorOf(Bytes({1, 0, 0, 0, 2, 0, 0}), [](ArchiveReader& r) {
                  int32_t v[2];
                  r.ReadInt32Array(v, 2);
              }),
              eof);
    EXPECT_EQ(ErrorOf(Bytes({1, 2, 3}), [](ArchiveReader& r) {
                  int32_t v[1];
                  // The element count times four overflows size_t; the reader must report
                  // EndOfFile rather than work with a wrapped-around small size.
                  r.ReadInt32Array(v, std::numeric_limits<size_t>::max() / 2);  // size overflow
              }),
              eof);
}

// Each text is stored as a one-byte length followed by its GBK bytes, so the byte count need not
// match the character count; the empty text is a lone zero length.
TEST(Archive, StringsGoThroughGbk) {
    ArchiveWriter w;
    w.WriteString(Text("镉"));
    w.WriteString(Text("μA"));
    w.WriteString(Text(""));
    EXPECT_EQ(w.bytes(), Bytes({0x02, 0xEF, 0xD3, 0x03, 0xA6, 0xCC, 'A', 0x00}));
    ArchiveReader r(w.bytes());
    EXPECT_EQ(r.ReadString().str(), "镉");
    EXPECT_EQ(r.ReadString().str(), "μA");
    EXPECT_EQ(r.ReadString().str(), "");
}

// A reader on a file reads what the same bytes read in memory, whatever falls on the edges of
// the pieces it reads; the end of the file is the end, also when it shrank after opening.
TEST(Archive, AFileReadsAsItsBytesDo) {
    // The 50000 ints fill 200000 bytes, and the 20000 small groups of double, short string and
    // class tag put values across every piece edge the file reader meets.
    std::vector<int32_t> numbers(50000);
    for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int32_t>(i * 7) - 3;
    const std::string longText(70000, 'q');  // longer than a piece
    ArchiveWriter w;
    w.WriteInt32(-2);
    w.WriteBytesString(longText);
    w.WriteInt32Array(numbers.data(), numbers.size());
    w.WriteCount(70000);  // the long form; no more than the bytes that follow
    for (int i = 0; i < 20000; ++i) {  // small values across every edge
        w.WriteDouble(i * 0.5);
        w.WriteBytesString(i % 3 ? "ab" : "");
        w.WriteClassTag("CRecord", 1);
    }
    const std::vector<uint8_t> bytes = w.bytes();
    // Shared by both readers so they must accept exactly the same sequence; an ASSERT inside
    // returns from this lambda only, not from the test.
    auto readAll = [&](ArchiveReader& r) {
        EXPECT_EQ(r.ReadInt32(), -2);
        EXPECT_EQ(r.ReadBytesString(), longText);
        std::vector<int32_t> back(numbers.size());
        r.ReadInt32Array(back.data(), back.size());
        EXPECT_EQ(back, numbers);
        EXPECT_EQ(r.ReadCount(), 70000u);
        for (int i = 0; i < 20000; ++i) {
            ASSERT_EQ(r.ReadDouble(), i * 0.5) << i;
            ASSERT_EQ(r.ReadBytesString(), i % 3 ? "ab" : "") << i;
            r.ReadClassTag("CRecord", 1);
        }
    };
    {
        ArchiveReader memory(bytes);
        readAll(memory);
        EXPECT_EQ(memory.remaining(), 0u);
    }
    // mkstemp fills in the trailing XXXXXX in place, which is why path is a writable string passed
    // through data().
    std::string path = (std::filesystem::temp_directory_path() / "varo-archive-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // Bytes beyond the archive let the test check that reading stops at the archive's own end, not
    // at the end of the file.
    const std::vector<uint8_t> trailing = {9, 9, 9, 9, 9};
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::write(fd, trailing.data(), trailing.size()), 5);
    const uint64_t size = bytes.size() + trailing.size();

    // The writes left the descriptor's offset at the end, and each reader is built on that same
    // descriptor, so it is rewound first.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ArchiveReader file(fd, size);
    readAll(file);
    // After readAll, position() equals the archive size and the five trailing bytes are still
    // unread.
    EXPECT_EQ(file.position(), bytes.size());
    EXPECT_EQ(file.remaining(), 5u);

    // Shrunk to the middle of the numbers after the reader was made: the end comes there.
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    ArchiveReader shrunk(fd, size);
    // 100000 lies inside the int32 array, which starts after the roughly 70000-byte string; the
    // reader was given the old size but must stop where the data now ends.
    ASSERT_EQ(::ftruncate(fd, 100000), 0);
    try {
        readAll(shrunk);
        // Reached only if readAll finished without throwing, or if an ASSERT inside it returned
        // early.
        ADD_FAILURE() << "read past the end";
    } catch (const ArchiveError& e) {
        EXPECT_EQ(e.kind(), ArchiveError::EndOfFile);
    }
    ::close(fd);
    ::unlink(path.c_str());
}
