/*
 * Fuzzes default.ini through LoadDefaults and also requires both windows' evaluated flags to be
 * cleared afterwards.
 */
#include "tests/fuzz/fuzz_statefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::RunReader("default.ini", data, size, [] {
        g_Processor.LoadDefaults();
        fuzz::Require(g_Processor.m_Window[0].evaluated == 0 && g_Processor.m_Window[1].evaluated == 0,
                      "evaluated flags after default.ini");
    });
    return 0;
}
