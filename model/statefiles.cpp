// The five state files in the program folder. Writers build the whole file and put it in
// place atomically (the old file stays when anything fails); readers open read-only, stop
// at the first damaged value and keep what they read before it.
#include <functional>
#include <string>

#include "model/file_status.h"
#include "model/processor.h"
#include "model/program_state.h"
#include "model/record.h"
#include "model/state_archive.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"

namespace {

constexpr const char* kPresetFile = "modepos";
constexpr const char* kSeriesFile = "stand.ini";
constexpr const char* kDefaultsFile = "default.ini";
constexpr const char* kWorkFile = "tmp.vr";
constexpr const char* kBackupFile = "tmp-bk.vr";
constexpr int kPresetSlots = 11;

std::string StatePath(const char* name) { return g_AppDir + "/" + name; }

// A table that somehow lost slots is filled up with the live defaults, never with values
// the reader would refuse.
void EnsureSlots(std::vector<ParamSet>& presets) {
    while (static_cast<int>(presets.size()) < kPresetSlots)
        presets.push_back(ParamSet{-480, 5, 0, 0, 0, 500, 250, 5, "-"});
}

// Encodes through fill (which may hand over pieces as it goes) into path, atomically.
bool WriteArchiveFile(const std::string& path,
                      const std::function<bool(ArchiveWriter&, const std::function<bool(ArchiveWriter&)>&)>& fill,
                      size_t reserve = 0) {
    std::string kept;
    if (!file_status::ReadyToReplace(path, &kept)) {
        file_status::SetLastError("left as it is: " + path + ": " + kept);
        file_status::NoteStateWrite(path, false, kept);
        return false;
    }
    AtomicFile file(path);
    if (!file.Open()) {
        file_status::SetLastError(file.error());
        file_status::NoteStateWrite(path, false, WriteFailureReason(file.errorNumber()));
        return false;
    }
    ArchiveWriter w;
    w.Reserve(reserve < (4u << 20) ? reserve : (4u << 20));
    auto flush = [&file](ArchiveWriter& aw) {
        auto& b = aw.bytes();
        const bool ok = file.Write(b.data(), b.size());
        b.clear();  // keeps the capacity for the next piece
        return ok;
    };
    const bool ok = fill(w, flush) && flush(w) && file.Commit();
    file_status::SetLastError(ok ? "" : file.error());
    file_status::NoteStateWrite(path, ok, ok ? "" : WriteFailureReason(file.errorNumber()));
    return ok;
}

bool WritePresetFile(const CCurveProcessor& p) {
    return WriteArchiveFile(StatePath(kPresetFile), [&p](ArchiveWriter& w, const auto&) {
        for (int i = 0; i < kPresetSlots; ++i) state_archive::WritePresetSlot(w, p.m_Presets[i]);
        return true;
    });
}

// Reads name into read; a missing file changes nothing, one that is there but cannot be read
// changes nothing and is noted (it must then stay as it is), a damaged one is noted.
void ReadArchiveFile(const char* name, const std::function<void(ArchiveReader&)>& read) {
    const std::string path = StatePath(name);
    std::vector<uint8_t> bytes;
    std::string reason;
    const ReadStatus status = ReadWholeFile(path, bytes, nullptr, &reason);
    if (status == ReadStatus::Missing) return;
    if (status != ReadStatus::Ok) {
        file_status::NoteUnreadable(name, path, reason);
        return;
    }
    ArchiveReader r(bytes);
    try {
        read(r);
        // The writers end with the last field: more bytes mean a count or length went wrong
        // (records beyond a lowered count would be lost at the next write).
        if (r.remaining() != 0)
            throw ArchiveError(ArchiveError::BadFormat,
                               std::to_string(r.remaining()) + " bytes after the last value");
    } catch (const ArchiveError& e) {
        file_status::NoteDamaged(name, path, e.what());
    }
}

bool WriteWork(const char* name, const CCurveProcessor& p) {
    return WriteArchiveFile(
        StatePath(name),
        [&p](ArchiveWriter& w, const std::function<bool(ArchiveWriter&)>& flush) {
            return state_archive::WriteWorkState(w, p, g_Records, flush);
        },
        state_archive::WorkStateSize(p, g_Records));
}

}  // namespace

const std::vector<std::string>& StateFileNames() {
    static const std::vector<std::string> names{kPresetFile, kSeriesFile, kDefaultsFile, kWorkFile,
                                                kBackupFile};
    return names;
}

int CCurveProcessor::SavePresetSlot(int n) {
    if (n < 1 || n > 10) return 0;
    Text name;
    if (!g_ModelHooks.askPresetName || !g_ModelHooks.askPresetName(name)) return 0;
    m_Live.name = name;
    EnsureSlots(m_Presets);
    m_Presets[n - 1] = m_Live;
    if (!WritePresetFile(*this)) return 0;
    if (g_ModelHooks.refreshParBar) g_ModelHooks.refreshParBar();
    return 1;
}

void CCurveProcessor::LoadPresets() {
    EnsureSlots(m_Presets);
    ReadArchiveFile(kPresetFile, [this](ArchiveReader& r) {
        for (int i = 0; i < kPresetSlots; ++i) state_archive::ReadPresetSlot(r, m_Presets[i]);
    });
}

bool CCurveProcessor::SaveDefaultPreset() {
    m_Live.name = "default";
    EnsureSlots(m_Presets);
    m_Presets[10] = m_Live;
    return WritePresetFile(*this);
}

bool CCurveProcessor::SaveStandardSeries() {
    return WriteArchiveFile(StatePath(kSeriesFile), [this](ArchiveWriter& w, const auto&) {
        state_archive::WriteSeriesBlock(w, *this);
        return true;
    });
}

void CCurveProcessor::LoadStandardSeries() {
    ReadArchiveFile(kSeriesFile, [this](ArchiveReader& r) { state_archive::ReadSeriesBlock(r, *this); });
}

bool CCurveProcessor::SaveDefaults() {
    m_Window[0].evaluated = 0;
    m_Window[1].evaluated = 0;
    return WriteArchiveFile(StatePath(kDefaultsFile), [this](ArchiveWriter& w, const auto&) {
        state_archive::WriteStateHeader(w, *this, true);
        w.WriteInt32(g_ShowAllCurves);
        return true;
    });
}

void CCurveProcessor::LoadDefaults() {
    ReadArchiveFile(kDefaultsFile, [this](ArchiveReader& r) {
        state_archive::ReadStateHeader(r, *this, true);
        g_ShowAllCurves = r.ReadInt32();
    });
}

bool CCurveProcessor::SaveWorkFile() { return WriteWork(kWorkFile, *this); }

bool CCurveProcessor::SaveWorkBackup() { return WriteWork(kBackupFile, *this); }

void CCurveProcessor::LoadWorkFile() {
    ReadArchiveFile(kWorkFile, [this](ArchiveReader& r) {
        state_archive::ReadStateHeader(r, *this, false);
        state_archive::ReadSeriesBlock(r, *this);
        // The old records go before the list is read; what reads whole is kept.
        g_CurrentRecord = nullptr;
        g_Frame.m_nDisplayedIndex = -1;
        g_Records.clear();
        state_archive::ReadRecordList(r, g_Records);
    });
}
