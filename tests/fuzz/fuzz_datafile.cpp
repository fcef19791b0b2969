// Opening a data file: the file is taken over (whole, or up to the records read whole before
// damage), or nothing changes. What was taken over writes back to bytes that open whole to
// the same state.
#include <vector>

#include "model/datafiles.h"
#include "tests/fuzz/fuzz_statefiles.h"

namespace {

std::vector<uint8_t> Saved(const std::string& path) {
    fuzz::Require(SaveDataFile(path) == DataFileResult::Ok, "save");
    std::vector<uint8_t> b;
    fuzz::Require(ReadWholeFile(path, b) == ReadStatus::Ok, "read back");
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ResetState();
    g_AppDir = fuzz::FuzzDir();
    const std::string in = g_AppDir + "/in.vr", out = g_AppDir + "/out.vr", out2 = g_AppDir + "/out2.vr";
    if (!WriteFileAtomic(in, data, size)) std::abort();
    const std::vector<uint8_t> before = Saved(out);
    const DataFileResult r = OpenDataFile(in);
    fuzz::CheckProcessor();
    std::vector<uint8_t> after;
    fuzz::Require(ReadWholeFile(in, after) == ReadStatus::Ok && after == std::vector<uint8_t>(data, data + size),
                  "opening left the file as it was");
    if (r != DataFileResult::Ok && r != DataFileResult::Partial) {
        fuzz::Require(r == DataFileResult::ReadError, "result");
        fuzz::Require(Saved(out) == before, "failed open changed the state");
        return 0;
    }
    const std::vector<uint8_t> first = Saved(out);
    fuzz::Require(OpenDataFile(out) == DataFileResult::Ok, "own file reopens");
    fuzz::Require(Saved(out2) == first, "write, open, write gives the same bytes");
    return 0;
}
