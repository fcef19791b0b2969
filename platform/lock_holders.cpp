#include "platform/lock_holders.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 when it cannot be read. The
// program's name before it is in parentheses and may hold any character, ')' too.
char ProcessState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

}  // namespace

bool ProcessRuns(pid_t pid) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    // kill reaches a zombie too, which holds nothing any more.
    const char state = ProcessState(pid);
    return state != 'Z' && state != 'X';
}

std::string ProgramOf(pid_t pid) {
    if (pid <= 0) return "";
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name)) return "";
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

std::vector<pid_t> FlockHolders(const struct stat& st) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF"; a waiter's line has "->" after
    // the number and holds nothing.
    std::vector<pid_t> holders;
    std::ifstream in("/proc/locks");
    char device[64];
    std::snprintf(device, sizeof device, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string number, type, mode, access, at;
        long long pid = 0;
        if (!(words >> number >> type) || type != "FLOCK") continue;
        if (!(words >> mode >> access >> pid >> at) || at != device || pid <= 0) continue;
        holders.push_back(static_cast<pid_t>(pid));
    }
    return holders;
}

pid_t PidInLockFile(int fd) {
    char buf[64];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    ssize_t i = 0;
    while (i < n && buf[i] == ' ') ++i;
    long long pid = 0;
    int digits = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) {
        if (++digits > 10) return 0;
        pid = pid * 10 + (buf[i] - '0');
    }
    if (digits == 0 || pid <= 0 || pid > INT_MAX || (i < n && buf[i] != '\n')) return 0;
    return static_cast<pid_t>(pid);
}

std::string HolderText(pid_t pid) {
    const std::string program = ProgramOf(pid);
    return "PID " + std::to_string(pid) + (program.empty() ? "" : "，程序 " + program);
}
