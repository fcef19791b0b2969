#pragma once
// Application-wide tables and the range conversion.
#include <string>
#include <vector>

#include "platform/text.h"

// Full-scale current of one evaluation span for a range step, with its unit ("μA" or "nA").
// Steps outside 1..23 are clamped into that range (never reads outside the table).
void RangeToScale(int rangeStep, double& fullScale, Text& unit);

extern const char* const g_MethodNames[4];
extern const char* const g_WorkModeNames[3];
extern const char* const g_ModeNames[4];
// Safe lookups: a value outside the table (from a damaged file) gives "".
const char* MethodName(int method);
const char* WorkModeName(int workMode);
const char* ModeName(int mode);

extern Text g_ConfirmText;

struct CompareResult;  // statistics, defined with the comparison dialog
struct AddResult;      // statistics, defined with the standard-addition dialog
extern std::vector<int> g_SelectedRows;
extern std::vector<double> g_RangeTestReadings;
