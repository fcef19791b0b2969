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
#include "platform/file_reasons.h"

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

// What is in place of path when it is no file that may be replaced ("" when a plain file or
// nothing is there).
std::string InPlaceOf(const std::string& path) { return NotAFileReason(path, LinkRule::Protected); }

// Encodes through fill (which may hand over pieces as it goes) into path, atomically.
bool WriteArchiveFile(const std::string& path,
                      const std::function<bool(ArchiveWriter&, const std::function<bool(ArchiveWriter&)>&)>& fill,
                      size_t reserve = 0) {
    std::string kept;
    const bool ready = file_status::ReadyToReplace(path, &kept);
    // Something in the file's place is said as the file's, not the folder's.
    const std::string inPlace = InPlaceOf(path);
    if (!ready || !inPlace.empty()) {
        if (ready) kept = inPlace;
        file_status::SetLastError("left as it is: " + path + ": " + kept);
        file_status::NoteStateWrite(path, false, kept, !inPlace.empty());
        return false;
    }
    AtomicFile file(path, LinkRule::Protected);
    // What made the write fail: the file's own state when something else took its place
    // meanwhile, else the system's reason.
    auto note = [&](bool ok) {
        file_status::SetLastError(ok ? "" : file.error());
        const std::string inPlace = ok ? "" : InPlaceOf(path);
        file_status::NoteStateWrite(path, ok, ok ? "" : inPlace.empty() ? file.reason() : inPlace,
                                    !inPlace.empty());
        return ok;
    };
    if (!file.Open()) return note(false);
    ArchiveWriter w;
    w.Reserve(reserve < (4u << 20) ? reserve : (4u << 20));
    auto flush = [&file](ArchiveWriter& aw) {
        auto& b = aw.bytes();
        const bool ok = file.Write(b.data(), b.size());
        b.clear();  // keeps the capacity for the next piece
        return ok;
    };
    return note(fill(w, flush) && flush(w) && file.Commit());
}

bool WritePresetFile(const CCurveProcessor& p) {
    return WriteArchiveFile(StatePath(kPresetFile), [&p](ArchiveWriter& w, const auto&) {
        for (int i = 0; i < kPresetSlots; ++i) state_archive::WritePresetSlot(w, p.m_Presets[i]);
        return true;
    });
}

// Reads name into read, a value at a time from the file (never more of it than the values
// need); a missing file changes nothing, one that is there but cannot be read (links are
// followed only as LinkRule::Protected allows) changes nothing and is noted (it must then stay
// as it is), a damaged one is noted and kept aside.
void ReadArchiveFile(const char* name, const std::function<void(ArchiveReader&)>& read) {
    const std::string path = StatePath(name);
    int fd = -1;
    uint64_t size = 0;
    std::string reason;
    const ReadStatus status = OpenForReading(path, fd, size, nullptr, &reason, LinkRule::Protected);
    if (status == ReadStatus::Missing) return;
    if (status != ReadStatus::Ok) {
        file_status::NoteUnreadable(name, path, reason);
        return;
    }
    const ClosingFd closer(fd);
    ArchiveReader r(fd, size);
    try {
        read(r);
        // The writers end with the last field: more bytes mean a count or length went wrong
        // (records beyond a lowered count would be lost at the next write).
        if (r.remaining() != 0)
            throw ArchiveError(ArchiveError::BadFormat,
                               std::to_string(r.remaining()) + " bytes after the last value");
    } catch (const ArchiveError& e) {
        if (e.kind() == ArchiveError::ReadFailed)
            file_status::NoteUnreadable(name, path, ReadFailureReason(e.errorNumber()));
        else
            file_status::NoteDamaged(name, path, e.what(), fd);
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
