#include "model/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/kept_copy.h"
#include "platform/same_file.h"

namespace {

std::vector<DamagedStateFile> g_Damaged;
std::vector<UnreadableStateFile> g_Unreadable;
size_t g_UnreadableTold = 0;  // entries of g_Unreadable already in a notice
std::string g_LastError;
std::vector<StateWriteFailure> g_WriteFailures;
std::function<void(const std::string&)> g_WriteNotifier;
// Files whose last write failed; a notice goes out only when the first one joins.
std::vector<std::string> g_Failing;
std::string g_WritesBarred;  // why this run writes nothing in the program folder
std::function<std::string()> g_WriteGuard;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Keeps the file open as fd (or path, opened as its reader opens it) beside path under a name
// that does not exist yet; an earlier copy of the same bytes is reused rather than made twice
// when it is this user's own plain file and not a second name of the file itself. Another
// user's file of such a name is not even opened: the next name is taken. Nothing is read
// whole. Returns the copy's path or "".
std::string KeepCopy(const std::string& path, int fd = -1) {
    if (!g_WritesBarred.empty()) return "";
    int own = -1;
    if (fd < 0) {
        uint64_t size = 0;
        if (OpenForReading(path, own, size, nullptr, nullptr, LinkRule::Protected) != ReadStatus::Ok) return "";
        fd = own;
    }
    const ClosingFd closer(own);
    std::string kept;
    for (int n = 1; n <= 99 && kept.empty(); ++n) {
        std::string name = path + ".damaged";
        if (n > 1) {
            name += '.';
            name += std::to_string(n);
        }
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0) {
            // Never overwrite an earlier copy; only this user's plain file is compared (another
            // user could empty theirs).
            if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
            const int other = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (other < 0) continue;
            struct stat ost {}, fst {};
            // Checked again on what was opened; a second name of the file is no copy of it.
            if (::fstat(other, &ost) == 0 && ::fstat(fd, &fst) == 0 && S_ISREG(ost.st_mode) &&
                ost.st_uid == ::geteuid() && !SameFile(ost, fst) &&
                SameFileContent(fd, other))
                kept = name;
            ::close(other);
            continue;
        }
        if (errno != ENOENT) break;
        if (KeepFileAs(fd, name)) kept = name;
        else if (::lstat(name.c_str(), &st) != 0) break;  // not made for another reason than a name taken
    }
    return kept;
}

}  // namespace

const std::vector<DamagedStateFile>& DamagedStateFiles() { return g_Damaged; }

const std::vector<UnreadableStateFile>& UnreadableStateFiles() { return g_Unreadable; }

std::string DamagedStateFilesNotice() {
    std::string text;
    if (!g_Damaged.empty()) {
        text = "以下状态文件已损坏，只读取了其中完好的部分：\n";
        for (const auto& d : g_Damaged) {
            text += d.name;
            if (!d.keptAs.empty()) {
                const size_t slash = d.keptAs.find_last_of('/');
                text += "（原文件已另存为 " + d.keptAs.substr(slash == std::string::npos ? 0 : slash + 1) + "）";
            }
            text += "\n";
        }
    }
    if (g_UnreadableTold < g_Unreadable.size()) {
        if (!text.empty()) text += "\n";
        text += "以下状态文件无法读取，已原样保留，本次运行不会覆盖：\n";
        for (size_t i = g_UnreadableTold; i < g_Unreadable.size(); ++i)
            text += g_Unreadable[i].path + "（" + g_Unreadable[i].reason + "）\n";
    }
    return text;
}

void ClearDamagedStateFiles() {
    // Entries still waiting for their copy stay: the file must not be replaced before.
    std::vector<DamagedStateFile> pending;
    for (auto& d : g_Damaged)
        if (d.keptAs.empty()) pending.push_back(std::move(d));
    g_Damaged = std::move(pending);
    g_UnreadableTold = g_Unreadable.size();
}

