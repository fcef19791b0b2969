// A process that waits to be stopped. With --ignore-term it ignores SIGTERM. It writes one
// byte to its standard output once its signal disposition is set.
#include <csignal>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0) std::signal(SIGTERM, SIG_IGN);
    (void)!write(1, "r", 1);
    for (;;) pause();
}
