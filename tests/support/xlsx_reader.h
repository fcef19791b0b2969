/*
 * Reads the whole file into memory, then walks the zip's central directory to fill parts_ with
 * each entry's uncompressed content, keyed by entry name. The shared strings are parsed before the
 * first sheet, because string cells in the sheet refer to them by index. Cells end up in a map
 * keyed by their reference text, and column width ranges go into a list. Parsing is plain
 * substring search on the XML text, so it expects the simple layout that spreadsheet writers emit.
 */
#pragma once
// Reads back what a written .xlsx holds: the cells of its first sheet (kind, text or number,
// formula and cached value) and the column widths, straight from the zip's XML parts.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A cell that holds a shared or inline string keeps the default kind String, with its text filled
// in.
struct XlsxCell {
    enum Kind { String, Number, Formula } kind = String;
    std::string text;     // the string, or the formula without "="
    double number = 0;    // the number, or the cached value of a formula
    bool cached = false;  // a formula with a numeric cached value
};

class XlsxFile {
public:
    explicit XlsxFile(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        // A file that cannot be opened leaves zip_ empty, which ReadEntries rejects because it is
        // shorter than 22 bytes.
        zip_.assign(std::istreambuf_iterator<char>(f), {});
        ok_ = ReadEntries();
        if (!ok_) return;
        // The order matters: ParseSheet looks up "s" cells in strings_, so strings_ must be filled
        // first.
        ParseStrings(Part("xl/sharedStrings.xml"));
        ParseSheet(Part("xl/worksheets/sheet1.xml"));
    }
    bool ok() const { return ok_; }
    std::string Part(const std::string& name) const
    {
        auto it = parts_.find(name);
        return it == parts_.end() ? std::string() : it->second;
    }
    // Cell by its reference ("B22"); null when the cell is not written.
    const XlsxCell* Cell(const std::string& ref) const
    {
        auto it = cells_.find(ref);
        return it == cells_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, XlsxCell>& cells() const { return cells_; }
    // Width of a column (1-based) in characters as the sheet shows it, or empty when the
    // file leaves it at the default. Files store characters plus a 5-pixel padding at 7
    // pixels per character, truncated to 1/256.
    std::optional<double> Width(int col) const
    {
        // The first listed range that covers col wins. For example, a stored width of 10.7109375
        // gives (74.98 - 5) / 7, about 9.997 characters.
        for (const auto& c : cols_)
            if (col >= c.min && col <= c.max) return (c.width * 7.0 - 5.0) / 7.0;
        return std::nullopt;
    }
    // The sheet's name in the workbook part.
    std::string SheetName() const
    {
        const std::string wb = Part("xl/workbook.xml");
        // Only the first <sheet element is read, and only up to its closing '>'.
        const size_t p = wb.find("<sheet ");
        if (p == std::string::npos) return {};
        return Attr(wb.substr(p, wb.find('>', p) - p), "name");
    }

private:
    static uint32_t U32(const std::string& s, size_t at)
    {
        // Zip stores its integers little-endian, so the lowest byte comes first.
        return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
               uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
    }
    static uint16_t U16(const std::string& s, size_t at)
    {
        return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
    }
    bool ReadEntries()
    {
        // 22 bytes is the size of the smallest end-of-central-directory record. The search runs
        // from the end so that it finds the last signature, since an archive comment may follow
        // it.
        if (zip_.size() < 22) return false;
        size_t eocd = zip_.rfind(std::string("PK\x05\x06", 4));
        if (eocd == std::string::npos) return false;
        // The record holds the entry count at offset 10 and the start of the central directory at
        // offset 16.
        const uint16_t count = U16(zip_, eocd + 10);
        size_t at = U32(zip_, eocd + 16);
        for (int i = 0; i < count; ++i) {
            // Each central header has 46 fixed bytes, followed by its name, extra field and
            // comment. Any bad signature or overrun rejects the whole file.
            if (at + 46 > zip_.size() || U32(zip_, at) != 0x02014b50) return false;
            const uint16_t method = U16(zip_, at + 10);
            const uint32_t csize = U32(zip_, at + 20);
            const uint32_t usize = U32(zip_, at + 24);
            const uint16_t nlen = U16(zip_, at + 28), xlen = U16(zip_, at + 30), clen = U16(zip_, at + 32);
            const uint32_t local = U32(zip_, at + 42);
            const std::string name = zip_.substr(at + 46, nlen);
            at += 46 + nlen + xlen + clen;
            // The local header has its own name and extra lengths at offsets 26 and 28, which can
            // differ from the central ones. The data offset is therefore computed from the local
            // header.
            if (local + 30 > zip_.size()) return false;
            const size_t data = local + 30 + U16(zip_, local + 26) + U16(zip_, local + 28);
            if (data + csize > zip_.size()) return false;
            std::string out(usize, '\0');
            // Method 0 is stored data and is copied as it is. Any other method is inflated as raw
            // deflate, with negative window bits because zip entries have no zlib header.
            if (method == 0) {
                out = zip_.substr(data, csize);
            } else {
                z_stream z{};
                if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
                z.next_in = reinterpret_cast<Bytef*>(zip_.data() + data);
                z.avail_in = csize;
                z.next_out = reinterpret_cast<Bytef*>(out.data());
                z.avail_out = usize;
                // The output buffer is sized to the declared uncompressed size and inflated in one
                // call. Any result other than Z_STREAM_END rejects the file.
                const int rc = inflate(&z, Z_FINISH);
                inflateEnd(&z);
                if (rc != Z_STREAM_END) return false;
            }
            parts_[name] = out;
        }
        return true;
    }
    static std::string Unescape(std::string s)
    {
        // &amp; comes last, so "&amp;lt;" ends as the text "&lt;" and is not turned into "<".
        const std::pair<const char*, const char*> map[] = {
            {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
        for (const auto& [from, to] : map)
            for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + 1))
                s.replace(p, std::string(from).size(), to);
        return s;
    }
    // Text of every element <tag ...>text</tag> inside xml (elements without children).
    static std::vector<std::string> Texts(const std::string& xml, const std::string& tag)
    {
        std::vector<std::string> out;
        const std::string open = "<" + tag, close = "</" + tag + ">";
        for (size_t p = xml.find(open); p != std::string::npos; p = xml.find(open, p + 1)) {
            const size_t after = p + open.size();
            // The next character must be '>' or a space, so that tag "c" does not match "<col".
            if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) continue;
            const size_t gt = xml.find('>', after);
            if (gt == std::string::npos) break;
            // A self-closing element counts as one empty text, which keeps positions in step.
            if (xml[gt - 1] == '/') {
                out.push_back({});
                continue;
            }
            const size_t e = xml.find(close, gt);
            if (e == std::string::npos) break;
            out.push_back(xml.substr(gt + 1, e - gt - 1));
        }
        return out;
    }
    static std::string Attr(const std::string& tagText, const std::string& name)
    {
        // The leading space stops a name such as "r" from matching the end of a longer attribute
        // name.
        const std::string key = " " + name + "=\"";
        const size_t p = tagText.find(key);
        if (p == std::string::npos) return {};
        const size_t b = p + key.size();
        return tagText.substr(b, tagText.find('"', b) - b);
    }
    void ParseStrings(const std::string& xml)
    {
        for (const std::string& si : Texts(xml, "si")) {
            std::string text;
            // Rich text splits an <si> into several <t> runs, and these are joined.
            for (const std::string& t : Texts(si, "t")) text += Unescape(t);
            strings_.push_back(text);
        }
    }
    void ParseSheet(const std::string& xml)
    {
        for (size_t p = xml.find("<col "); p != std::string::npos; p = xml.find("<col ", p + 1)) {
            const std::string tag = xml.substr(p, xml.find('>', p) - p);
            cols_.push_back({std::stoi(Attr(tag, "min")), std::stoi(Attr(tag, "max")),
                             std::strtod(Attr(tag, "width").c_str(), nullptr)});
        }
        for (size_t p = xml.find("<c "); p != std::string::npos; p = xml.find("<c ", p + 1)) {
            const size_t gt = xml.find('>', p);
            const std::string tag = xml.substr(p, gt - p);
            std::string body;
            // A self-closing cell has no body, so it has no value and no formula.
            if (xml[gt - 1] != '/') body = xml.substr(gt + 1, xml.find("</c>", gt) - gt - 1);
            const std::string ref = Attr(tag, "r"), type = Attr(tag, "t");
            XlsxCell c;
            const auto vs = Texts(body, "v");
            const auto fs = Texts(body, "f");
            const std::string value = vs.empty() ? std::string() : Unescape(vs[0]);
            // A formula takes priority over the type. Its cached value counts as a number unless
            // t="str" marks a string result.
            if (!fs.empty()) {
                c.kind = XlsxCell::Formula;
                c.text = Unescape(fs[0]);
                c.cached = !vs.empty() && type != "str";
                if (c.cached) c.number = std::strtod(value.c_str(), nullptr);
            } else if (type == "s") {
                // The value is an index into strings_. An index beyond the list gives empty text.
                const size_t i = size_t(std::stoul(value));
                c.text = i < strings_.size() ? strings_[i] : std::string();
            } else if (type == "inlineStr") {
                const auto ts = Texts(body, "t");
                c.text = ts.empty() ? std::string() : Unescape(ts[0]);
            } else {
                c.kind = XlsxCell::Number;
                c.number = std::strtod(value.c_str(), nullptr);
            }
            // A second cell with the same reference replaces the first.
            cells_[ref] = c;
        }
    }

    struct Col {
        int min, max;
        double width;
    };
    std::string zip_;
    bool ok_ = false;
    std::map<std::string, std::string> parts_;
    std::vector<std::string> strings_;
    std::map<std::string, XlsxCell> cells_;
    std::vector<Col> cols_;
};
