#pragma once
// The frame's data-file commands ("保存数据" 32772, "打开数据" 32773, "数据安全恢复" 32829)
// without widgets: questions through the prompt service, file names through
// g_DataFilePaths. The file work itself is model/datafiles.h.
#include <functional>
#include <string>

// The file dialogs behind the commands; each answer is false when the operator cancelled.
struct DataFilePaths {
    // Save dialog, opening on kSaveDataInitialName; may answer a name without extension.
    std::function<bool(std::string& path)> askSavePath;
    // Open dialog (the file must exist).
    std::function<bool(std::string& path)> askOpenPath;
};
extern DataFilePaths g_DataFilePaths;

inline constexpr int kCmdSaveData = 32772;
inline constexpr int kCmdOpenData = 32773;
inline constexpr int kCmdRecoverData = 32829;

inline constexpr const char* kDataFileExtension = "vr";
inline constexpr const char* kSaveDataInitialName = "数据结果";
// The two entries of both dialogs, "Varo Files(*.vr)" first. The second shows
// "All Files(*.*)" but filters by "*": "*.*" would hide every file without a dot here.
inline constexpr const char* kDataFileFilterName = "Varo Files(*.vr)";
inline constexpr const char* kAllFilesFilterName = "All Files(*)";
inline constexpr const char* kAllFilesFilterText = "All Files(*.*)";

inline constexpr const char* kOpenDataConfirm =
    "打开新的文件将会丢失当前数据！\n如需继续，请注意保存当前数据！\n\n确定：继续操作。\n取消：退出操作。";
inline constexpr const char* kRecoverConfirm1 =
    "数据恢复操作，将删除当前设置和数据。\n并恢复最近一次测量记录时数据状态！\n"
    "如需继续，请注意先保存备份当前数据！\n\n若恢复前已经重新测量记录，将无法恢复！\n\n"
    "确定：继续操作。\n取消：退出操作。";
inline constexpr const char* kRecoverConfirm2 =
    "确定要继续操作吗？该操作不可逆！\n\n确定：继续操作。\n取消：退出操作。";

// path with ".vr" appended when its file name has no extension.
std::string WithDefaultExtension(const std::string& path);

// The three handlers. Each does nothing while an acquisition runs (m_Idle 0); a failure is
// shown with LoadFailureMessage or SaveFailureMessage: the file and why (the missing backup
// in the confirmation box, answer ignored). A load that left bytes after the last record
// unread says so in an information box afterwards (UnreadBytesMessage); one that stopped at
// damage after whole records, in a message box with the records read (PartialLoadMessage).
void OnSaveData();
void OnOpenData();
void OnRecoverData();
// Their update rule: disabled while a scan runs or is recorded (states 1 and 2).
bool DataFileCommandEnabled();

// The notice about state files that could not be read whole, shown once and then cleared;
// true when there was one.
bool ShowDamagedStateFilesNotice();
