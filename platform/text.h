#pragma once
// Text as the program holds it: UTF-8 in memory, GBK (code page 936) inside archives.
// A string read from an archive keeps the bytes it was read from, so that a file written
// elsewhere (even one holding bytes that are not valid GBK) is written back unchanged as
// long as nobody assigned a new text.
#include <string>
#include <string_view>

class Text {
public:
    Text() = default;
    Text(const char* utf8) : utf8_(utf8 ? utf8 : "") {}
    Text(std::string utf8) : utf8_(std::move(utf8)) {}
    Text(std::string_view utf8) : utf8_(utf8) {}

    const std::string& str() const { return utf8_; }
    const char* c_str() const { return utf8_.c_str(); }
    bool empty() const { return utf8_.empty(); }
    size_t size() const { return utf8_.size(); }

    // Bytes for an archive: the bytes read, when the text is unchanged; otherwise GBK.
    std::string ToArchive() const;
    // From archive bytes (GBK); undecodable bytes show as U+FFFD but are kept for writing.
    static Text FromArchive(std::string bytes);

    bool operator==(const Text& o) const { return utf8_ == o.utf8_ && RawEqual(o); }
    bool operator==(const char* s) const { return utf8_ == s; }
    bool operator==(std::string_view s) const { return utf8_ == s; }

private:
    bool RawEqual(const Text& o) const {
        return hasRaw_ == o.hasRaw_ && (!hasRaw_ || raw_ == o.raw_);
    }
    std::string utf8_;
    std::string raw_;
    bool hasRaw_ = false;
};
