#pragma once
// The main frame's commands that act on the results, the elements and the parameter sets,
// without widgets: the frame calls these, the dialogs are reached through g_ResultDialogs.
#include <functional>
#include <string>

// Names asked by the new-measurement dialog.
struct NewMeasureNames {
    std::string name1 = "-";
    std::string name2 = "-";
    int secondElement = 0;
};
// What "确定" of that dialog makes of the fields: an empty first name becomes "-", an empty
// second name only while the second element is on.
void NormalizeNewMeasureNames(NewMeasureNames& names);

// The modal dialogs behind the commands; each answer is false when the operator cancelled.
struct ResultDialogs {
    std::function<bool(NewMeasureNames&)> askNewMeasureNames;  // dialog 154
    std::function<bool(int& count)> askRecordCount;            // dialog 156, opens with value
    std::function<bool(int& first, int& second)> askDerivative;// dialog 182, opens with values
    std::function<bool()> shiftHeld;                            // Shift key down now
};
extern ResultDialogs g_ResultDialogs;

inline constexpr const char* kNewMeasureConfirm =
    "即将新建文件，新建之后：\n所有记录的波形和数据将清除，\n请注意保存!\n确定：继续操作。\n取消：退出操作。";
inline constexpr const char* kNoPermissionText = "你没有权限修改数据，请联系管理员。";

// Empties g_Records (the displayed record pointer and index cleared with it), writes
// tmp.vr and empties the six lists.
void ClearAllRecords();
// Command 32771: confirmation, names, then a fresh work. False when it was cancelled.
bool RunNewMeasurement();
// Commands 32775..32784 ("保存到实验参数-n", n = 1..10); returns SavePresetSlot's result.
int SavePresetSlotCommand(int n);
// Commands 32786..32795 (set 0..9) and 32815 (-1): assigns to the element whose ▼ opened the
// popup.
void AssignElementPreset(int set);
std::string PresetMenuItemText(int set);
bool PresetMenuItemChecked(int set);
// Command 32785; true when a new count was taken.
bool RunRecordCountCommand();
std::string RecordCountMenuText();
// Command 32818; true when the values were stored and sent.
bool RunDerivativeCommand();

// The list commands of the "删除数据" popup (32810..32814, 32828) on g_ClickedList.
enum ResultListCommand {
    kCmdDeleteSelected = 32810,
    kCmdCopyResult = 32811,
    kCmdEditConcentration = 32812,
    kCmdEditPeak = 32813,
    kCmdEditNumber = 32814,
    kCmdDeleteLatest = 32828,
};
void OnResultListCommand(int id);
bool ResultListCommandEnabled(int id);
