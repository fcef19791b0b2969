#pragma once
// The standard series dialog without its widgets: rows of the two series lists, the current
// positions, the value change and the shared unit. The series live in g_Processor.
#include <functional>
#include <string>
#include <vector>

#include "results/result_rows.h"

inline constexpr const char* kSeriesColumns = ",30;ID,30;浓度,80;";
inline constexpr const char* kSeriesMark = "◆";
inline constexpr COLORREF kSeriesMarkText = 0x00FFFF;  // yellow
inline constexpr COLORREF kSeriesMarkBack = 0xFF0000;  // blue
inline constexpr int kSeriesLength = 20;

// Value text of a series entry: "0" for zero (or not a number), else four decimals.
std::string SeriesValueText(double v);
// The 20 rows of series k (0 or 1) with the marking of the current position.
std::vector<ListRow> SeriesRows(int k);
// The current position of series k, kept inside 0..19 for showing it.
int SeriesMarkRow(int k);
// Heading of series k ("标准溶液1- " and element 1's name, ...) and whether series k is shown.
std::string SeriesLabel(int k);
bool SeriesShown(int k);

// A click on row of series k: that row becomes the current position. False (nothing done)
// for a row outside the list.
bool SelectSeriesPosition(int k, int row);
// A double click: asks the value (opening with 0); on OK stores it and writes stand.ini.
// True when a value was stored.
bool EditSeriesValue(int k, int row, const std::function<bool(double&)>& askConcentration);
// The typed unit: both series take it.
void SetSeriesUnit(const std::string& unit);
