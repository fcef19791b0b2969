#pragma once
// Data files ("*.vr", the layout of tmp.vr) saved and opened by the operator, and the
// recovery from the backup tmp-bk.vr. The commands' dialogs and questions live in the shell;
// these are the file operations behind them.
#include <cstdint>
#include <functional>
#include <string>

enum class DataFileResult {
    Ok,
    Busy,       // an acquisition runs (m_Idle == 0): nothing done
    NotOpened,  // the file could not be opened (or, for saving, may not be replaced)
    Unreadable, // opening: the file is there but cannot be read (no permission, an I/O
                // error, a FIFO, folder or device): nothing was changed
    ReadError,  // the file is damaged or of another layout: nothing was changed
    Partial,    // damaged inside its record list: the settings and the records read whole
                // before the damage were taken over (the load refresh ran), the rest not read
    WriteError, // writing failed: the old file, if any, is unchanged
};

// Writes the working state with all records to path; on failure error gets the reason.
// earlierFile (if given) tells whether a file stood at path before (a failure leaves it as it
// was; without one, a failure writes nothing at all).
DataFileResult SaveDataFile(const std::string& path, std::string* error = nullptr, bool* earlierFile = nullptr);
// Reads path into a separate state and takes it over when every field up to the last record
// was read, or when the damage lies after one or more whole records (Partial: those records
// with the settings before them); then applies the load refresh (result pane, state 0, live
// view, series dialog). A file damaged before its first whole record changes nothing
// (ReadError). The file itself stays as it is. Bytes after the last record are not read:
// unread gets how many there were. On Unreadable, ReadError and Partial, error gets a short
// Chinese account: why it could not be read, or what was read before the damage.
DataFileResult OpenDataFile(const std::string& path, std::string* error = nullptr, uint64_t* unread = nullptr);
// The same for g_AppDir + "/tmp-bk.vr"; NotOpened when there is no backup.
DataFileResult RecoverFromBackup(std::string* error = nullptr, uint64_t* unread = nullptr);
std::string BackupFilePath();

// The text the shell shows for a failed operation ("" when nothing is to be shown).
std::string DataFileMessage(DataFileResult result, bool recovery = false);
// What the open and recovery commands show for a failed load of path, with the account
// OpenDataFile gave ("" when nothing is to be shown).
std::string LoadFailureMessage(DataFileResult result, const std::string& path, const std::string& detail,
                               bool recovery = false);
// What a load that left bytes after the last record unread says: the file, the records read
// and the count of bytes not read.
std::string UnreadBytesMessage(const std::string& path, size_t records, uint64_t unread);
// What a load that stopped at damage after whole records says: the records read (now the
// work) and that the rest of the file could not be read.
std::string PartialLoadMessage(const std::string& path, size_t records);
// What a failed save shows (also when the file could not even be created): that the earlier
// file is unchanged, or with none before that nothing was written; the file and why.
std::string SaveFailureMessage(const std::string& path, const std::string& reason, bool earlierFile);

// Installed by later layers: what the load refresh updates beyond the model.
struct DataFileHooks {
    // Result pane: controls from g_Processor, element switch, lists refilled.
    std::function<void()> refreshResultPane;
    // Standard-series dialog, when its window exists: lists and labels.
    std::function<void()> refreshSeriesDialog;
};
extern DataFileHooks g_DataFileHooks;
