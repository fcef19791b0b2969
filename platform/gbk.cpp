#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace gbk {
namespace {

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// One converter per direction and thread; opening one costs far more than a short string.
class Converter {
public:
    Converter(const char* to, const char* from) {
        cd_ = iconv_open(to, from);
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            // Older or trimmed glibc builds know the code page only under its other name.
            const bool toGbk = std::strcmp(to, "CP936") == 0;
            cd_ = toGbk ? iconv_open("GBK", from) : iconv_open(to, "GBK");
        }
    }
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

Converter& Decoder() {
    thread_local Converter c("UTF-8", "CP936");
    return c;
}
Converter& Encoder() {
    thread_local Converter c("CP936", "UTF-8");
    return c;
}

// Runs the converter over in, calling onBad(out) and skipping `skip(in)` bytes at each
// sequence it cannot convert.
template <class OnBad, class Skip>
bool Convert(Converter& conv, std::string_view in, std::string& out, OnBad onBad, Skip skip) {
    out.clear();
    if (!conv.ok()) {
        // No converter at all: keep ASCII, mark everything else as bad.
        bool clean = true;
        for (size_t i = 0; i < in.size();) {
            if (static_cast<unsigned char>(in[i]) < 0x80) {
                out.push_back(in[i]);
                ++i;
            } else {
                onBad(out);
                i += skip(in.substr(i));
                clean = false;
            }
        }
        return clean;
    }
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    bool clean = true;
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        used = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // EILSEQ or EINVAL (incomplete at the end): replace and go on after it.
        out.resize(used);
        onBad(out);
        used = out.size();
        out.resize(used + srcLeft * 4 + 8);
        const size_t n = skip(std::string_view(src, srcLeft));
        src += n;
        srcLeft -= n;
        clean = false;
        iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return clean;
}

// Length of the (possibly broken) UTF-8 sequence at the start of s, at least 1.
size_t Utf8SeqLen(std::string_view s) {
    const unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t k = 1;
    while (k < n && k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
    return k;
}

}  // namespace

bool ToUtf8(std::string_view in, std::string& out) {
    if (IsAscii(in)) {
        out.assign(in);
        return true;
    }
    return Convert(
        Decoder(), in, out, [](std::string& o) { o += "\xEF\xBF\xBD"; },
        [](std::string_view) -> size_t { return 1; });
}

std::string ToUtf8(std::string_view in) {
    std::string out;
    ToUtf8(in, out);
    return out;
}

bool FromUtf8(std::string_view in, std::string& out) {
    if (IsAscii(in)) {
        out.assign(in);
        return true;
    }
    return Convert(Encoder(), in, out, [](std::string& o) { o += '?'; }, Utf8SeqLen);
}

std::string FromUtf8(std::string_view in) {
    std::string out;
    FromUtf8(in, out);
    return out;
}

}  // namespace gbk
