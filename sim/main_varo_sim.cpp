// varo-sim: serves the simulated instrument on a pseudo-terminal until killed.
// The first line of output is the path to open (e.g. varo --port /dev/pts/7).
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "sim/pty_runner.h"

namespace {
volatile std::sig_atomic_t g_quit = 0;
void OnSignal(int) { g_quit = 1; }
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: varo-sim [options]\n%s", SimOptionsHelp().c_str());
            return 0;
        }
    }
    SimOptions options;
    std::string error;
    if (!ParseSimOptions(argc, argv, options, &error)) {
        std::fprintf(stderr, "varo-sim: %s\n%s", error.c_str(), SimOptionsHelp().c_str());
        return 2;
    }
    auto sim = StartSimulatorOnPty(options, &error);
    if (!sim) {
        std::fprintf(stderr, "varo-sim: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("%s\n", sim->path().c_str());
    std::fflush(stdout);
    while (!g_quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sim->Stop();
    return 0;
}
