#pragma once
// Runs one state-file reader of g_Processor on the given bytes, as the start-up does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/atomic_file.h"
#include "tests/fuzz/fuzz_common.h"

namespace fuzz {

// A program folder of its own for the life of the fuzzing process.
inline const std::string& FuzzDir() {
    static const std::string dir = [] {
        // In memory where possible: every write is flushed to disk, and inputs come by the million.
        std::string t = access("/dev/shm", W_OK) == 0 ? "/dev/shm/varo-fuzz-XXXXXX" : "/tmp/varo-fuzz-XXXXXX";
        const char* d = mkdtemp(t.data());
        if (!d) std::abort();
        return std::string(d);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(FuzzDir(), ec);
        });
        return true;
    }();
    (void)cleanup;
    return dir;
}

// Writes data as name in the fuzz folder and runs load on a fresh state.
template <class Load>
void RunReader(const char* name, const uint8_t* data, size_t size, Load load) {
    ResetState();
    g_AppDir = FuzzDir();
    const std::string path = g_AppDir + "/" + name;
    // Damaged copies would pile up over millions of inputs: keep the folder clean.
    std::remove((path + ".damaged").c_str());
    if (!WriteFileAtomic(path, data, size)) std::abort();
    load();
    CheckProcessor();
}

}  // namespace fuzz
