#pragma once
// State files that could not be read whole. Before such a file is replaced, a copy of it is
// kept beside it (name + ".damaged", numbered when that exists), so that what could not be
// read is not lost; the shell shows the list once its window is up.
#include <string>
#include <vector>

struct DamagedStateFile {
    std::string name;    // "tmp.vr", "modepos", ...
    std::string path;    // the state file itself
    std::string keptAs;  // path of the copy kept aside; empty while none could be made
    std::string reason;  // what the reader ran into
};

const std::vector<DamagedStateFile>& DamagedStateFiles();
// The notice the shell shows (Chinese); empty when every state file read whole.
std::string DamagedStateFilesNotice();
// After the notice was shown (the copies stay on disk).
void ClearDamagedStateFiles();

// Why the last state or data file write failed (empty after a success).
const std::string& LastFileError();

// For the readers and writers of the state files.
namespace file_status {
// A reader stopped early on path: keep a copy of the damaged file now.
void NoteDamaged(const std::string& name, const std::string& path, const std::string& reason);
// A writer is about to replace path: true when it may (no damaged file is waiting for its
// copy, or the copy was made now).
bool ReadyToReplace(const std::string& path);
void SetLastError(std::string error);
// Forgets every entry (tests start from a clean slate).
void Reset();
}  // namespace file_status