const std::string& LastFileError() { return g_LastError; }

const std::vector<StateWriteFailure>& StateWriteFailures() { return g_WriteFailures; }

void ClearStateWriteFailures() {
    g_WriteFailures.clear();
    g_Failing.clear();
}

void SetStateWriteNotifier(std::function<void(const std::string& text)> notify) {
    g_WriteNotifier = std::move(notify);
}

std::string StateWriteNotice(const std::string& path, const std::string& reason, bool ofTheFile) {
    return (ofTheFile ? "测量数据无法自动保存到文件\n" + path : "测量数据无法自动保存到文件夹\n" + FolderOf(path)) +
           "\n（" + reason + "）！\n请尽快处理，并用“保存数据”另存当前数据。";
}

void BarStateFileWrites(const std::string& why) { g_WritesBarred = why; }

void SetStateWriteGuard(std::function<std::string()> guard) { g_WriteGuard = std::move(guard); }

namespace file_status {

void NoteDamaged(const std::string& name, const std::string& path, const std::string& reason, int fd) {
    for (auto& d : g_Damaged) {
        if (d.path == path) {
            if (d.keptAs.empty()) d.keptAs = KeepCopy(path, fd);
            d.reason = reason;
            return;
        }
    }
    g_Damaged.push_back({name, path, KeepCopy(path, fd), reason});
}

void NoteUnreadable(const std::string& name, const std::string& path, const std::string& reason) {
    for (auto& u : g_Unreadable) {
        if (u.path == path) {
            u.reason = reason;
            return;
        }
    }
    g_Unreadable.push_back({name, path, reason});
}

bool ReadyToReplace(const std::string& path, std::string* why) {
    if (g_WritesBarred.empty() && g_WriteGuard) g_WritesBarred = g_WriteGuard();
    if (!g_WritesBarred.empty()) {
        if (why) *why = g_WritesBarred;
        return false;
    }
    // A link put there by someone else is left alone, and so is what it names.
    std::string target, linkWhy;
    if (!FollowLinks(path, target, LinkRule::Protected, &linkWhy)) {
        if (why) *why = linkWhy;
        return false;
    }
    for (const auto& u : g_Unreadable) {
        if (u.path != path) continue;
        // Gone meanwhile (removed by the operator): nothing is left to lose. A dangling
        // link still counts as there.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) break;
        if (why) *why = "原文件无法读取：" + u.reason + "，已原样保留";
        return false;
    }
    for (auto& d : g_Damaged) {
        if (d.path != path || !d.keptAs.empty()) continue;
        if (!FileExists(path)) return true;  // nothing left to keep
        d.keptAs = KeepCopy(path);
        if (d.keptAs.empty() && why) *why = "无法先另存已损坏的原文件";
        return !d.keptAs.empty();
    }
    return true;
}

void SetLastError(std::string error) { g_LastError = std::move(error); }

void NoteStateWrite(const std::string& path, bool ok, const std::string& reason, bool ofTheFile) {
    auto it = std::find(g_Failing.begin(), g_Failing.end(), path);
    if (ok) {
        if (it != g_Failing.end()) g_Failing.erase(it);
        return;
    }
    // What the shut-down report needs; a long run in a read-only folder must not pile up.
    if (g_WriteFailures.size() >= 32) g_WriteFailures.erase(g_WriteFailures.begin());
    g_WriteFailures.push_back({path, reason, ofTheFile});
    if (it != g_Failing.end()) return;
    const bool first = g_Failing.empty();
    g_Failing.push_back(path);
    if (first && g_WriteNotifier) g_WriteNotifier(StateWriteNotice(path, reason, ofTheFile));
}

void Reset() {
    g_Damaged.clear();
    g_Unreadable.clear();
    g_UnreadableTold = 0;
    g_LastError.clear();
    g_WriteFailures.clear();
    g_Failing.clear();
    g_WritesBarred.clear();
}

}  // namespace file_status
