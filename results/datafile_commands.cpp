#include "results/datafile_commands.h"

#include <filesystem>
#include <system_error>

#include "model/datafiles.h"
#include "model/file_status.h"
#include "model/processor.h"
#include "model/record.h"
#include "model/tables.h"
#include "platform/prompts.h"

DataFilePaths g_DataFilePaths;

namespace {

bool Ask(const std::function<bool(std::string&)>& ask, std::string& path)
{
    path.clear();
    return ask && ask(path) && !path.empty();
}

// A question in the confirmation box; true for "确定".
bool Confirm(const char* text)
{
    g_ConfirmText = text;
    return Prompts().Confirm(g_ConfirmText.str());
}

void Report(DataFileResult result, bool recovery, const std::string& path, const std::string& detail,
            uint64_t unread)
{
    // The records read whole are the work now; the rest of the file could not be read.
    if (result == DataFileResult::Partial) {
        Prompts().ShowMessage(PartialLoadMessage(path, g_Records.size()));
        return;
    }
    // Taken over as far as it fits; what followed stays in the file, unread.
    if (result == DataFileResult::Ok && unread > 0) {
        Prompts().ShowInformation(UnreadBytesMessage(path, g_Records.size(), unread));
        return;
    }
    const std::string text = LoadFailureMessage(result, path, detail, recovery);
    if (text.empty()) return;
    if (recovery && result == DataFileResult::NotOpened) {
        // A notice in the confirmation box: the answer does not matter.
        g_ConfirmText = text;
        (void)Prompts().Confirm(g_ConfirmText.str());
        return;
    }
    Prompts().ShowMessage(text);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string WithDefaultExtension(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart >= path.size()) return path;  // a folder, not a file name
    const size_t dot = path.find_last_of('.');
    const bool hasExtension =
        dot != std::string::npos && dot > nameStart && dot + 1 < path.size();
    if (hasExtension) return path;
    std::string out = path;
    if (out.back() != '.') out += '.';
    out += kDataFileExtension;
    return out;
}

void OnSaveData()
{
    if (g_Processor.m_Idle == 0) return;
    std::string path;
    if (!Ask(g_DataFilePaths.askSavePath, path)) return;
    const std::string target = WithDefaultExtension(path);
    std::string reason;
    bool earlierFile = false;
    const DataFileResult result = SaveDataFile(target, &reason, &earlierFile);
    // A file that cannot be created is said too: the operator must not take it for saved.
    if (result == DataFileResult::NotOpened || result == DataFileResult::WriteError)
        Prompts().ShowMessage(SaveFailureMessage(target, reason, earlierFile));
}

void OnOpenData()
{
    if (g_Processor.m_Idle == 0) return;
    if (!Confirm(kOpenDataConfirm)) return;
    std::string path;
    if (!Ask(g_DataFilePaths.askOpenPath, path)) return;
    // A name typed without its extension stands for the data file of that name.
    if (!FileExists(path) && FileExists(WithDefaultExtension(path))) path = WithDefaultExtension(path);
    std::string error;
    uint64_t unread = 0;
    const DataFileResult result = OpenDataFile(path, &error, &unread);
    Report(result, false, path, error, unread);
}

void OnRecoverData()
{
    if (g_Processor.m_Idle == 0) return;
    if (!Confirm(kRecoverConfirm1)) return;
    if (!Confirm(kRecoverConfirm2)) return;
    std::string error;
    uint64_t unread = 0;
    const DataFileResult result = RecoverFromBackup(&error, &unread);
    Report(result, true, BackupFilePath(), error, unread);
}

bool DataFileCommandEnabled() { return g_Processor.m_State != 1 && g_Processor.m_State != 2; }

bool ShowDamagedStateFilesNotice()
{
    const std::string notice = DamagedStateFilesNotice();
    ClearDamagedStateFiles();
    if (notice.empty()) return false;
    Prompts().ShowMessage(notice);
    return true;
}
