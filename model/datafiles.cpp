#include "model/datafiles.h"

#include <algorithm>

#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/state_archive.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"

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

DataFileResult LoadWorkStateFrom(const std::string& path, std::string* error) {
    if (g_Processor.m_Idle == 0) return DataFileResult::Busy;
    std::vector<uint8_t> bytes;
    std::string why;
    const ReadStatus status = ReadWholeFile(path, bytes, nullptr, &why);
    if (status != ReadStatus::Ok) {
        SetError(error, why);
        return status == ReadStatus::Missing ? DataFileResult::NotOpened : DataFileResult::Unreadable;
    }
    // Parse aside: a file that does not read whole changes nothing.
    CCurveProcessor parsed = g_Processor;
    RecordList records;
    bool inList = false;
    try {
        ArchiveReader r(bytes);
        state_archive::ReadStateHeader(r, parsed, false);
        state_archive::ReadSeriesBlock(r, parsed);
        inList = true;
        state_archive::ReadRecordList(r, records);
        if (r.remaining() != 0) {
            // A count lower than the records that follow: taking the file would lose them.
            SetError(error, "已读出文件所记的全部 " + std::to_string(records.size()) + " 条记录，其后还有 " +
                                std::to_string(r.remaining()) + " 字节未能读取");
            return DataFileResult::ReadError;
        }
    } catch (const ArchiveError&) {
        SetError(error, inList ? "读出 " + std::to_string(records.size()) + " 条完整记录后，下一条记录已损坏"
                               : std::string("记录之前的设置部分已损坏"));
        return DataFileResult::ReadError;
    }
    state_archive::CopyWorkState(parsed, g_Processor);
    g_CurrentRecord = nullptr;
    g_Frame.m_nDisplayedIndex = -1;
    g_Records = std::move(records);
    LoadRefresh();
    return DataFileResult::Ok;
}

}  // namespace

DataFileResult SaveDataFile(const std::string& path, std::string* error) {
    if (g_Processor.m_Idle == 0) return DataFileResult::Busy;
    AtomicFile file(path);
    if (!file.Open()) {
        SetError(error, WriteFailureReason(file.errorNumber()));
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
        SetError(error, WriteFailureReason(file.errorNumber()));
        return DataFileResult::WriteError;
    }
    return DataFileResult::Ok;
}

DataFileResult OpenDataFile(const std::string& path, std::string* error) {
    return LoadWorkStateFrom(path, error);
}

std::string BackupFilePath() { return g_AppDir + "/tmp-bk.vr"; }

DataFileResult RecoverFromBackup(std::string* error) { return LoadWorkStateFrom(BackupFilePath(), error); }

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

std::string SaveFailureMessage(const std::string& path, const std::string& reason) {
    return DataFileMessage(DataFileResult::WriteError) + "\n" + path + "\n（" +
           (reason.empty() ? WriteFailureReason(0) : reason) + "）";
}
