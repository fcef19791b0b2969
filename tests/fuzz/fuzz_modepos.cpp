/*
 * Fuzzes the modepos file through LoadPresets, then checks the processor's ranges.
 */
#include "tests/fuzz/fuzz_statefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunReader("modepos", data, size, [] { g_Processor.LoadPresets(); });
    return 0;
}
