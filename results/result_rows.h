#pragma once
// Rows of the result pane's lists, computed from g_Records and g_Processor. No widgets: the
// list controls only show what these functions give.
#include <string>
#include <vector>

class CRecord;

using COLORREF = unsigned int;  // 0x00BBGGRR

// The six lists of the result pane. The first four are also the values of g_ClickedList.
enum ResultListId {
    kListStandard1 = 0,  // 1054: standards of element 1
    kListStandard2 = 1,  // 1055: standards of element 2
    kListSample1 = 2,    // 1051: samples of element 1
    kListSample2 = 3,    // 1052: samples of element 2
    kListScan1 = 4,      // 1062: scans of the recording under way, element 1
    kListScan2 = 5,      // 1063: the same, element 2
    kResultListCount = 6,
};

// Column layout of every result list.
inline constexpr const char* kResultColumns = "ID,20;名称,80;浓度,100;峰峰,100;出峰电位,85;唯一号,10";
inline constexpr int kResultColumnCount = 6;
inline constexpr int kIdColumn = 5;
inline constexpr const char* kSampleText = "待测样品";

// Background colours of the lists.
inline constexpr COLORREF kStandard1Back = 0xEEF6AF;
inline constexpr COLORREF kStandard2Back = 0xEDBFE4;
inline constexpr COLORREF kSample1Back = 0xE6F663;
inline constexpr COLORREF kSample2Back = 0xF064DB;

// One row: its texts, and the colours of the cells that carry them (the cells from
// colouredColumns on keep the list's default colours).
struct ListRow {
    std::vector<std::string> texts;
    COLORREF text = 0;
    COLORREF back = 0xFFFFFF;
    int colouredColumns = 0;
    bool operator==(const ListRow&) const = default;
};

// Control id of a list (1054, 1055, 1051, 1052, 1062, 1063); 0 for other values.
int ListControlId(int list);
// The stored-result list (0..3) of a solution type and element index; -1 when either is
// outside 0..1.
int ResultListOf(int solutionType, int elementIndex);
int ResultListOf(const CRecord& r);
// Category of a stored-result list: solution type and element index.
int ListSolutionType(int list);
int ListElementIndex(int list);
// Background of the stored-result list (0..3) and of a scan list's matching list.
COLORREF ListBackground(int list);

// The row of a stored record at position (from 0) in its list.
ListRow ResultRow(const CRecord& r, int position);
// The row of the scan just recorded for g_Processor.m_Current, at position in its scan list;
// list receives kListScan1/kListScan2, or -1 (and an empty row) when the current element's
// index is neither 0 nor 1.
ListRow ScanRow(int position, int& list);

// printf into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
