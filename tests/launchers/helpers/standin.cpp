// Stands in for varo beside a launcher: writes its arguments, its working directory and its
// start time (CLOCK_MONOTONIC, ms) and the descriptors it got beyond 0, 1 and 2 into
// $STANDIN_LOG, then exits.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const char* log = std::getenv("STANDIN_LOG");
    if (!log) return 1;
    std::string fds;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        while (dirent* e = readdir(d)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != own) fds += std::to_string(fd) + " ";
        }
        closedir(d);
    }
    char cwd[4096] = "";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    const std::string tmp = std::string(log) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "%lld\n%s\n%d\n", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000, cwd,
                 argc);
    for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
    std::fprintf(f, "fds:%s\n", fds.c_str());
    std::fclose(f);
    return std::rename(tmp.c_str(), log) == 0 ? 0 : 1;
}
