/*
 * Fuzzes stand.ini through LoadStandardSeries, then checks the processor's ranges.
 */
#include "tests/fuzz/fuzz_statefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunReader("stand.ini", data, size, [] { g_Processor.LoadStandardSeries(); });
    return 0;
}
