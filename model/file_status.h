#pragma once
// State files that could not be read whole. Before such a file is replaced, it is kept beside
// it (name + ".damaged", numbered when that exists: a copy of its own, this user's, readable
// by this user only unless the file itself lies in that folder, then at most as the file),
// so that what could not be read is not lost; the shell shows the list once its window is up.
#include <functional>
#include <string>
#include <vector>

struct DamagedStateFile {
    std::string name;    // "tmp.vr", "modepos", ...
    std::string path;    // the state file itself
    std::string keptAs;  // path of the copy kept aside; empty while none could be made
    std::string reason;  // what the reader ran into
};

const std::vector<DamagedStateFile>& DamagedStateFiles();

// State files that are there but could not be read at all (no read permission, an I/O
// error, a FIFO, folder or device in their place). What they hold was not taken over, so
// they are never replaced during this run: they stay byte for byte as they were.
struct UnreadableStateFile {
    std::string name;
    std::string path;
    std::string reason;  // short, Chinese
};
const std::vector<UnreadableStateFile>& UnreadableStateFiles();

// The notice the shell shows (Chinese): the damaged files and the unreadable ones with their
// reasons; empty when every state file read whole.
std::string DamagedStateFilesNotice();
// After the notice was shown (the copies stay on disk, the unreadable files stay protected).
void ClearDamagedStateFiles();

// Why the last state or data file write failed (empty after a success).
const std::string& LastFileError();

// The names of the state files in the program folder ("modepos", ..., "tmp-bk.vr").
const std::vector<std::string>& StateFileNames();

// A state file write that failed: the file and a short Chinese reason.
struct StateWriteFailure {
    std::string path;
    std::string reason;
    bool ofTheFile = false;  // the reason is the file's (what is in its place), not the folder's
};
// The failed state file writes since the last ClearStateWriteFailures, in order (clearing
// also lets the next failure be told again).
const std::vector<StateWriteFailure>& StateWriteFailures();
void ClearStateWriteFailures();
// While the program runs, a failed state file write (after a recording, a stop, an edit) is
// told through notify, once: later failures stay quiet until every file that failed has
// been written again.
// An empty function tells nothing (at start-up and shut-down the shell reports itself).
void SetStateWriteNotifier(std::function<void(const std::string& text)> notify);
// The notice for a failed write of path: its folder and the reason, or with ofTheFile the
// file itself and what is in its place.
std::string StateWriteNotice(const std::string& path, const std::string& reason, bool ofTheFile = false);

// A run that does not hold the program folder's own lock writes nothing there: no state file
// is replaced or removed (ReadyToReplace says no) and no copy is kept beside a damaged one.
// why (short, Chinese) is the reason its refused writes give; "" lifts the bar.
void BarStateFileWrites(const std::string& why);
// Asked before every state file write: "" while this run still holds the program folder,
// else why not (short, Chinese), and the writes are barred for the rest of the run. An
// empty function asks nothing.
void SetStateWriteGuard(std::function<std::string()> guard);

// For the readers and writers of the state files.
namespace file_status {
// A reader stopped early on path: keep the damaged file aside now (the one open as fd, which
// the reader read, when given).
void NoteDamaged(const std::string& name, const std::string& path, const std::string& reason, int fd = -1);
// A reader could not read path at all (reason in Chinese).
void NoteUnreadable(const std::string& name, const std::string& path, const std::string& reason);
// A writer is about to replace path: true when it may (no damaged file is waiting for its
// copy, or the copy was made now; the file was not found unreadable at start; path is no
// link that links may not follow, LinkRule::Protected). When not, why (if given) gets the
// reason in Chinese.
bool ReadyToReplace(const std::string& path, std::string* why = nullptr);
void SetLastError(std::string error);
// The outcome of one state file write (reason in Chinese when it failed; ofTheFile as in
// StateWriteFailure).
void NoteStateWrite(const std::string& path, bool ok, const std::string& reason, bool ofTheFile = false);
// Forgets every entry (tests start from a clean slate).
void Reset();
}  // namespace file_status
