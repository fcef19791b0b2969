#include "model/datafiles.h"

#include <sys/stat.h>

#include <algorithm>

#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/state_archive.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"
#include "platform/file_reasons.h"

DataFileHooks g_DataFileHooks;

namespace {

void SetError(std::string* out, const std::string& text) {
    if (out) *out = text;
}

// The refresh after a load: the panes show the new state, no stored record is displayed.
void LoadRefresh() {
    if (g_DataFileHooks.refreshResultPane) g_DataFileHooks.refreshResultPane();
    g_Processor.m_State = 0;
    g_Processor.RedrawLiveView();
    if (g_DataFileHooks.refreshSeriesDialog) g_DataFileHooks.refreshSeriesDialog();
}

DataFileResult LoadWorkStateFrom(const std::string& path, LinkRule links, std::string* error, uint64_t* unread) {
    if (unread) *unread = 0;
    if (g_Processor.m_Idle == 0) return DataFileResult::Busy;
    int fd = -1;
    uint64_t size = 0;
    std::string why;
    const ReadStatus status = OpenForReading(path, fd, size, nullptr, &why, links);
    if (status != ReadStatus::Ok) {
        SetError(error, why);
        return status == ReadStatus::Missing ? DataFileResult::NotOpened : DataFileResult::Unreadable;
    }
    const ClosingFd closer(fd);
    // Parse aside: a file that is refused changes nothing.
    CCurveProcessor parsed = g_Processor;
    RecordList records;
    bool inList = false;
    bool damaged = false;
    uint64_t left = 0;
    try {
        ArchiveReader r(fd, size);
        state_archive::ReadStateHeader(r, parsed, false);
        state_archive::ReadSeriesBlock(r, parsed);
        inList = true;
        state_archive::ReadRecordList(r, records);
        // What follows the last record is not read; the file stays as it is, and the caller
        // says how much there was.
        left = r.remaining();
    } catch (const ArchiveError& e) {
        if (e.kind() == ArchiveError::ReadFailed) {
            SetError(error, ReadFailureReason(e.errorNumber()));
            return DataFileResult::Unreadable;
        }
        // Damage after whole records: the operator agreed to replace the work, and those
        // records are all the file still holds. Damage before them leaves nothing worth
        // taking, so the work stays.
        SetError(error, inList ? "读出 " + std::to_string(records.size()) + " 条完整记录后，下一条记录已损坏"
                               : std::string("记录之前的设置部分已损坏"));
        if (!inList || records.empty()) return DataFileResult::ReadError;
        damaged = true;
    }
    state_archive::CopyWorkState(parsed, g_Processor);
    g_CurrentRecord = nullptr;
    g_Frame.m_nDisplayedIndex = -1;
    g_Records = std::move(records);
    if (unread) *unread = left;
    LoadRefresh();
    return damaged ? DataFileResult::Partial : DataFileResult::Ok;
}

}  // namespace

DataFileResult SaveDataFile(const std::string& path, std::string* error, bool* earlierFile) {
    if (g_Processor.m_Idle == 0) return DataFileResult::Busy;
    // What a failure leaves in place: a file saved before (unchanged), or none at all.
    if (earlierFile) {
        struct stat st {};
        *earlierFile = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    AtomicFile file(path);
    if (!file.Open()) {
        SetError(error, file.reason());
        file_status::SetLastError(file.error());
        return DataFileResult::NotOpened;
    }
    ArchiveWriter w;
    w.Reserve(std::min<size_t>(state_archive::WorkStateSize(g_Processor, g_Records), 4u << 20));
    auto flush = [&file](ArchiveWriter& aw) {
        auto& b = aw.bytes();
        const bool ok = file.Write(b.data(), b.size());
        b.clear();
        return ok;
    };
    const bool ok = state_archive::WriteWorkState(w, g_Processor, g_Records, flush) && flush(w) &&
                    file.Commit();
    file_status::SetLastError(ok ? "" : file.error());
    if (!ok) {
        SetError(error, file.reason());
        return DataFileResult::WriteError;
    }
    return DataFileResult::Ok;
}

DataFileResult OpenDataFile(const std::string& path, std::string* error, uint64_t* unread) {
    return LoadWorkStateFrom(path, LinkRule::AsKernel, error, unread);
}

std::string BackupFilePath() { return g_AppDir + "/tmp-bk.vr"; }

// The backup is a state file: a link in the program folder is followed only as the writers
// follow it.
DataFileResult RecoverFromBackup(std::string* error, uint64_t* unread) {
    return LoadWorkStateFrom(BackupFilePath(), LinkRule::Protected, error, unread);
}

std::string DataFileMessage(DataFileResult result, bool recovery) {
    switch (result) {
    case DataFileResult::NotOpened:
        return recovery ? "未找到数据恢复必要的文件！" : "";
    case DataFileResult::Unreadable:
        return "无法读取文件！\n当前数据未作改动。";
    case DataFileResult::ReadError:
        return "文件已损坏或格式不符，未能读取！\n当前数据未作改动。";
    case DataFileResult::WriteError:
        return "数据保存失败！\n原文件未作改动。";
    case DataFileResult::Ok:
    case DataFileResult::Busy:
    case DataFileResult::Partial:  // said with the records read: PartialLoadMessage
        break;
    }
    return "";
}

std::string LoadFailureMessage(DataFileResult result, const std::string& path, const std::string& detail,
                               bool recovery) {
    const std::string text = DataFileMessage(result, recovery);
    if (text.empty() || result == DataFileResult::NotOpened) return text;
    if (result == DataFileResult::Unreadable)
        return "无法读取文件\n" + path + "\n（" + (detail.empty() ? "读取失败" : detail) + "）！\n当前数据未作改动。";
    return text + "\n" + path + (detail.empty() ? "" : "\n（" + detail + "）");
}

std::string UnreadBytesMessage(const std::string& path, size_t records, uint64_t unread) {
    return "已读取文件\n" + path + "\n中的 " + std::to_string(records) + " 条记录；最后一条记录之后的 " +
           std::to_string(unread) + " 字节未读取，文件未作改动。";
}

std::string PartialLoadMessage(const std::string& path, size_t records) {
    return "文件已损坏：读出 " + std::to_string(records) + " 条完整记录，其余部分未能读取。\n" + path +
           "\n文件未作改动。";
}

std::string SaveFailureMessage(const std::string& path, const std::string& reason, bool earlierFile) {
    return std::string(earlierFile ? DataFileMessage(DataFileResult::WriteError) : "数据保存失败！\n没有写入任何文件。") +
           "\n" + path + "\n（" + (reason.empty() ? WriteFailureReason(0) : reason) + "）";
}
