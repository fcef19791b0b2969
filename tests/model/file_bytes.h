#pragma once
// Test helpers for the state and data files: a byte builder that spells the archive layout
// out by hand, a temporary program folder, and resetting the global working state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"

namespace testfiles {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& i32(int64_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        return u8(u & 0xFF).u8((u >> 8) & 0xFF).u8((u >> 16) & 0xFF).u8(u >> 24);
    }
    Bytes& bits64(uint64_t u) { return i32(static_cast<uint32_t>(u)).i32(static_cast<uint32_t>(u >> 32)); }
    Bytes& f64(double d) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        return bits64(u);
    }
    // Archive string of raw (already GBK) bytes; short form only below 255.
    Bytes& str(const std::string& raw) {
        if (raw.size() < 255) {
            u8(static_cast<int>(raw.size()));
        } else {
            u8(0xFF).u16(static_cast<int>(raw.size()));
        }
        b.insert(b.end(), raw.begin(), raw.end());
        return *this;
    }
    Bytes& raw(const std::vector<uint8_t>& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Bytes& newClassTag() { return u16(0xFFFF).u16(1).u16(7).str7("CRecord"); }
    Bytes& classRef() { return u16(0x8001); }
    size_t size() const { return b.size(); }

private:
    Bytes& str7(const char* s) {
        for (int i = 0; i < 7; ++i) u8(s[i]);
        return *this;
    }
};

// A preset slot: eight numbers and a GBK name.
inline void PresetSlot(Bytes& b, std::initializer_list<int> eight, const std::string& gbkName) {
    for (int v : eight) b.i32(v);
    b.str(gbkName);
}

// The built-in parameter table as its file holds it.
inline Bytes BuiltinModepos(const std::string& slot10Name = "-11") {
    Bytes b;
    PresetSlot(b, {-512, 7, 0, 0, 0, 500, 250, 5}, "\xEF\xD3");      // 镉
    PresetSlot(b, {-320, 10, 0, 0, 2, 500, 250, 5}, "\xC7\xA6");     // 铅
    PresetSlot(b, {-96, 7, 0, 0, 0, 500, 250, 5}, "\xEE\xE2");       // 钼
    PresetSlot(b, {-480, 7, 0, 0, 2, 500, 250, 5}, "\xCE\xD9");      // 钨
    PresetSlot(b, {-256, 7, 0, 0, 2, 800, 250, 5}, "\xCE\xD9\xEE\xE2");  // 钨钼
    PresetSlot(b, {-960, 7, 0, 1, 2, 800, 250, 5}, "\xDD\xEC\xF5\xAB");  // 蒽醌
    for (int s = 7; s <= 10; ++s) PresetSlot(b, {-480, 5, 0, 0, 0, 500, 250, 5}, "-" + std::string(s < 10 ? "0" : "") + std::to_string(s));
    PresetSlot(b, {-480, 5, 0, 0, 0, 500, 250, 5}, slot10Name);
    return b;
}

// The state header of a freshly constructed processor, with the given evaluated flags.
inline void DefaultHeader(Bytes& b, int eval0 = 0, int eval1 = 0) {
    b.i32(1).str("-").i32(0);  // element 1
    b.i32(0).str("-").i32(1);  // element 2
    b.i32(1).str("-").i32(0);  // current
    b.i32(-1).i32(-1).i32(0).i32(0).i32(0).i32(0).i32(2);
    b.i32(0).i32(100).i32(eval0).i32(0);
    b.i32(0).i32(100).i32(eval1).i32(0);
    b.i32(1);
}

inline void EmptySeries(Bytes& b) {
    for (int i = 0; i < 40; ++i) b.f64(0.0);
    b.str("").str("").i32(0).i32(0);
}

// Offsets into a file that starts with DefaultHeader.
constexpr size_t kHeaderSize = 94;
constexpr size_t kSeriesSize = 330;

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "varo-files-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline std::vector<uint8_t> ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& p, const std::vector<uint8_t>& v) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
}

inline void ResetWorkState() {
    g_Processor = CCurveProcessor();
    g_Records.clear();
    g_CurrentRecord = nullptr;
    g_ShowAllCurves = 1;
    g_Frame = FrameState();
    g_ModelHooks = ModelHooks();
    file_status::Reset();
}

// Each test works in its own program folder on a fresh working state.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWorkState();
        g_AppDir = dir.path;
    }
    void TearDown() override {
        ResetWorkState();
        g_AppDir.clear();
    }
    std::string file(const std::string& name) const { return dir.file(name); }
    TempDir dir;
};

// A record with recognisable values in every field; frames hold 1024 + f*10 + point % 7.
inline std::unique_ptr<CRecord> MakeRecord(int frames, int element = 0, const char* name = "镉") {
    auto r = std::make_unique<CRecord>();
    r->m_Concentration = 2.5;
    r->m_ConcUnit = "mg/L";
    r->m_Element = ElementSlot{1, name, element};
    r->m_Number = 7;
    r->m_SolutionType = 0;
    r->m_Id = "20261215061800";
    r->m_FrameCount = frames;
    r->m_Params = ParamSet{-512, 7, 3, 0, 2, 500, 250, 5, "镉"};
    r->m_Window = MeasureWindow{120, 200, 1, 3};
    r->m_PeakPotential = -731.25;
    r->m_PeakValue = 1.0625;
    r->m_PeakUnit = "μA";
    r->m_MaxIndex[element] = 150;
    r->m_MinIndex[element] = 260;
    r->m_TangentSlope[element] = -0.125;
    r->m_TangentIntercept[element] = 1100.5;
    for (int f = 0; f < frames; ++f)
        for (int k = 0; k <= 500; ++k) r->m_Frames[f][k] = 1024 + f * 10 + k % 7;
    for (int k = 0; k <= 500; ++k) r->m_Curve[k] = 1030 + k % 5;
    return r;
}

// The bytes MakeRecord's record takes after its class tag, spelled out field by field.
inline void RecordFields(Bytes& b, const CRecord& r) {
    b.f64(r.m_Concentration).str("mg/L").i32(1).str("\xEF\xD3").i32(r.m_Element.index).i32(7).i32(0);
    b.str("20261215061800").i32(r.m_FrameCount);
    b.i32(-512).i32(7).i32(3).i32(0).i32(2).i32(500).i32(250).i32(5).str("\xEF\xD3");
    b.i32(r.m_Window.start).i32(r.m_Window.width).i32(r.m_Window.evaluated).i32(r.m_Window.mode);
    b.f64(-731.25).f64(1.0625).str("\xA6\xCC" "A");
    for (int e = 0; e < 2; ++e)
        b.i32(r.m_MaxIndex[e]).i32(r.m_MinIndex[e]).f64(r.m_TangentSlope[e]).f64(r.m_TangentIntercept[e]);
    for (int k = 0; k < kCurveSize; ++k) b.i32(r.m_Curve[k]);
    for (int f = 0; f < r.m_FrameCount; ++f)
        for (int k = 0; k < kCurveSize; ++k) b.i32(r.m_Frames[f][k]);
}

}  // namespace testfiles
